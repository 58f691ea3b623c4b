// The native family engines on the scripted camera: the factory, the tables of families and
// formats, and what single families do in their own way.
#include "engine_fixture.h"

#include "camera/dslr_engine.h"
#include "camera/framework_engine.h"
#include "camera/uvc_engine.h"

using namespace Orvantel;
using namespace Orvantel::Testing;

TEST_F(Engine_Fixture, FailedQhyExposureIsAnErrorNotANormalStop)
{
    Fake_Camera cam(8, 6, Ids::qhy_8bit);
    cam.fail_reads = 1;
    auto engine = make<qhy_Engine>(cam);
    run(*engine, cam, 1);
    EXPECT_EQ(end_code(), -1);
    EXPECT_EQ(sink.count(Ids::msg_critical_error), 1);
}

TEST_F(Engine_Fixture, QhyExposureFixPassIsSkippedSilently)
{
    Fake_Camera cam(8, 6, Ids::qhy_8bit);
    cam.fail_reads = 1;
    cam.failure = Fake_Camera::Failure::integer;
    cam.failure_int = -9;
    auto engine = make<qhy_Engine>(cam);
    run(*engine, cam, 2);
    EXPECT_EQ(end_code(), 0);
    EXPECT_EQ(cam.reads_8, sink.count(Ids::msg_frame_time) + 1);
}

TEST_F(Engine_Fixture, TheTwoHundredFirstQuickFailureEndsTheAtikLoop)
{
    Fake_Camera cam(8, 6, Ids::atik_mono16);
    cam.colour = false;
    cam.fail_reads = 1000;
    auto engine = make<atik_Engine>(cam);
    run(*engine, cam, 1);
    EXPECT_EQ(end_code(), -1);
    EXPECT_EQ(cam.reads_16, 201);
    const auto no_data = sink.with_id(Ids::msg_no_new_data);
    ASSERT_EQ(no_data.size(), 1u);
    EXPECT_NE(no_data[0].text.find("Count = 201"), std::string::npos);
}

TEST_F(Engine_Fixture, UsbTwoFailureOutsideLongExposureIsRetriedSilently)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    cam.fail_reads = 3;
    auto engine = make<zwo_Engine>(cam);
    run(*engine, cam, 1);
    EXPECT_EQ(end_code(), 0);
    EXPECT_EQ(sink.count(Ids::msg_no_new_data), 0);
    EXPECT_EQ(sink.count(Ids::msg_exposure_failed), 0);
    EXPECT_TRUE(preview->messages.empty());
}

namespace {
template <class Engine>
bool is_a(const Video_Engine* engine)
{
    return dynamic_cast<const Engine*>(engine) != nullptr;
}
} // namespace

// The engine of each engine mode is the class of that mode's cameras (the window builds its
// engines through this factory too): two families swapped in the factory or in the table of
// families build each other's engine.
TEST_F(Engine_Fixture, NativeEngineFactoryCoversTheModes)
{
    struct Case {
        Ids::Engine_Mode mode;
        bool (*is_own)(const Video_Engine*);
    };
    const Case cases[] = {
        {Ids::engine_uvc, &is_a<uvc_Engine>},
        {Ids::engine_zwo, &is_a<zwo_Engine>},
        {Ids::engine_qhy, &is_a<qhy_Engine>},
        {Ids::engine_atik, &is_a<atik_Engine>},
        {Ids::engine_dslr, &is_a<dslr_Engine>},
        {Ids::engine_svbony, &is_a<svBony_Engine>},
        {Ids::engine_lumenera, &is_a<lum_Engine>},
        {Ids::engine_placeholder, &is_a<piCam_Engine>},
        {Ids::engine_touptek, &is_a<touptek_Engine>},
        {Ids::engine_player_one, &is_a<p1_Engine>},
        {Ids::engine_simulator, &is_a<simulator_Engine>},
        {Ids::engine_framework, &is_a<nonnative_Engine>},
    };
    for (const Case& c : cases) {
        Fake_Camera cam(8, 6, 0);
        cam.set_mode(c.mode);
        cam.set_capture_state(&state);
        auto engine = make_native_engine(c.mode, &sink, &settings, &state, &cam, nullptr, &answers);
        ASSERT_NE(engine, nullptr) << static_cast<int>(c.mode);
        EXPECT_TRUE(c.is_own(engine.get())) << "engine mode " << static_cast<int>(c.mode)
                                            << " builds another camera's engine";
    }
    // The modes no camera reports, and the window's mode before any connection.
    for (int mode : {6, 13, -1, 0xFFFF}) {
        Fake_Camera cam;
        EXPECT_EQ(make_native_engine(static_cast<Ids::Engine_Mode>(mode), &sink, &settings, &state, &cam, nullptr,
                                     &answers),
                  nullptr)
            << mode;
    }
}

TEST_F(Engine_Fixture, AtikReportsShutterAndFastPreviewOnlyWhenTheyChange)
{
    Fake_Camera cam(8, 6, Ids::atik_mono16);
    cam.colour = false;
    state.controls_discovered = true;
    state.state_rows_ready = true;
    auto engine = make<atik_Engine>(cam);
    run(*engine, cam, 3);
    // The fake reports id * 2 for every control: two first reports, then nothing new.
    ASSERT_EQ(sink.count(Ids::msg_shutter_state), 1);
    EXPECT_EQ(sink.with_id(Ids::msg_shutter_state)[0].value, (control_number(Control_Id::shutter_state) + 100) * 2);
    EXPECT_EQ(sink.count(Ids::msg_fast_preview_state), 1);
}

// The Lumenera engine saves the frame a cancel marked too, and, as every family, lowers the
// flag after that frame: left up, it would keep every later frame off the preview.

TEST_F(Engine_Fixture, LumeneraWritesWhileCancelledAndThenClearsTheFlag)
{
    Fake_Camera cam(8, 6, Ids::lucam_raw8);
    state.debayer_enabled = true;
    auto engine = make<lum_Engine>(cam);
    state.capture_running = true;
    state.exposure_cancelled = true;
    run(*engine, cam, 3);
    EXPECT_FALSE(state.exposure_cancelled.load());
    EXPECT_EQ(writers.frames_8, 3);
}

TEST_F(Engine_Fixture, FormatTablesGiveEachFormatItsLayoutAndFrameDepth)
{
    struct Case {
        Ids::Engine_Mode engine_mode;
        int format;
        uint16_t channels;
        uint16_t ser_colour;
        uint16_t depth;
        bool serves_8;
        bool serves_16;
    };
    const Case cases[] = {
        {Ids::engine_svbony, Ids::svb_rgb24, 3, Ids::ser_rgb, 8, true, false},
        {Ids::engine_svbony, Ids::svb_raw8, 1, Ids::ser_mono, 8, true, false},
        {Ids::engine_svbony, Ids::svb_raw16, 1, Ids::ser_mono, 16, false, true},
        {Ids::engine_svbony, Ids::svb_mono8, 1, Ids::ser_mono, 8, true, false},
        {Ids::engine_svbony, Ids::svb_mono16, 1, Ids::ser_mono, 16, false, true},
        {Ids::engine_touptek, Ids::toup_raw8, 1, Ids::ser_mono, 8, true, false},
        {Ids::engine_touptek, Ids::toup_raw16, 1, Ids::ser_mono, 16, false, true},
        {Ids::engine_touptek, Ids::toup_rgb24, 3, Ids::ser_rgb, 8, true, false},
        {Ids::engine_touptek, Ids::toup_rgb48, 3, Ids::ser_rgb, 16, false, true},
        {Ids::engine_touptek, Ids::toup_mono8, 1, Ids::ser_mono, 8, true, false},
        {Ids::engine_touptek, Ids::toup_mono16, 1, Ids::ser_mono, 16, false, true},
        {Ids::engine_player_one, Ids::p1_8bit, 1, Ids::ser_mono, 8, true, false},
        {Ids::engine_player_one, Ids::p1_16bit, 1, Ids::ser_mono, 16, false, true},
        {Ids::engine_player_one, Ids::p1_rgb24, 3, Ids::ser_rgb, 8, true, false},
        {Ids::engine_player_one, Ids::p1_mono8, 1, Ids::ser_mono, 8, true, false},
    };
    for (const Case& c : cases) {
        Fake_Camera cam(8, 6, c.format);
        cam.colour = false;
        cam.set_mode(c.engine_mode);
        cam.set_capture_state(&state);
        auto engine = make_native_engine(c.engine_mode, &sink, &settings, &state, &cam, nullptr, &answers);
        ASSERT_NE(engine, nullptr);
        engine->set_services(services());
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        engine->calculate_colour_mode(0);
        EXPECT_EQ(engine->get_channel_count(), c.channels) << static_cast<int>(c.engine_mode) << "/" << c.format;
        EXPECT_EQ(engine->get_ser_colour_id(), c.ser_colour) << static_cast<int>(c.engine_mode) << "/" << c.format;
        EXPECT_EQ(engine->get_bit_depth(), c.depth) << static_cast<int>(c.engine_mode) << "/" << c.format;
        EXPECT_EQ(engine->current_frame_8(false) != nullptr, c.serves_8)
            << static_cast<int>(c.engine_mode) << "/" << c.format;
        EXPECT_EQ(engine->current_frame_16(false) != nullptr, c.serves_16)
            << static_cast<int>(c.engine_mode) << "/" << c.format;
    }
}

TEST_F(Engine_Fixture, UnknownPixelFormatFailsTheColourMode)
{
    for (Ids::Engine_Mode mode : {Ids::engine_svbony, Ids::engine_touptek, Ids::engine_player_one}) {
        Fake_Camera cam(8, 6, 77);
        cam.set_mode(mode);
        cam.set_capture_state(&state);
        auto engine = make_native_engine(mode, &sink, &settings, &state, &cam, nullptr, &answers);
        ASSERT_NE(engine, nullptr);
        EXPECT_THROW(engine->calculate_colour_mode(0), std::runtime_error) << static_cast<int>(mode);
    }
}
namespace {
// What a short SER run put into its file, as the writer was asked and given it.
struct Saved_File {
    int ser_colour = -1, depth = -1, channels = -1;
    int frames_8 = 0, frames_16 = 0;
    bool sums = false;   // the 16-bit frames saved are sums of two camera frames
};
} // namespace

// What each row of the table of formats puts into a saved file: from an RGGB colour stream the
// SER colour id, bit depth and channels the writer is asked for and the depth of the frames it
// gets; from a mono and a colour stream integrated two frames at a time, the depth asked for and
// whether the file holds the sums (raw frames are summed only from a mono stream). Every row
// has its line here, so a row changed alone fails its line.
TEST_F(Engine_Fixture, EachFormatRowGivesTheSavedFileItsColourDepthAndIntegration)
{
    using F = Camera_Family;
    struct Case {
        F family;
        Ids::Engine_Mode engine_mode;
        int format;
        int camera_samples;   // samples a pixel the camera delivers
        Saved_File colour;    // the colour stream's run
        int integrated_depth;
        bool integrated_mono;     // the integrating runs saved sums: of a mono stream,
        bool integrated_colour;   // and of a colour stream
    };
    const auto saved = [](int ser_colour, int depth, int channels, int bits) {
        return Saved_File{ser_colour, depth, channels, bits == 8 ? 1 : 0, bits == 16 ? 1 : 0, false};
    };
    const int rggb = Ids::ser_rggb, mono = Ids::ser_mono, rgb = Ids::ser_rgb;
    const Case cases[] = {
        {F::zwo, Ids::engine_zwo, Ids::zwo_raw8, 1, saved(rggb, 8, 1, 8), 16, true, false},
        {F::zwo, Ids::engine_zwo, Ids::zwo_rgb24, 3, saved(rgb, 8, 3, 8), 16, true, true},
        {F::zwo, Ids::engine_zwo, Ids::zwo_raw16, 1, saved(rggb, 16, 1, 16), 16, false, false},
        {F::zwo, Ids::engine_zwo, Ids::zwo_y800, 1, saved(mono, 8, 1, 8), 16, true, true},
        {F::qhy, Ids::engine_qhy, Ids::qhy_8bit, 1, saved(rggb, 8, 1, 8), 16, true, false},
        {F::qhy, Ids::engine_qhy, Ids::qhy_16bit, 1, saved(rggb, 16, 1, 16), 16, false, false},
        {F::qhy, Ids::engine_qhy, Ids::qhy_rgb24, 3, saved(rgb, 8, 3, 8), 16, true, true},
        {F::svbony, Ids::engine_svbony, Ids::svb_rgb24, 3, saved(rgb, 8, 3, 8), 16, true, true},
        {F::svbony, Ids::engine_svbony, Ids::svb_raw8, 1, saved(rggb, 8, 1, 8), 16, false, false},
        {F::svbony, Ids::engine_svbony, Ids::svb_raw16, 1, saved(rggb, 16, 1, 16), 16, false, false},
        {F::svbony, Ids::engine_svbony, Ids::svb_mono8, 1, saved(mono, 8, 1, 8), 16, true, true},
        {F::svbony, Ids::engine_svbony, Ids::svb_mono16, 1, saved(rggb, 16, 1, 16), 16, false, false},
        {F::touptek, Ids::engine_touptek, Ids::toup_raw8, 1, saved(rggb, 8, 1, 8), 8, false, false},
        {F::touptek, Ids::engine_touptek, Ids::toup_mono8, 1, saved(mono, 8, 1, 8), 16, false, false},
        {F::touptek, Ids::engine_touptek, Ids::toup_raw16, 1, saved(rggb, 16, 1, 16), 16, false, false},
        {F::touptek, Ids::engine_touptek, Ids::toup_mono16, 1, saved(mono, 16, 1, 16), 16, false, false},
        {F::touptek, Ids::engine_touptek, Ids::toup_rgb24, 3, saved(rgb, 8, 3, 8), 16, false, false},
        {F::touptek, Ids::engine_touptek, Ids::toup_rgb48, 3, saved(rgb, 16, 3, 16), 16, false, false},
        {F::player_one, Ids::engine_player_one, Ids::p1_8bit, 1, saved(rggb, 8, 1, 8), 16, true, false},
        {F::player_one, Ids::engine_player_one, Ids::p1_16bit, 1, saved(rggb, 16, 1, 16), 16, false, false},
        {F::player_one, Ids::engine_player_one, Ids::p1_rgb24, 3, saved(rgb, 8, 3, 8), 16, true, true},
        {F::player_one, Ids::engine_player_one, Ids::p1_mono8, 1, saved(mono, 8, 1, 8), 16, true, true},
    };
    // Every row has its line, and every line its row.
    const auto rows = Native_Engine::format_rows();
    EXPECT_EQ(rows.size(), std::size(cases));
    for (const Family_Format& row : rows)
        EXPECT_EQ(std::count_if(std::begin(cases), std::end(cases),
                                [&](const Case& c) { return c.family == row.family && c.format == row.code; }),
                  1)
            << "family " << int(row.family) << ", format " << row.code;

    const auto run_to_file = [&](const Case& c, bool colour, bool integrating) {
        Fake_Camera cam(8, 6, c.format, 0);
        cam.colour = colour;
        cam.set_channels(c.camera_samples);
        cam.set_mode(c.engine_mode);
        cam.set_capture_state(&state);
        cam.set_event_handler(&sink);
        sink.clear();
        Writer_Log log;
        auto engine = make_native_engine(c.engine_mode, &sink, &settings, &state, &cam, nullptr, &answers);
        Engine_Services s = services();
        s.make_writer = recording_factory(log);
        engine->set_services(s);
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        state.capture_kind = Ids::capture_frames;
        if (integrating)
            engine->start_integration(2);
        state.capture_running = true;
        run(*engine, cam, 4);
        state.capture_running = false;
        engine->stop_integration();
        state.integration_active = false;
        Saved_File file;
        if (!log.requests.empty()) {
            file.ser_colour = log.requests[0].ser_colour;
            file.depth = log.requests[0].bit_depth;
            file.channels = log.requests[0].channels;
        }
        file.frames_8 = log.frames_8 > 0;
        file.frames_16 = log.frames_16 > 0;
        file.sums = log.frames_16 > 0 && !log.last_16.empty() && log.last_16[0] == 2 * cam.value_8;
        return file;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("family " + std::to_string(int(c.family)) + ", format " + std::to_string(c.format));
        const Saved_File colour = run_to_file(c, true, false);
        EXPECT_EQ(colour.ser_colour, c.colour.ser_colour);
        EXPECT_EQ(colour.depth, c.colour.depth);
        EXPECT_EQ(colour.channels, c.colour.channels);
        EXPECT_EQ(colour.frames_8, c.colour.frames_8) << "8-bit frames saved";
        EXPECT_EQ(colour.frames_16, c.colour.frames_16) << "16-bit frames saved";
        const Saved_File mono = run_to_file(c, false, true);
        EXPECT_EQ(mono.depth, c.integrated_depth);
        EXPECT_EQ(mono.sums, c.integrated_mono) << "the mono stream's sums saved";
        EXPECT_EQ(run_to_file(c, true, true).sums, c.integrated_colour) << "the colour stream's sums saved";
    }
}

// The table of families gives each family's engine its traits: here the half second the
// SVBONY engine waits before its first read, which no other family waits.
TEST_F(Engine_Fixture, OnlyTheSvbonyEngineWaitsBeforeItsFirstRead)
{
    struct Case {
        Ids::Engine_Mode engine_mode;
        int format;
        bool waits;
    };
    const Case cases[] = {{Ids::engine_zwo, Ids::zwo_raw8, false},         {Ids::engine_qhy, Ids::qhy_8bit, false},
                          {Ids::engine_atik, Ids::atik_mono16, false},     {Ids::engine_svbony, Ids::svb_raw8, true},
                          {Ids::engine_lumenera, Ids::lucam_raw8, false},  {Ids::engine_touptek, Ids::toup_raw8, false},
                          {Ids::engine_player_one, Ids::p1_8bit, false},   {Ids::engine_simulator, Ids::sim_mono16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.engine_mode));
        Fake_Camera cam(8, 6, c.format);
        cam.colour = false;
        cam.set_mode(c.engine_mode);
        cam.set_capture_state(&state);
        cam.set_event_handler(&sink);
        sink.clear();
        auto engine = make_native_engine(c.engine_mode, &sink, &settings, &state, &cam, nullptr, &answers);
        ASSERT_NE(engine, nullptr);
        engine->set_services(services());
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        const int64_t start = clock.now.load();
        std::atomic<int64_t> first_read{0};
        cam.on_read = [&] {
            int64_t none = 0;
            first_read.compare_exchange_strong(none, clock.now.load());
        };
        run(*engine, cam, 1);
        ASSERT_NE(first_read.load(), 0);
        const int64_t waited_ms = (first_read.load() - start) / 1'000'000;
        if (c.waits) {
            EXPECT_GE(waited_ms, 500);
        } else {
            EXPECT_LT(waited_ms, 500);
        }
    }
}
