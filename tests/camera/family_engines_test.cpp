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

template <class Engine>
bool is_a(const Video_Engine* engine)
{
    return dynamic_cast<const Engine*>(engine) != nullptr;
}

// The engine of each engine mode is the class of that mode's cameras (the window builds its
// engines through this factory too): two families swapped in the factory or in the table of
// families build each other's engine.
TEST_F(Engine_Fixture, NativeEngineFactoryCoversTheModes)
{
    struct Case {
        int mode;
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
        cam.set_mode(uint16_t(c.mode));
        cam.set_capture_state(&state);
        auto engine = make_native_engine(c.mode, &sink, &settings, &state, &cam, nullptr, &answers);
        ASSERT_NE(engine, nullptr) << c.mode;
        EXPECT_TRUE(c.is_own(engine.get())) << "engine mode " << c.mode << " builds another camera's engine";
    }
    // The modes no camera reports, and the window's mode before any connection.
    for (int mode : {6, 13, -1, 0xFFFF}) {
        Fake_Camera cam;
        EXPECT_EQ(make_native_engine(mode, &sink, &settings, &state, &cam, nullptr, &answers), nullptr) << mode;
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
    EXPECT_EQ(sink.with_id(Ids::msg_shutter_state)[0].value, (Ids::ctl_shutter_state + 100) * 2);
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
        int engine_mode;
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
        cam.set_mode(uint16_t(c.engine_mode));
        cam.set_capture_state(&state);
        auto engine = make_native_engine(c.engine_mode, &sink, &settings, &state, &cam, nullptr, &answers);
        ASSERT_NE(engine, nullptr);
        engine->set_services(services());
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        engine->calculate_colour_mode(0);
        EXPECT_EQ(engine->get_channel_count(), c.channels) << c.engine_mode << "/" << c.format;
        EXPECT_EQ(engine->get_ser_colour_id(), c.ser_colour) << c.engine_mode << "/" << c.format;
        EXPECT_EQ(engine->get_bit_depth(), c.depth) << c.engine_mode << "/" << c.format;
        EXPECT_EQ(engine->current_frame_8(false) != nullptr, c.serves_8) << c.engine_mode << "/" << c.format;
        EXPECT_EQ(engine->current_frame_16(false) != nullptr, c.serves_16) << c.engine_mode << "/" << c.format;
    }
}

TEST_F(Engine_Fixture, UnknownPixelFormatFailsTheColourMode)
{
    for (int mode : {Ids::engine_svbony, Ids::engine_touptek, Ids::engine_player_one}) {
        Fake_Camera cam(8, 6, 77);
        cam.set_mode(uint16_t(mode));
        cam.set_capture_state(&state);
        auto engine = make_native_engine(mode, &sink, &settings, &state, &cam, nullptr, &answers);
        ASSERT_NE(engine, nullptr);
        EXPECT_THROW(engine->calculate_colour_mode(0), std::runtime_error) << mode;
    }
}
