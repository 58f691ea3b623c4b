// The simulated sensor every camera-library stand-in stands on: device counts from the
// environment, frames that tell fresh from stale, real (scaled) timing, scripted faults and
// calls from several threads at once.
#include "sdk/simcore/sim_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace Orv_Sim;
using namespace std::chrono_literals;
using Status = Camera::Status;
using Clock = std::chrono::steady_clock;

namespace {

Sensor_Model small_model()
{
    Sensor_Model m;
    m.name = "Test camera";
    m.max_width = 64;
    m.max_height = 48;
    m.controls = {{1, "Exposure", "", 32, 100000000, 10000, true, true},
                  {0, "Gain", "", 0, 500, 100, true, true},
                  {8, "Temperature", "", -500, 1000, 215, false, false}};
    return m;
}

Frame_Format format_of(uint32_t w, uint32_t h, int bytes, int channels, int adc)
{
    Frame_Format f;
    f.width = w;
    f.height = h;
    f.bytes_per_sample = bytes;
    f.channels = channels;
    f.adc_bits = adc;
    f.sample_shift = bytes == 2 ? 16 - adc : 0;
    return f;
}

// An open camera streaming 64x48 8-bit frames, `period_us` apart in simulated time.
struct Streaming {
    explicit Streaming(int64_t period_us = 10000) : camera(small_model())
    {
        EXPECT_EQ(camera.open(), Status::ok);
        camera.set_format(format_of(64, 48, 1, 1, 8), 1);
        camera.set_exposure_us(period_us);
        frame.assign(camera.format().bytes(), 0);
    }
    Camera camera;
    std::vector<uint8_t> frame;
};

class Time_Scale : public ::testing::Test {
protected:
    void TearDown() override { set_time_scale(1.0); }
};

} // namespace

TEST(SimCounts, ParsesTheEnvironmentText)
{
    struct Case {
        const char* text;
        std::map<std::string, int> counts;
    };
    const Case cases[] = {
        {"zwo:1,qhy:2,efw:1", {{"zwo", 1}, {"qhy", 2}, {"efw", 1}}},
        {" ZWO : 3 , touptek:0", {{"zwo", 3}, {"touptek", 0}}},
        {"zwo:1,zwo:4", {{"zwo", 4}}},                        // the last count holds
        {"zwo,qhy:x,:2,svb:-1,atik:99,p1:2", {{"p1", 2}}},   // malformed words are skipped
        {"", {}},
        {",,,", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_device_counts(c.text), c.counts) << c.text;
}

TEST(SimCounts, RegistryFollowsTheEnvironmentUntilModelsAreSet)
{
    Registry& r = Registry::instance();
    int made = 0;
    auto stock = [&](int index) {
        ++made;
        Sensor_Model m = small_model();
        m.name = "stock " + std::to_string(index);
        return m;
    };
    unsetenv("ORV_SIM_CAMERAS");
    EXPECT_TRUE(r.cameras("kindtest", stock).empty()) << "no devices unless asked for";

    setenv("ORV_SIM_CAMERAS", "kindtest:2,other:1", 1);
    const auto two = r.cameras("kindtest", stock);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1]->model().name, "stock 1");
    // A rescan keeps the cameras that still exist: a test's faults stay on them.
    setenv("ORV_SIM_CAMERAS", "kindtest:3", 1);
    const auto three = r.cameras("kindtest", stock);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0], two[0]);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(r.camera("kindtest", 2), three[2]);
    EXPECT_EQ(r.camera("kindtest", 3), nullptr);

    r.set_models("kindtest", {small_model()});
    EXPECT_EQ(r.cameras("kindtest", stock).size(), 1u) << "set models win over the environment";
    r.use_environment("kindtest");
    EXPECT_EQ(r.cameras("kindtest", stock).size(), 3u);
    unsetenv("ORV_SIM_CAMERAS");
    EXPECT_TRUE(r.cameras("kindtest", stock).empty());
}

// The stock models come in turn by camera index and start again after the last; a negative
// index takes the last model, as the libraries' stand-ins always gave it, and only that one is made.
TEST(SimStock, ModelsComeInTurnAndANegativeIndexTakesTheLast)
{
    int made = 0;
    const auto named = [&made](const char* name) {
        return [&made, name] {
            ++made;
            Sensor_Model m;
            m.name = name;
            return m;
        };
    };
    const std::pair<int, const char*> cases[] = {{0, "a"}, {1, "b"}, {2, "c"}, {3, "a"},  {7, "b"},
                                                 {-1, "c"}, {-2, "c"}, {-3, "a"}, {-4, "c"}};
    for (const auto& [index, name] : cases) {
        made = 0;
        EXPECT_EQ(stock_in_turn(index, {named("a"), named("b"), named("c")}).name, name) << index;
        EXPECT_EQ(made, 1) << index;
    }
}

TEST(SimFrames, NumberSurvivesEveryLayoutAndTheGradientIsIntact)
{
    const Frame_Format formats[] = {format_of(16, 8, 1, 1, 8), format_of(16, 8, 2, 1, 12), format_of(16, 8, 2, 1, 16),
                                    format_of(16, 8, 1, 3, 8), format_of(2, 1, 2, 1, 14)};
    for (const Frame_Format& f : formats) {
        std::vector<uint8_t> frame;
        render_gradient(f, frame);
        ASSERT_EQ(frame.size(), f.bytes());
        stamp_frame_number(frame.data(), f, 0x01020304u);
        const uint32_t expect = f.width * f.height * uint32_t(f.channels) >= 4 ? 0x01020304u : 0x0304u;
        EXPECT_EQ(read_frame_number(frame.data(), f), expect) << f.bytes_per_sample << "/" << f.channels;
        if (f.width < 16)
            continue;
        // The last pixel is the bright corner of the ramp, untouched by the number.
        const size_t last = (size_t(f.width) * f.height - 1) * size_t(f.channels);
        const uint32_t top = (1u << f.adc_bits) - 1;
        if (f.bytes_per_sample == 1) {
            EXPECT_EQ(frame[last], f.channels == 1 ? top : gradient_value(f, f.width - 1, f.height - 1, 0));
        } else {
            const uint16_t s = uint16_t(frame[last * 2] | (frame[last * 2 + 1] << 8));
            EXPECT_EQ(s, uint16_t(top << f.sample_shift)) << "16-bit samples carry the ADC range in their top bits";
        }
    }
}

TEST_F(Time_Scale, VideoFramesComeOneExposureApartAndAreFresh)
{
    set_time_scale(0.1);   // 100 ms exposures take 10 ms
    Streaming s(100000);
    ASSERT_EQ(s.camera.start_video(), Status::ok);
    const auto t0 = Clock::now();
    uint32_t last = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(s.camera.read_video(s.frame.data(), s.frame.size(), 1000), Status::ok);
        const uint32_t n = read_frame_number(s.frame.data(), s.camera.format());
        EXPECT_EQ(n, last + 1) << "every read brings the next frame";
        last = n;
    }
    // Paced by the exposure (every read came within its own time-out, so none was late).
    EXPECT_GE(Clock::now() - t0, 45ms);
    EXPECT_EQ(s.camera.frames_delivered(), 5u);
}

TEST_F(Time_Scale, VideoReadTimesOutAndIsWokenByStopAndUnplug)
{
    Streaming s(10000000);   // 10 s frames
    ASSERT_EQ(s.camera.start_video(), Status::ok);
    const auto t0 = Clock::now();
    EXPECT_EQ(s.camera.read_video(s.frame.data(), s.frame.size(), 30), Status::timeout);
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_EQ(s.camera.read_video(s.frame.data(), 10, 30), Status::buffer_too_small);

    // A read without a time limit ends when another thread stops the stream ...
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        s.camera.stop_video();
    });
    EXPECT_EQ(s.camera.read_video(s.frame.data(), s.frame.size(), -1), Status::not_streaming);
    stopper.join();
    // ... or unplugs the camera, after which every call says so.
    ASSERT_EQ(s.camera.start_video(), Status::ok);
    std::thread unplugger([&] {
        std::this_thread::sleep_for(20ms);
        s.camera.unplug();
    });
    EXPECT_EQ(s.camera.read_video(s.frame.data(), s.frame.size(), -1), Status::removed);
    unplugger.join();
    int64_t v = 0;
    bool a = false;
    EXPECT_EQ(s.camera.get_control(0, v, a), Status::removed);
    EXPECT_EQ(s.camera.open(), Status::removed);
    s.camera.plug_in();
    EXPECT_EQ(s.camera.usable(), Status::closed) << "a camera plugged in again must be opened again";
    EXPECT_EQ(s.camera.open(), Status::ok);
}

TEST_F(Time_Scale, SingleExposureTimingStopAndReadOut)
{
    set_time_scale(0.01);
    Streaming s(20000000);   // 20 s, taking 200 ms
    EXPECT_EQ(s.camera.read_exposure(s.frame.data(), s.frame.size()), Status::no_image);
    ASSERT_EQ(s.camera.start_exposure(), Status::ok);
    EXPECT_EQ(s.camera.exposure_state(), Camera::Exposure_State::working);
    EXPECT_EQ(s.camera.start_video(), Status::exposure_running);
    EXPECT_EQ(s.camera.read_exposure(s.frame.data(), s.frame.size()), Status::no_image);
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(s.camera.exposure_state(), Camera::Exposure_State::success);
    EXPECT_EQ(s.camera.read_exposure(s.frame.data(), s.frame.size()), Status::ok);
    EXPECT_EQ(read_frame_number(s.frame.data(), s.camera.format()), 1u);
    EXPECT_EQ(s.camera.exposure_state(), Camera::Exposure_State::idle) << "a read-out takes the image";

    // Stopping a running exposure fails it, and there is nothing to read.
    ASSERT_EQ(s.camera.start_exposure(), Status::ok);
    EXPECT_EQ(s.camera.stop_exposure(), Status::ok);
    EXPECT_EQ(s.camera.exposure_state(), Camera::Exposure_State::failed);
    EXPECT_EQ(s.camera.read_exposure(s.frame.data(), s.frame.size()), Status::no_image);

    ASSERT_EQ(s.camera.start_video(), Status::ok);
    EXPECT_EQ(s.camera.start_exposure(), Status::video_running);
}

// What a test waits for instead of the clock: exposures begun, the time left of the running
// one, and the video reads waiting for their frame.
TEST_F(Time_Scale, ExposuresBegunTimeLeftAndWaitingReads)
{
    Streaming s(600000000);   // 600 s
    EXPECT_EQ(s.camera.exposures_begun(), 0u);
    EXPECT_EQ(s.camera.exposure_left(), 0ns);
    ASSERT_EQ(s.camera.start_exposure(), Status::ok);
    EXPECT_EQ(s.camera.exposures_begun(), 1u);
    EXPECT_GT(s.camera.exposure_left(), 590s);
    s.camera.stop_exposure();
    EXPECT_EQ(s.camera.exposure_left(), 0ns) << "a stopped exposure has nothing left";

    ASSERT_EQ(s.camera.start_video(), Status::ok);
    EXPECT_EQ(s.camera.exposures_begun(), 2u) << "the stream's first frame period";
    EXPECT_GT(s.camera.exposure_left(), 590s);
    EXPECT_EQ(s.camera.video_readers(), 0);
    std::atomic<bool> read_ended{false};
    std::thread reader([&] {
        EXPECT_EQ(s.camera.read_video(s.frame.data(), s.frame.size(), -1), Status::not_streaming);
        read_ended = true;
    });
    const auto give_up = Clock::now() + 10s;
    while (s.camera.video_readers() == 0 && Clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(s.camera.video_readers(), 1);
    EXPECT_FALSE(read_ended.load());
    s.camera.stop_video();
    reader.join();
    EXPECT_EQ(s.camera.video_readers(), 0);
    EXPECT_EQ(s.camera.exposure_left(), 0ns);
}

TEST_F(Time_Scale, SlowFramesAddRealTime)
{
    set_time_scale(0.001);
    Streaming s(1000);
    s.camera.set_extra_frame_time(std::chrono::microseconds(60000));
    ASSERT_EQ(s.camera.start_video(), Status::ok);
    EXPECT_EQ(s.camera.read_video(s.frame.data(), s.frame.size(), 20), Status::timeout);
    EXPECT_EQ(s.camera.read_video(s.frame.data(), s.frame.size(), 1000), Status::ok);
}

TEST(SimControls, RangesReadOnlyAndAutomaticFlags)
{
    Camera cam(small_model());
    int64_t v = 0;
    bool a = true;
    EXPECT_EQ(cam.get_control(0, v, a), Status::closed);
    ASSERT_EQ(cam.open(), Status::ok);
    EXPECT_EQ(cam.get_control(0, v, a), Status::ok);
    EXPECT_EQ(v, 100);
    EXPECT_FALSE(a);
    EXPECT_EQ(cam.set_control(0, 9999, true), Status::ok);
    cam.get_control(0, v, a);
    EXPECT_EQ(v, 500) << "values are clamped to the range";
    EXPECT_TRUE(a);
    EXPECT_EQ(cam.set_control(8, 0, false), Status::read_only);
    EXPECT_EQ(cam.set_control(42, 0, false), Status::no_control);
    cam.force_control(8, -153);
    cam.get_control(8, v, a);
    EXPECT_EQ(v, -153);
    cam.close();
    ASSERT_EQ(cam.open(), Status::ok);
    cam.get_control(0, v, a);
    EXPECT_EQ(v, 500) << "values stay across closing and opening";
}

TEST(SimFaults, ScriptedCodesHangsAndCounts)
{
    Fault_Script f;
    EXPECT_EQ(f.enter("Read"), std::nullopt);
    f.fail("Read", 5, 2);
    EXPECT_EQ(f.enter("Read"), 5);
    EXPECT_EQ(f.enter("Other"), std::nullopt);
    EXPECT_EQ(f.enter("Read"), 5);
    EXPECT_EQ(f.enter("Read"), std::nullopt) << "the script runs out";
    f.fail("Read", 7, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.enter("Read"), 7);
    f.clear();
    EXPECT_EQ(f.enter("Read"), std::nullopt);
    EXPECT_EQ(f.calls("Read"), 8);

    // A hang blocks its call for the time given, unless released.
    f.hang("Open", 40ms);
    auto t0 = Clock::now();
    EXPECT_EQ(f.enter("Open"), std::nullopt);
    EXPECT_GE(Clock::now() - t0, 35ms);
    f.hang("Open", std::chrono::minutes(10));   // only the release ends it
    std::thread release([&] {
        std::this_thread::sleep_for(20ms);
        f.release_hangs();
    });
    auto held = std::async(std::launch::async, [&] { f.enter("Open"); });
    const bool released = held.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    if (!released)
        f.clear();
    held.wait();
    EXPECT_TRUE(released);
    release.join();
}

TEST_F(Time_Scale, OneCameraServesSeveralThreadsAtOnce)
{
    set_time_scale(0.001);
    Streaming s(1000);
    ASSERT_EQ(s.camera.start_video(), Status::ok);
    std::atomic<bool> done{false};
    std::atomic<int> bad_frames{0};
    // The capture thread reads while the GUI thread changes controls, the format and the stream.
    std::thread capture([&] {
        std::vector<uint8_t> frame(64 * 48 * 2);
        uint32_t last = 0;
        while (!done.load()) {
            const Frame_Format f = s.camera.format();
            if (s.camera.read_video(frame.data(), frame.size(), 5) != Status::ok)
                continue;
            const uint32_t n = read_frame_number(frame.data(), f);
            if (n <= last)
                ++bad_frames;
            last = n;
        }
    });
    for (int i = 0; i < 300; ++i) {
        int64_t v = 0;
        bool a = false;
        s.camera.set_control(0, i, false);
        s.camera.get_control(0, v, a);
        if (i % 50 == 0) {
            s.camera.stop_video();
            s.camera.start_video();
        }
        s.camera.set_format(format_of(64, 48, 1, 1, 8), 1);
        std::this_thread::sleep_for(100us);
    }
    done = true;
    capture.join();
    EXPECT_EQ(bad_frames.load(), 0) << "frame numbers only ever rise";
    EXPECT_GT(s.camera.frames_delivered(), 10u);
}

TEST_F(Time_Scale, FramePumpAnnouncesEachFrameAndTheUnplug)
{
    set_time_scale(0.001);
    auto camera = std::make_shared<Camera>(small_model());
    ASSERT_EQ(camera->open(), Status::ok);
    camera->set_format(format_of(64, 48, 1, 1, 8), 1);
    camera->set_exposure_us(2000);
    std::vector<uint8_t> frame(64 * 48);
    std::mutex m;
    std::vector<uint32_t> numbers;
    std::atomic<bool> removed{false};
    Frame_Pump* self = nullptr;
    Frame_Pump pump(camera, [&](Status s) {
        if (s == Status::removed) {
            removed = true;
            return;
        }
        // Pulled from inside the callback, as the Touptek-family drivers do.
        Frame_Format f;
        std::lock_guard g(m);
        if (self && self->take(frame.data(), frame.size(), &f) == Status::ok)
            numbers.push_back(read_frame_number(frame.data(), f));
    });
    {
        std::lock_guard g(m);
        self = &pump;
    }
    ASSERT_EQ(camera->start_video(), Status::ok);
    const auto give_up = Clock::now() + 5s;
    for (;;) {
        {
            std::lock_guard g(m);
            if (numbers.size() >= 5 || Clock::now() > give_up)
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    camera->unplug();
    while (!removed.load() && Clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    pump.stop();
    EXPECT_TRUE(removed.load());
    std::lock_guard g(m);
    ASSERT_GE(numbers.size(), 5u);
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_GT(numbers[i], numbers[i - 1]);
    EXPECT_EQ(pump.take(frame.data(), frame.size()), Status::no_image) << "every frame was taken";
}
