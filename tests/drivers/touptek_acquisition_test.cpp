// Frames through the Touptek-family driver: pull mode started by the first read, one trigger
// per read in triggered mode, the 16-bit shift and range, library errors and disconnection
// (and that the error stays), wake-ups that bring no frame, cancelling a triggered exposure,
// ending the loop, and no callback into a driver that is gone.
#include "drivers/touptek_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "sdk/touptek/toup_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Orvantel;
using namespace std::chrono_literals;

namespace {

// The log of a block of code. The console switch stays on for the whole test (library
// threads log while a block runs), so blocks only capture standard output.
template <typename F>
std::string log_of(F&& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

class Acquisition : public ::testing::Test {
protected:
    void SetUp() override
    {
        Orv_Sim::set_time_scale(0.001);
        console_log_enabled = true;
        console_colour_enabled = false;
    }
    void TearDown() override
    {
        driver->end_camera_loop(1);
        driver->close_camera();
        Toup_Sim::use_environment("touptek");
    }

    // A camera at 640x480 in `format` (0 RAW 8, 1 RAW 16), initialised for the loop.
    void start(unsigned format = 0, int adc = 12, bool triggered = false)
    {
        Toup_Sim::Model_Options o;
        o.adc_bits = adc;
        Toup_Sim::use_models("touptek", {Toup_Sim::make_model("Acq", 1280, 960, o)});
        driver->set_capture_state(&state);
        ASSERT_EQ(driver->scan_cameras(), 1);
        driver->open_camera(0);
        driver->list_pixel_formats();
        driver->set_pixel_format(format);
        driver->set_resolution(640, 480, 1);
        driver->set_range_targets(&peak, &floor);
        if (triggered)
            driver->set_control(58, 0, "");
        restart();
    }
    void restart()
    {
        bool retry = false;
        driver->init_camera(retry);
        driver->set_exposure(1000);
    }
    std::shared_ptr<Orv_Sim::Camera> cam() { return Toup_Sim::camera("touptek", 0); }
    Orv_Sim::Frame_Format format8() const
    {
        Orv_Sim::Frame_Format f;
        f.width = 640;
        f.height = 480;
        return f;
    }
    // A read on its own thread (a triggered long exposure waits there).
    std::future<std::string> read_async()
    {
        return std::async(std::launch::async, [this] {
            try {
                driver->get_frame_8(frame.data());
            } catch (const std::runtime_error& e) {
                EXPECT_TRUE(driver->take_no_new_frame()) << "a failed read is marked";
                return std::string(e.what());
            }
            return std::string(driver->take_no_new_frame() ? "no new frame" : "frame");
        });
    }
    std::string read_now()
    {
        try {
            driver->get_frame_8(frame.data());
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(driver->take_no_new_frame()) << "a failed read is marked";
            return e.what();
        }
        return driver->take_no_new_frame() ? "no new frame" : "frame";
    }
    int64_t option(int code)
    {
        int64_t v = 0;
        bool a = false;
        cam()->get_control(code, v, a);
        return v;
    }

    Capture_State state;
    std::unique_ptr<Touptek_Processor> driver = std::make_unique<Touptek_Processor>(1);
    std::vector<uint8_t> frame = std::vector<uint8_t>(640 * 480);
    uint16_t peak = 0, floor = 0;
};

bool still_waiting(std::future<std::string>& f, std::chrono::milliseconds d = 60ms)
{
    return f.wait_for(d) == std::future_status::timeout;
}

} // namespace

TEST_F(Acquisition, ContinuousReadsStartPullModeOnceAndNeverTrigger)
{
    start();
    EXPECT_FALSE(driver->pull_mode_started());
    const std::string log = log_of([&] { EXPECT_EQ(read_now(), "frame"); });
    for (const char* line : {">>>>> Starting callback", ">>>>> Starting Pull callback",
                             ">>>>> Pull callback started successfully"})
        EXPECT_NE(log.find(std::string("[TOUPCAM] ") + line), std::string::npos) << line;
    EXPECT_EQ(log.find("Got exposure error"), std::string::npos) << "the first image found the buffer ready";
    EXPECT_TRUE(driver->pull_mode_started());
    EXPECT_EQ(option(TOUP_OPTION_TRIGGER), 0);
    uint32_t previous = Orv_Sim::read_frame_number(frame.data(), format8());
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(read_now(), "frame");
        const uint32_t number = Orv_Sim::read_frame_number(frame.data(), format8());
        EXPECT_GT(number, previous) << "every read brings a fresh frame";
        previous = number;
    }
    EXPECT_EQ(frame[640 * 480 - 1], uint8_t(Orv_Sim::gradient_value(format8(), 639, 479, 0)));
    EXPECT_EQ(cam()->faults().calls("Trigger"), 0);
    EXPECT_EQ(cam()->faults().calls("StartPullModeWithCallback"), 1);
}

TEST_F(Acquisition, TriggeredReadsFireOneTriggerEachAndGetOneImageEach)
{
    start(0, 12, true);
    EXPECT_EQ(driver->get_exposure_mode(), 0);
    ASSERT_EQ(read_now(), "frame");
    EXPECT_EQ(option(TOUP_OPTION_TRIGGER), 1);
    const uint64_t first = cam()->frames_delivered();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(read_now(), "frame");
    EXPECT_EQ(cam()->faults().calls("Trigger"), 5);
    EXPECT_EQ(cam()->frames_delivered(), first + 4) << "one image per trigger";
}

TEST_F(Acquisition, SixteenBitSamplesAreShiftedAndMeasuredAsAsked)
{
    struct Case {
        int adc;
        int full;
        bool tracking;
        uint16_t corner;           // the gradient's brightest sample after the read
        uint16_t maximum, minimum; // 0 for the measured values
    };
    const Case cases[] = {
        {12, 1, false, 65520, 65535, 0},   // 4095 shifted by 4
        {12, 0, false, 4095, 4095, 0},     // as delivered
        {16, 1, false, 65535, 65535, 0},   // shift mask 0: never shifted
        {12, 1, true, 65520, 0, 0},
        {14, 0, true, 16383, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.adc << " bits, full " << c.full << ", tracking " << c.tracking);
        driver = std::make_unique<Touptek_Processor>(1);
        state.sixteen_bit_mapping = c.full;
        state.track_peak_sample = c.tracking;
        start(1, c.adc);
        std::vector<uint16_t> samples(640 * 480);
        driver->get_frame_16(samples.data());
        ASSERT_FALSE(driver->take_no_new_frame());
        EXPECT_EQ(samples.back(), c.corner);
        if (c.tracking) {
            const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
            EXPECT_EQ(peak, *hi);
            EXPECT_EQ(floor, *lo);
        } else {
            EXPECT_EQ(peak, c.maximum);
            EXPECT_EQ(floor, c.minimum);
        }
        driver->end_camera_loop(1);
        driver->close_camera();
    }
}

TEST_F(Acquisition, ADisconnectionFailsTheReadAndEveryReadAfterItUntilReinitialised)
{
    start();
    ASSERT_EQ(read_now(), "frame");
    cam()->unplug();
    for (int i = 0; i < 30000 && Toup_Sim::pull_running("touptek", 0); ++i)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);   // the library's last word has been said
    EXPECT_EQ(read_now(), "Unable to get image data: Camera disconnected");
    EXPECT_TRUE(driver->has_frame_error());

    // No wake-up comes from the library any more: the next read waits for the loop's end or
    // a connection reset, and fails the same way.
    auto waiting = read_async();
    EXPECT_TRUE(still_waiting(waiting));
    driver->force_connection_reset();
    ASSERT_FALSE(still_waiting(waiting, 3000ms));
    EXPECT_EQ(waiting.get(), "Unable to get image data: Camera disconnected");
    cam()->plug_in();
}

TEST_F(Acquisition, LibraryErrorsGiveTheirTextAndInitialisingClearsThem)
{
    start(0, 12, true);
    driver->set_exposure(2000000000);   // long enough that the error comes first
    struct Case {
        unsigned event;
        const char* text;
    };
    for (const Case c : {Case{TOUP_EVENT_ERROR, "Unable to get image data: Image data general error"},
                         Case{TOUP_EVENT_NOFRAMETIMEOUT, "Unable to get image data: No data - timeout"}}) {
        auto read = read_async();
        for (int i = 0; i < 30000 && !Toup_Sim::pull_running("touptek", 0); ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(Toup_Sim::post_event("touptek", 0, c.event));
        ASSERT_FALSE(still_waiting(read, 3000ms));
        EXPECT_EQ(read.get(), c.text);
        // Restarting the loop clears the error.
        driver->end_camera_loop(0);
        restart();
        driver->set_exposure(2000000000);
        EXPECT_FALSE(driver->has_frame_error());
    }
    driver->set_exposure(1000);
    EXPECT_EQ(read_now(), "frame");
}

TEST_F(Acquisition, AWakeUpWithoutAnImageBringsNoNewFrame)
{
    start(0, 12, true);
    driver->set_exposure(2000000000);
    auto read = read_async();
    EXPECT_TRUE(still_waiting(read));
    // A still-image notice with nothing to pull is only logged; the read keeps waiting.
    const std::string log = log_of([&] {
        ASSERT_TRUE(Toup_Sim::post_event("touptek", 0, TOUP_EVENT_STILLIMAGE));
        EXPECT_TRUE(still_waiting(read, 100ms));
    });
    EXPECT_NE(log.find("[TOUPCAM] Pull Callback: Got exposure error "), std::string::npos) << log;
    driver->end_camera_loop(1);
    ASSERT_FALSE(still_waiting(read, 3000ms));
    EXPECT_EQ(read.get(), "no new frame");
    EXPECT_TRUE(Toup_Sim::pull_running("touptek", 0)) << "closing is left to close_camera";
    EXPECT_TRUE(driver->has_frame_buffer());
}

TEST_F(Acquisition, BlockedReadsReturnAtOnceWithoutTouchingTheBuffer)
{
    start();
    driver->force_connection_reset();
    std::fill(frame.begin(), frame.end(), uint8_t(0xAB));
    std::string result;
    const std::string log = log_of([&] { result = read_now(); });
    EXPECT_EQ(result, "no new frame");
    EXPECT_NE(log.find("[TOUPCAM] blocking exposure"), std::string::npos);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t v) { return v == 0xAB; }));
}

TEST_F(Acquisition, CancellingCutsATriggeredLongExposureShort)
{
    start(0, 12, true);
    ASSERT_EQ(read_now(), "frame");
    std::string log = log_of([&] { EXPECT_EQ(driver->cancel_exposure(1), 0); });
    EXPECT_NE(log.find("[TOUPCAM] attempting to cancel previous exposure"), std::string::npos);
    EXPECT_EQ(log.find("Cancelled"), std::string::npos) << "outside long-exposure mode nothing else happens";

    driver->set_long_exposure_mode(1);
    Orv_Sim::set_time_scale(0.1);       // far beyond any cancel: only the cancel ends it
    driver->set_exposure(2000000000);   // 2000 s: 200 s at this time scale
    auto read = read_async();
    EXPECT_TRUE(still_waiting(read));
    EXPECT_EQ(driver->cancel_exposure(1), 1);
    ASSERT_FALSE(still_waiting(read, 10ms)) << "the cancel returns once the read has";
    Orv_Sim::set_time_scale(0.001);
    EXPECT_EQ(read.get(), "no new frame") << "a cancelled exposure is not handed on";
    EXPECT_TRUE(state.exposure_cancelled.load());
    EXPECT_FALSE(driver->reads_are_blocked());
    driver->set_long_exposure_mode(0);
    EXPECT_EQ(read_now(), "frame");
}

TEST_F(Acquisition, EndingTheLoopWithoutCloseStopsThePullAndReleasesTheBuffer)
{
    start();
    ASSERT_EQ(read_now(), "frame");
    EXPECT_TRUE(driver->has_frame_buffer());
    driver->end_camera_loop(0);
    EXPECT_FALSE(Toup_Sim::pull_running("touptek", 0));
    EXPECT_FALSE(driver->has_frame_buffer());
    EXPECT_TRUE(driver->camera_is_open());
    // A restarted loop at another size reads at that size.
    driver->set_resolution(320, 240, 1);
    restart();
    std::vector<uint8_t> small(320 * 240);
    driver->get_frame_8(small.data());
    EXPECT_FALSE(driver->take_no_new_frame());
    Orv_Sim::Frame_Format f;
    f.width = 320;
    f.height = 240;
    EXPECT_EQ(small.back(), uint8_t(Orv_Sim::gradient_value(f, 319, 239, 0)));
}

TEST_F(Acquisition, ADriverDestroyedWhileStreamingGetsNoMoreCallbacks)
{
    start();
    ASSERT_EQ(read_now(), "frame");
    ASSERT_TRUE(Toup_Sim::pull_running("touptek", 0));
    driver.reset();
    EXPECT_FALSE(Toup_Sim::pull_running("touptek", 0));
    std::this_thread::sleep_for(20ms);   // a callback into the freed driver would show here (ASan, TSan)
    driver = std::make_unique<Touptek_Processor>(1);
}
