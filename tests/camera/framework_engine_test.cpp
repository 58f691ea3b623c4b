// The framework-camera base and its capture engine over a scripted framework camera: the
// control-id table, blocking exposures, geometry changes and each way a read can fail.
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "camera/device_camera.h"
#include "camera/family_engines.h"
#include "camera/framework_engine.h"
#include "engine_fakes.h"
#include "output/ser_processor.h"

#include <gtest/gtest.h>

#include <thread>

#include <chrono>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <stdexcept>

namespace {

using namespace Orvantel;
using namespace Orvantel::Testing;

// A framework camera whose reads follow a script; past its end the camera is "disconnected".
class Scripted_Camera : public Device_Camera {
public:
    struct Step {
        Step(int width, int height, int depth, uint16_t v, std::function<void()> f = {}, bool none = false)
            : w(width), h(height), bits(depth), value(v), fail(std::move(f)), nothing_new(none)
        {
        }
        int w, h, bits;
        uint16_t value;
        std::function<void()> fail;   // runs before the image is delivered (may throw instead)
        bool nothing_new;
    };
    std::deque<Step> script;
    bool colour = false;
    int last_w = 0, last_h = 0, last_bits = 0;
    bool changed = true;
    bool asks_each_exposure = false;
    void ask_first_exposure() { note_exposure_sent(); }

    Scripted_Camera() { set_engine_mode(Ids::engine_framework); }

    template <typename T>
    bool read(T*& buffer, uint16_t& w, uint16_t& h, uint16_t& bits)
    {
        if (script.empty())
            throw External_Change("Disconnect");
        Step s = script.front();
        script.pop_front();
        if (s.fail)
            s.fail();
        if (!s.nothing_new) {
            if (s.w != last_w || s.h != last_h || s.bits != last_bits) {
                changed = true;
                last_w = s.w, last_h = s.h, last_bits = s.bits;
                replace_buffer(buffer, new T[size_t(s.w) * s.h]);
            } else if (!buffer) {
                replace_buffer(buffer, new T[size_t(s.w) * s.h]);
            }
            std::fill(buffer, buffer + size_t(s.w) * s.h, T(s.value));
            frame_delivered = true;
        }
        // As an INDI camera does: the next exposure is asked for as the image is handed on.
        if (asks_each_exposure)
            note_exposure_sent();
        w = uint16_t(last_w), h = uint16_t(last_h), bits = uint16_t(last_bits);
        return !changed;
    }
    bool read_frame_16(uint16_t*& b, uint16_t& w, uint16_t& h, uint16_t& bits) override { return read(b, w, h, bits); }
    bool read_frame_8(uint8_t*& b, uint16_t& w, uint16_t& h, uint16_t& bits) override { return read(b, w, h, bits); }
    bool acknowledge_frame_change() override { return std::exchange(changed, false); }

    void connect_server(const std::string&, int) override {}
    void disconnect_server() override {}
    void watch_device(const std::string&) override {}
    void connect_device(const std::string&) override {}
    void disconnect_device(const std::string&) override {}
    void get_connection_parameters(Orvantel_Device::Device_Connection_Parameters&) override {}
    void set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters&) override {}
    void set_device_name(const std::string&) override {}
    bool is_server_connected() override { return true; }
    bool is_device_connected(const std::string&) override { return true; }
    std::string device_name() override { return "Scripted"; }
    using Device_Camera::connect_device;
    using Device_Camera::disconnect_device;
    using Device_Camera::is_device_connected;
    int scan_cameras() override { return 1; }
    std::string get_camera_entry(int) override { return "Scripted"; }
    void open_camera(int) override {}
    void list_pixel_formats() override {}
    void set_control(int32_t, int32_t, const std::string&) override {}
    void set_exposure(int64_t) override { frame_blocked = false; }
    void close_camera() override {}
    void cleanup() override {}
    int32_t get_bayer_pattern() override { return 0; }
    int32_t get_exposure_units_per_ms() override { return 1000; }
    int32_t get_colour_layout() override { return colour ? 1 : 2; }
    bool has_control(int32_t) override { return false; }
    bool is_colour_stream() override { return colour; }
    int64_t cancel_exposure(int32_t block) override
    {
        frame_blocked = block != 0;
        return 1;
    }
    bool needs_debayer() override { return colour; }
    std::string get_sdk_version() override { return "scripted"; }
    void get_format_depth(bool& sixteen, int32_t& adc) override
    {
        sixteen = true;
        adc = 16;
    }
    bool is_native_control(Control_Id) override { return false; }
};

TEST(DeviceCamera, ControlIdTable)
{
    Scripted_Camera cam;
    const std::pair<int, int> table[] = {{3, 0},   {4, 1},   {5, 8},      {6, 9},      {7, 2},  {8, 3},
                                         {9, 10},  {10, 4},  {11, 5},     {12, 7},     {13, 6}, {15, 11},
                                         {24, 12}, {25, 16}, {26, 15},    {27, 13},    {29, 14}, {32, 18},
                                         {33, 19}, {41, 950002}, {79, 950003}, {80, 17}, {83, 20}};
    for (const auto& [common, own] : table)
        EXPECT_EQ(cam.map_control_id(Control_Id(common)), own) << common;
    for (int other : {0, 1, 2, 14, 16, 17, 28, 45, 84})
        EXPECT_EQ(cam.map_control_id(Control_Id(other)), Cam_Processor::no_control) << other;
}

TEST(DeviceCamera, BlockingExposures)
{
    Capture_State state;
    Recording_Sink sink;
    Scripted_Camera cam;
    cam.set_capture_state(&state);
    cam.set_event_handler(&sink);
    uint16_t hi = 1, lo = 1;
    cam.set_range_targets(&hi, &lo);
    uint16_t* buffer = nullptr;
    int w, h, b;

    // Range tracking off: the full range whatever the frame holds.
    cam.script.push_back({4, 2, 16, 300});
    EXPECT_FALSE(cam.blocking_exposure_16(&buffer, w, h, b));
    EXPECT_EQ(hi, 65535);
    EXPECT_EQ(lo, 0);
    state.track_peak_sample = true;
    cam.acknowledge_frame_change();
    cam.script.push_back({4, 2, 16, 300});
    EXPECT_TRUE(cam.blocking_exposure_16(&buffer, w, h, b));
    EXPECT_EQ(hi, 300);
    EXPECT_EQ(lo, 300);

    // Long-exposure mode announces each exposure before it waits.
    cam.set_long_exposure_mode(1);
    cam.script.push_back({4, 2, 16, 1});
    cam.blocking_exposure_16(&buffer, w, h, b);
    EXPECT_EQ(sink.count(Ids::msg_exposure_started), 1);
    cam.set_long_exposure_mode(0);

    // Cancelled: refuses without touching the framework until an exposure is set again.
    cam.end_camera_loop(0);
    EXPECT_FALSE(cam.is_disconnect_on_close());
    cam.script.push_back({4, 2, 16, 1});
    EXPECT_THROW(
        {
            try {
                cam.blocking_exposure_16(&buffer, w, h, b);
            } catch (int code) {
                EXPECT_EQ(code, 0);
                throw;
            }
        },
        int);
    EXPECT_EQ(cam.script.size(), 1u);
    cam.set_exposure(1000);
    EXPECT_NO_THROW(cam.blocking_exposure_16(&buffer, w, h, b));
    delete[] buffer;
}

struct Framework_Engine : ::testing::Test {
    Capture_State state;
    Main_Settings settings;
    Recording_Sink sink;
    Writer_Log writers;
    Fake_Preview* preview = nullptr;
    Answer_Queue answers;
    Manual_Clock clock;
    Scripted_Camera cam;

    std::unique_ptr<Video_Engine> make()
    {
        cam.set_capture_state(&state);
        cam.set_event_handler(&sink);
        cam.set_16bit_mode(true);
        auto engine = make_native_engine(Ids::engine_framework, &sink, &settings, &state, &cam, nullptr, &answers);
        Engine_Services s;
        s.make_preview = [this](const Preview_Request&, wxGLCanvas*) {
            auto p = std::make_unique<Fake_Preview>();
            p->state = &state;
            preview = p.get();
            return std::unique_ptr<Preview_Port>(std::move(p));
        };
        s.make_writer = recording_factory(writers);
        s.clock = &clock;
        engine->set_services(s);
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        return engine;
    }
    int run(Video_Engine& engine)
    {
        state.stream_active = true;
        return engine.frame_loop();
    }
    std::vector<std::string> messages()
    {
        std::lock_guard g(preview->lock);
        return preview->messages;
    }
};

TEST_F(Framework_Engine, FirstFrameSetsTheGeometryThenFramesFlow)
{
    auto engine = make();
    EXPECT_EQ(engine->get_width(), 640);
    EXPECT_EQ(engine->get_height(), 480);
    cam.script = {{1280, 960, 16, 5}, {1280, 960, 16, 6}, {1280, 960, 16, 7}};
    cam.script.push_front({0, 0, 16, 0, nullptr, true});   // the first read only starts an exposure
    EXPECT_EQ(run(*engine), Ids::loop_server_disconnect);
    EXPECT_EQ(engine->get_width(), 1280);
    EXPECT_EQ(engine->get_height(), 960);
    EXPECT_EQ(engine->get_bit_depth(), 16);
    // The geometry pass and the empty read post nothing; the two frames after it do.
    EXPECT_EQ(sink.count(Ids::msg_frame_time), 2);
    const uint16_t* frame = engine->current_frame_16(false);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame[0], 7);
    const auto shown = messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Camera disconnected");
}

TEST_F(Framework_Engine, EachReadFailureHasItsOutcome)
{
    struct Case {
        std::function<void()> fail;
        int end_code;
        std::string message, last_error;
        int frames;   // frame notices before the loop ends
    } cases[] = {
        {[] { throw 0; }, Ids::loop_server_disconnect, "Frame blocked", "", 1},
        {[] { throw 3; }, Ids::loop_server_disconnect, "Error: Buffer is null", "", 1},
        {[] { throw std::runtime_error("read failed"); }, Ids::loop_server_disconnect, "Error getting frame", "", 1},
        {[] { throw 2; }, Ids::loop_failed, "Binary data not supported", "Binary data not supported", 0},
        {[] { throw External_Change("Device removed"); }, Ids::loop_external_change, "External change detected",
         "Device removed", 0},
    };
    for (const auto& c : cases) {
        auto engine = make();
        // Geometry first, then the failure, then one good frame (for the recoverable ones).
        cam.changed = true;
        cam.script = {{8, 4, 16, 1}, {8, 4, 16, 1, c.fail}, {8, 4, 16, 2}};
        sink.clear();
        EXPECT_EQ(run(*engine), c.end_code) << c.message;
        EXPECT_EQ(engine->get_last_error(), c.last_error) << c.message;
        EXPECT_EQ(sink.count(Ids::msg_frame_time), c.frames) << c.message;
        const auto m = messages();
        EXPECT_NE(std::find(m.begin(), m.end(), c.message), m.end()) << c.message;
    }
}

TEST_F(Framework_Engine, BlockedFrameIsRetriedAndShown)
{
    auto engine = make();
    cam.script = {{8, 4, 16, 1}, {8, 4, 16, 2}};
    cam.cancel_exposure(1);
    state.stream_active = true;
    std::thread loop([&] { engine->frame_loop(); });
    const bool blocked = sink.wait_for([&] {
        auto m = messages();
        return std::find(m.begin(), m.end(), "Frame blocked") != m.end();
    });
    EXPECT_TRUE(blocked);
    EXPECT_EQ(sink.count(Ids::msg_frame_time), 0);
    cam.set_exposure(1000);   // the script then runs out and the loop ends
    loop.join();
    EXPECT_EQ(sink.count(Ids::msg_frame_time), 1);
}

TEST_F(Framework_Engine, MonoFramesAreSaved)
{
    const auto folder = std::filesystem::temp_directory_path() / ("orv_framework_" + std::to_string(::getpid()));
    settings.Filename_Parameters.path = folder.string();
    state.output_format = Ids::output_ser;
    auto engine = make();
    state.capture_kind = Ids::capture_frames;
    state.capture_running = true;
    cam.script = {{8, 4, 16, 1}, {8, 4, 16, 2}, {8, 4, 16, 3}, {8, 4, 16, 4}};
    run(*engine);
    EXPECT_EQ(writers.frames_16, 3);
    ASSERT_FALSE(writers.requests.empty());
    EXPECT_EQ(writers.requests[0].width, 8);
    EXPECT_EQ(writers.requests[0].channels, 1);
    std::lock_guard g(writers.lock);
    ASSERT_FALSE(writers.last_16.empty());
    EXPECT_EQ(writers.last_16[0], 4);
    std::filesystem::remove_all(folder);
}

// Start is clicked while the camera is busy with an exposure it began before: that frame is
// not the run's; the run's first frame is the next one, begun after the click, and each saved
// frame carries the start of its own exposure (not of the read that waited for it).
TEST_F(Framework_Engine, AFrameBegunBeforeStartIsNotTheRunsFirst)
{
    const auto folder = std::filesystem::temp_directory_path() / ("orv_framework_start_" + std::to_string(::getpid()));
    settings.Filename_Parameters.path = folder.string();
    state.output_format = Ids::output_fits;
    state.capture_kind = Ids::capture_frames;
    auto engine = make();
    const auto wall_us = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    cam.asks_each_exposure = true;
    cam.ask_first_exposure();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int64_t click_us = 0;
    const auto click = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        click_us = wall_us();
        state.capture_running = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    // The first image sets the geometry; the click comes while the second exposure runs.
    cam.script = {{8, 4, 16, 1, later}, {8, 4, 16, 2, click}, {8, 4, 16, 3, later}, {8, 4, 16, 4, later}};
    run(*engine);
    std::lock_guard g(writers.lock);
    EXPECT_EQ(writers.frames_16, 2);
    ASSERT_EQ(writers.records.size(), 2u);
    for (const Frame_Record& r : writers.records) {
        EXPECT_TRUE(r.start_measured);
        EXPECT_GT(r.start_us, click_us);
        EXPECT_LT(r.start_us, r.end_us);
    }
    EXPECT_LT(writers.records[0].start_us, writers.records[1].start_us);
    ASSERT_FALSE(writers.last_16.empty());
    EXPECT_EQ(writers.last_16[0], 4);
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

// The server gave no depth (or a stale one) when the format was chosen; its images are 16-bit.
// They are read, shown and saved as 16-bit into a 16-bit file, and the same holds the other
// way; while integrating, 8-bit images stay in the 16-bit buffers integration sums in.
TEST_F(Framework_Engine, TheImagesOwnDepthDecidesHowFramesAreReadAndSaved)
{
    struct Case {
        bool chosen_sixteen, integrating;
        int image_bits, read_as;
    } cases[] = {{false, false, 16, 16}, {true, false, 8, 8}, {true, true, 8, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.image_bits) + " bits, integrating " + std::to_string(c.integrating));
        const auto folder = std::filesystem::temp_directory_path() / ("orv_depth_" + std::to_string(::getpid()));
        settings.Filename_Parameters.path = folder.string();
        state.output_format = Ids::output_ser;
        writers.requests.clear();
        writers.frames_8 = writers.frames_16 = 0;
        writers.last_8.clear();
        writers.last_16.clear();
        auto engine = make();
        cam.set_16bit_mode(c.chosen_sixteen);
        cam.last_w = cam.last_h = cam.last_bits = 0;
        state.integration_active = c.integrating;
        state.capture_kind = Ids::capture_frames;
        state.capture_running = true;
        cam.script = {{8, 4, c.image_bits, 1}, {8, 4, c.image_bits, 2}, {8, 4, c.image_bits, 3},
                      {8, 4, c.image_bits, 4}};
        run(*engine);
        EXPECT_EQ(engine->get_bit_depth(), c.read_as);
        EXPECT_EQ(cam.is_16bit_mode(), c.read_as == 16);
        ASSERT_FALSE(writers.requests.empty());
        EXPECT_EQ(writers.requests[0].bit_depth, c.read_as);
        if (!c.integrating) {
            std::lock_guard g(writers.lock);
            EXPECT_EQ(c.read_as == 16 ? writers.frames_16 : writers.frames_8, 3);
            EXPECT_EQ(c.read_as == 16 ? writers.frames_8 : writers.frames_16, 0);
            if (c.read_as == 16) {
                ASSERT_EQ(writers.last_16.size(), 32u);
                EXPECT_EQ(writers.last_16[0], 4);
            }
        }
        engine.reset();
        state.integration_active = false;
        state.capture_running = false;
        std::filesystem::remove_all(folder);
    }
}

TEST_F(Framework_Engine, DepthSwitchedDuringAnEightBitReadSkipsThatFrame)
{
    auto engine = make();
    cam.set_16bit_mode(false);
    cam.script = {{8, 4, 8, 1}, {8, 4, 8, 1, [this] { cam.set_16bit_mode(true); }}, {8, 4, 16, 2}, {8, 4, 16, 3}};
    EXPECT_EQ(run(*engine), Ids::loop_server_disconnect);
    // The 8-bit image of the switching read is not handed on as a 16-bit frame.
    EXPECT_EQ(sink.count(Ids::msg_frame_time), 1);
    EXPECT_EQ(engine->current_frame_16(false)[0], 3);
}

// The server changes the frame shape while a run saves (another client bins or crops the
// camera, or switches its depth). A SER file holds one shape: the file open so far is closed
// with its frames, and the run goes on in the next file at the new shape, never writing
// frames of one shape into the other's file (nor reading past a smaller frame's end).
TEST_F(Framework_Engine, AShapeChangeInARunClosesTheFileAndOpensTheNext)
{
    struct Shape {
        int w, h, bits;
    };
    struct Case {
        Shape before, after;
    } cases[] = {{{8, 4, 16}, {16, 6, 16}}, {{16, 6, 16}, {4, 2, 16}}, {{8, 4, 16}, {8, 4, 8}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before.w) + "x" + std::to_string(c.before.h) + "x" +
                     std::to_string(c.before.bits) + " to " + std::to_string(c.after.w) + "x" +
                     std::to_string(c.after.h) + "x" + std::to_string(c.after.bits));
        const auto folder = std::filesystem::temp_directory_path() / ("orv_reshape_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        settings.Filename_Parameters.path = folder.string();
        settings.Filename_Parameters.extension = ".ser";
        settings.Capture_Parameters.timestamp_toggle = false;
        state.output_format = Ids::output_ser;
        cam.last_w = cam.last_h = cam.last_bits = 0;
        auto engine = make();
        Engine_Services s;
        s.make_writer = [](const Writer_Request& r) -> std::unique_ptr<Output_Engine> {
            return std::make_unique<SER_Processor>(*r.settings, r.width, r.height, 0, r.bit_depth, r.error_text);
        };
        s.clock = &clock;
        engine->set_services(s);
        state.capture_kind = Ids::capture_frames;
        state.capture_running = true;
        const Shape& a = c.before;
        const Shape& b = c.after;
        // Each shape's first read is its geometry pass; the two reads after it are saved.
        cam.script = {{a.w, a.h, a.bits, 1}, {a.w, a.h, a.bits, 2}, {a.w, a.h, a.bits, 3},
                      {b.w, b.h, b.bits, 4}, {b.w, b.h, b.bits, 5}, {b.w, b.h, b.bits, 6}};
        run(*engine);
        engine.reset();   // ends the run's writer and closes its file

        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.path().extension() == ".ser")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), 2u);
        const Shape* shapes[] = {&a, &b};
        const int first_value[] = {2, 5};
        for (size_t f = 0; f < 2; ++f) {
            const Shape& shape = *shapes[f];
            std::ifstream in(files[f], std::ios::binary);
            std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
            ASSERT_GE(bytes.size(), 178u) << files[f];
            auto field = [&](size_t at) {
                int32_t v;
                std::memcpy(&v, bytes.data() + at, 4);
                return v;
            };
            EXPECT_EQ(field(26), shape.w) << files[f];
            EXPECT_EQ(field(30), shape.h) << files[f];
            EXPECT_EQ(field(34), shape.bits) << files[f];
            EXPECT_EQ(field(38), 2) << files[f];
            const size_t sample = shape.bits > 8 ? 2 : 1;
            const size_t frame = size_t(shape.w) * shape.h * sample;
            // The frames, then the trailer of their time stamps when the writer keeps one.
            const size_t frames_end = 178 + 2 * frame;
            ASSERT_TRUE(bytes.size() == frames_end || bytes.size() == frames_end + 2 * 8)
                << files[f] << " holds " << bytes.size() << " bytes";
            for (int k = 0; k < 2; ++k) {
                const unsigned char* p = bytes.data() + 178 + k * frame;
                for (size_t i = 0; i < size_t(shape.w) * shape.h; ++i) {
                    const int v = sample == 2 ? p[2 * i] | p[2 * i + 1] << 8 : p[i];
                    ASSERT_EQ(v, first_value[f] + k) << files[f] << " frame " << k << " sample " << i;
                }
            }
        }
        state.capture_running = false;
        std::filesystem::remove_all(folder);
    }
}

} // namespace
