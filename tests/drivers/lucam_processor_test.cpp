// The Lumenera driver on the Lucam stand-in: listing and names, its tables (formats, sizes,
// controls, error names), ranges, stream and snapshot reads in 8 and 16 bits, the ending and
// close-permitted flags, and that a read that brings no new frame is marked so.
#include "drivers/lucam_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "sdk/lumenera/lucam_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace Orvantel;
using namespace std::chrono_literals;

namespace {

// Runs f with console logging on and colour off, so the returned text holds no colour codes and
// can be searched for plain substrings. Logging goes off again before returning. The capture ends
// only after f returns, so f is expected to catch or avoid exceptions.
template <typename F>
std::string log_of(F&& f)
{
    console_log_enabled = true;
    console_colour_enabled = false;
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    console_log_enabled = false;
    return out;
}

// Turns a throw into its message so that a test can compare it with an exact string. Only
// std::runtime_error is caught; anything else travels on to the test. A normal return gives "(no
// error)", which stays distinct from an exception with an empty message.
template <typename F>
std::string error_of(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

class Lucam : public ::testing::Test {
protected:
    // Shrinks simulated time to a hundredth, which keeps waits for frames short. A test that needs
    // a read to stay blocked forces a very long exposure instead.
    void SetUp() override { Orv_Sim::set_time_scale(0.01); }
    void TearDown() override
    {
        // The loop must end first: that wakes a read still blocked in the reader thread, so the
        // wait below can return. The argument 1 also permits closing, without which close_camera
        // would leave the camera open.
        driver.end_camera_loop(1);
        if (reader.valid())
            reader.wait();
        // A failure to close must not hide the test's own result, nor keep the simulator from
        // returning to its environment settings below.
        try {
            driver.close_camera();
        } catch (const std::exception&) {
        }
        Lucam_Sim::use_environment();
    }

    // Opened at format `format` and 640 x 480, initialised.
    void open(int format = 0)
    {
        Lucam_Sim::use_models({Lucam_Sim::make_model("Infinity 2-2C", 1616, 1232, 423)});
        ASSERT_EQ(driver.scan_cameras(), 1);
        // The driver is given the address of the fixture's state, so tests can change fields such
        // as sixteen_bit_mapping or roi_x later and the driver sees them without being opened
        // again.
        driver.set_capture_state(&state);
        driver.open_camera(0);
        driver.list_pixel_formats();
        driver.list_resolutions();
        // The index refers to the list built just above: 0 is RAW 8 and 1 is RAW 16.
        driver.set_pixel_format(unsigned(format));
        driver.set_resolution(640, 480, 1);
        uint16_t w = 0, h = 0;
        driver.get_resolution(w, h);
        ASSERT_EQ(w, 640);
        if (format == 1)
            driver.prepare_16bit_buffer(&largest, &smallest, true);
        bool retry = false;
        driver.init_camera(retry);
    }
    // The simulated camera behind the driver. Tests use it to read what really reached the
    // hardware side, independently of what the driver reports, and to inject faults.
    std::shared_ptr<Orv_Sim::Camera> cam() { return Lucam_Sim::camera(0); }

    // Declared before driver, so it is destroyed after it and the pointer given to
    // set_capture_state stays valid for the driver's whole life.
    Capture_State state;
    lucam_Processor driver;
    uint16_t largest = 0, smallest = 0;
    // Holds a read running on another thread. After get() it is no longer valid, which is why
    // TearDown checks before waiting.
    std::future<std::string> reader;
};

} // namespace

TEST_F(Lucam, ListingNamesEachCameraByItsId)
{
    Lucam_Sim::use_models({});
    EXPECT_EQ(driver.scan_cameras(), 0);
    // With no cameras listed, both lookup and opening report error 1; an index past the end of a
    // list that has entries reports error 2, as checked further down.
    EXPECT_EQ(error_of([&] { driver.get_camera_entry(0); }), "Internal error in the Lumenera subsystem, error 1");
    EXPECT_EQ(error_of([&] { driver.open_camera(0); }), "Internal error in the Lumenera subsystem, error 1");

    Lucam_Sim::use_models({Lucam_Sim::make_model("A", 640, 480, 423), Lucam_Sim::make_model("B", 640, 480, 57)});
    EXPECT_EQ(driver.scan_cameras(), 2);
    // The name comes from the camera's id, not from the text given to make_model: id 423 of model
    // "A" is known by name, while 57 has none and shows as the bare number.
    EXPECT_EQ(driver.get_camera_entry(0), "LuCam: Infinity 2-2C");
    EXPECT_EQ(driver.get_camera_entry(1), "LuCam: 57");
    EXPECT_EQ(error_of([&] { driver.get_camera_entry(2); }), "Internal error in the Lumenera subsystem, error 2");

    // A negative count is logged and reported as none; the stored count stays.
    Lucam_Sim::library_faults().fail("LucamNumCameras", -1);
    const std::string log = log_of([&] { EXPECT_EQ(driver.scan_cameras(), 0); });
    EXPECT_NE(log.find("[LUM] Driver returned a negative number"), std::string::npos);
    // Index 1 is still accepted because the earlier count of 2 survives. Had the failed scan
    // stored 0, this would throw error 1.
    EXPECT_EQ(driver.get_camera_entry(1), "LuCam: 57");
    Lucam_Sim::library_faults().fail("LucamEnumCameras", LucamBusy);
    EXPECT_EQ(error_of([&] { driver.get_camera_entry(0); }), "Unable to parse camera details | LucamBusy");
}

TEST_F(Lucam, FormatsSizesControlsAndErrorNames)
{
    open();
    EXPECT_EQ(driver.get_pixel_format_count(), 2);
    EXPECT_EQ(driver.get_pixel_format_name(0), "RAW 8");
    EXPECT_EQ(driver.get_pixel_format_name(1), "RAW 16");
    ASSERT_EQ(driver.get_resolution_count(), 7);
    EXPECT_EQ(driver.get_resolution_at(2), std::make_pair(uint16_t(808), uint16_t(608)));
    EXPECT_EQ(driver.get_resolution_at(6), std::make_pair(uint16_t(1616), uint16_t(1232))) << "the camera's maximum";
    EXPECT_EQ(driver.get_bin_count(), 2);

    // One expected mapping: the common control id, the driver id that map_control_id gives for it,
    // and whether has_control accepts that driver id in 8-bit format. Id 60051 is false here but
    // becomes true once the 16-bit format is chosen. Common id 7 maps to 99999999, which is not
    // supported.
    struct Row {
        int common;
        int id;
        bool supported;
    } rows[] = {{4, 40, true},         {5, 5, true},         {6, 0, true},         {9, 2, true},
                {10, 3, true},         {11, 41, true},       {13, 42, true},       {21, 60048, true},
                {22, 60051, false},    {36, 60049, false},   {37, 60050, false},   {40, 60052, false},
                {41, 950002, true},    {45, 60045, false},   {46, 60042, true},    {47, 60046, true},
                {49, 60044, true},     {50, 60043, true},    {53, 60047, true},    {79, 950003, false},
                {7, 99999999, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.common);
        EXPECT_EQ(driver.map_control_id(Control_Id(r.common)), r.id);
        EXPECT_EQ(driver.has_control(r.id), r.supported);
    }
    EXPECT_FALSE(driver.has_control(7)) << "a property the camera lacks";
    // Ordinary properties are scaled by 1000 so that fractions fit an integer, but the size
    // property below is passed through unscaled.
    EXPECT_EQ(driver.get_control_current(40), 1000) << "gain 1.0 reported x 1000";
    EXPECT_EQ(driver.get_control_current(81), 1616) << "the maximum width as it is";

    // Known codes give a name or a phrase; an unknown one, such as 99, falls back to a text that
    // contains the number.
    for (auto [code, name] : std::initializer_list<std::pair<unsigned long, const char*>>{
             {0, "LucamNoError"}, {46, "Insufficient Light"}, {66, "Too much light"}, {80, "LucamStreamingStopped"},
             {99, "The error code was: 99"}})
        EXPECT_EQ(lucam_Processor::error_name(code), name);

    // The error name after the bar is that of the library call's failure, so this proves that
    // control 60043 goes through LucamOneShotAutoExposure.
    cam()->faults().fail("LucamOneShotAutoExposure", LucamNotRunning);
    EXPECT_EQ(error_of([&] { driver.set_control(60043, 1, ""); }), "Control error  | LucamNotRunning");
    EXPECT_NO_THROW(driver.set_control(60047, 1, ""));
    EXPECT_EQ(cam()->faults().calls("LucamOneShotAutoWhiteBalance"), 1);
    EXPECT_EQ(error_of([&] { driver.force_connection_reset(); }), "Camera offline, connection monitor not implemented");
}

TEST_F(Lucam, ControlsAndExposureReachTheCameraAndReadBack)
{
    open();
    // Values in thousandths of the library's (the exposure in microseconds), through the
    // common control ids the window uses.
    const struct {
        int common;
        int32_t value;
    } rows[] = {{4, 2500}, {5, 1800}, {6, 1200}, {9, -45000}, {10, 700}, {11, 1500}, {13, 3200}};
    // Each value makes the full round trip: the gain of 2500, for instance, is mapped to id 40,
    // set, logged, read back through the driver and then read from the camera itself, so an error
    // in scaling that cancels out in the driver would still show.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.common);
        const int32_t id = driver.map_control_id(Control_Id(r.common));
        const std::string log = log_of([&] { driver.set_control(id, r.value, ""); });
        // The expected text is built by the driver's own formatter, so this checks that the change
        // is logged, not how it is worded.
        EXPECT_NE(log.find(driver.control_change_text(id, r.value, "[LUM]", false, false)), std::string::npos) << log;
        EXPECT_EQ(driver.get_control_current(id), r.value);
        int64_t in_camera = 0;
        bool automatic = false;
        ASSERT_EQ(cam()->get_control(id, in_camera, automatic), Orv_Sim::Camera::Status::ok);
        EXPECT_EQ(in_camera, r.value);
    }

    const std::string log = log_of([&] { driver.set_exposure(50000); });
    EXPECT_NE(log.find(driver.control_change_text(0, 50000, "[LUM]", true, true)), std::string::npos) << log;
    EXPECT_EQ(log.find("fall-through"), std::string::npos) << log;
    EXPECT_EQ(cam()->exposure_us(), 50000) << "the frames take the new exposure";
    EXPECT_EQ(driver.get_control_current(20), 50000);

    // A value the camera refuses is an error, and the camera keeps its value.
    EXPECT_EQ(error_of([&] { driver.set_control(40, 9000000, ""); }), "Unable to set control value | LucamInvalidParameter");
    // Still the 2500 set by the first row of the loop above.
    EXPECT_EQ(driver.get_control_current(40), 2500);
    EXPECT_EQ(error_of([&] { driver.set_exposure(-5); }), "Unable to set control value | LucamInvalidParameter");
    EXPECT_EQ(cam()->exposure_us(), 50000);
}

TEST_F(Lucam, ACancelEndsTheStreamFrameAsACancelAndTheNextReadStreamsAgain)
{
    open(0);
    cam()->force_control(LUCAM_PROP_EXPOSURE, 100000000);   // a frame every 1000 s (scaled)
    driver.start_streaming();
    std::vector<uint8_t> frame(640 * 480, 0x11);
    reader = std::async(std::launch::async, [&] { return error_of([&] { driver.get_frame_8(frame.data()); }); });
    // Waits until the read is really inside the camera, for at least 30 s before giving up. A
    // cancel sent earlier could find no waiting read, and the test would prove nothing.
    for (int i = 0; i < 30000 && cam()->video_readers() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(cam()->video_readers(), 1);
    EXPECT_EQ(driver.cancel_exposure(0), 1);
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reader.get(), "Exposure cancelled");
    EXPECT_TRUE(state.exposure_cancelled.load());
    // A cancelled read is marked as bringing no frame, and the next check shows that the caller's
    // buffer was left untouched.
    EXPECT_TRUE(driver.take_no_new_frame());
    EXPECT_EQ(frame[100], 0x11);

    // Replaces the very long exposure, so that the following read gets its frame soon.
    driver.set_exposure(1000);
    state.exposure_cancelled = false;   // as the engine leaves it after the cancelled read
    EXPECT_EQ(error_of([&] { driver.get_frame_8(frame.data()); }), "(no error)");
    EXPECT_FALSE(driver.take_no_new_frame());
    // Nothing here called start_streaming again: the read after the cancel restarted the stream
    // itself.
    EXPECT_TRUE(driver.is_streaming());
    // The frame number is stored in the picture, so a match with the camera's last number shows a
    // fresh frame rather than old buffer contents.
    EXPECT_EQ(Orv_Sim::read_frame_number(frame.data(), cam()->format()), cam()->last_frame_number());

    driver.set_control(60048, 0, "");   // snapshots: nothing of the stream to cut short
    EXPECT_EQ(driver.cancel_exposure(0), 0);
}

TEST_F(Lucam, ExposureRangeUsesTheMaximumFoundAtInitialisation)
{
    // The steps of open() are written out here because the range must be examined before
    // init_camera has run.
    Lucam_Sim::use_models({Lucam_Sim::make_model("Infinity 2-2C", 1616, 1232, 423)});
    driver.scan_cameras();
    driver.open_camera(0);
    int64_t lo = 0, hi = 0, def = 0;
    int32_t flag = 0;
    // Before initialisation: the library's maximum, 15000 ms, in microseconds.
    ASSERT_TRUE(driver.get_exposure_range(lo, hi, def, flag));
    EXPECT_EQ(hi, 15000000);
    EXPECT_EQ(lo, 50);
    EXPECT_EQ(def, 10000);

    driver.list_pixel_formats();
    driver.list_resolutions();
    driver.set_pixel_format(0);
    driver.set_resolution(640, 480, 1);
    bool retry = false;
    std::string log = log_of([&] { driver.init_camera(retry); });
    EXPECT_NE(log.find("[LUM] Found exposure max value: 15000.000000"), std::string::npos) << log;
    EXPECT_FLOAT_EQ(driver.highest_frame_rate(), 60.0f);
    // The camera's range shrinks later (another mode); the range keeps the maximum found.
    cam()->faults().fail("LucamPropertyRange", LucamBusy);
    // The injected fault makes this call fail, and the maximum is then given as 0 rather than left
    // at its old value. The next call succeeds again without any reset.
    EXPECT_FALSE(driver.get_exposure_range(lo, hi, def, flag));
    EXPECT_EQ(hi, 0);
    log = log_of([&] { ASSERT_TRUE(driver.get_exposure_range(lo, hi, def, flag)); });
    EXPECT_EQ(hi, 15000000);
    // 1.5e+07 is the same 15000000 microseconds, as the log prints floating-point values.
    EXPECT_NE(log.find("[LUM] Control values: EXPOSURE   : 50 | 1.5e+07"), std::string::npos) << log;
}

TEST_F(Lucam, StreamFramesIn8And16Bits)
{
    open(0);
    driver.start_streaming();
    EXPECT_TRUE(driver.is_streaming());
    // The 8 extra bytes are a guard behind the 307200 bytes of the picture. The last pixel, (639,
    // 479), lies at index 307199, and the byte after it must keep 0xAB, or the driver wrote past
    // the frame.
    std::vector<uint8_t> frame(640 * 480 + 8, 0xAB);
    driver.get_frame_8(frame.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    Orv_Sim::Frame_Format f = cam()->format();
    EXPECT_EQ(f.width, 640u);
    EXPECT_EQ(Orv_Sim::read_frame_number(frame.data(), f), cam()->last_frame_number());
    EXPECT_EQ(frame[640 * 480 - 1], uint8_t(Orv_Sim::gradient_value(f, 639, 479, 0)));
    EXPECT_EQ(frame[640 * 480], 0xAB);
}

TEST_F(Lucam, SixteenBitFramesComeDownToTheTwelveBitRange)
{
    state.sixteen_bit_mapping = 0;   // samples in the sensor's 12-bit range
    open(1);
    // The same control was refused in the 8-bit format.
    EXPECT_TRUE(driver.has_control(60051));
    driver.start_streaming();
    std::vector<uint16_t> frame(640 * 480, 0);
    driver.get_frame_16(frame.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    Orv_Sim::Frame_Format f = cam()->format();
    EXPECT_EQ(f.bytes_per_sample, 2);
    EXPECT_EQ(frame[640 * 480 - 1], Orv_Sim::gradient_value(f, 639, 479, 0));
    // 4095 is 2^12 - 1, the top of the 12-bit range. The variable is reached through the pointer
    // that open() gave to prepare_16bit_buffer.
    EXPECT_EQ(largest, 4095);
    // Changed between two reads with no new initialisation, so the mapping has to be applied frame
    // by frame. Shifting by 4 takes 4095 to 65520.
    state.sixteen_bit_mapping = 1;   // the full 16-bit range
    driver.get_frame_16(frame.data());
    EXPECT_EQ(frame[640 * 480 - 1], Orv_Sim::gradient_value(f, 639, 479, 0) << 4);
}

TEST_F(Lucam, SnapshotsWorkAfterTheModeChangesFromTheStream)
{
    // Initialised for the stream, then switched to snapshots: the snapshot settings are ready.
    open(0);
    // Control 60048 chooses the mode; 0 means snapshots.
    driver.set_control(60048, 0, "");
    EXPECT_FLOAT_EQ(driver.snapshot_settings().timeout, 1000.0f);
    EXPECT_EQ(driver.snapshot_settings().format.width, 640u);
    driver.start_streaming();
    EXPECT_FALSE(driver.is_streaming()) << "the stream is started only in stream mode";
    std::vector<uint8_t> frame(640 * 480, 0);
    driver.get_frame_8(frame.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    // One read takes exactly one snapshot, so the picture did not come from a stream.
    EXPECT_EQ(cam()->faults().calls("LucamTakeSnapshot"), 1);
    EXPECT_EQ(Orv_Sim::read_frame_number(frame.data(), cam()->format()), cam()->last_frame_number());

    cam()->faults().fail("LucamTakeSnapshot", 46);
    EXPECT_EQ(error_of([&] { driver.get_frame_8(frame.data()); }), "Exposure error | Insufficient Light");
    // A failed snapshot throws and also marks the read as having no new frame, so a caller can
    // tell the buffer is not fresh.
    EXPECT_TRUE(driver.take_no_new_frame());
}

TEST_F(Lucam, EndingTheLoopWakesAWaitingReadAndClosingNeedsPermission)
{
    open(0);
    cam()->force_control(LUCAM_PROP_EXPOSURE, 100000000);   // a frame every 1000 s (scaled)
    driver.start_streaming();
    std::vector<uint8_t> frame(640 * 480, 0x11);
    // error_of is not used here because it lets exceptions other than std::runtime_error through;
    // this lambda turns any std::exception into text, and an empty string means the read returned
    // normally.
    reader = std::async(std::launch::async, [&]() -> std::string {
        try {
            driver.get_frame_8(frame.data());
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    });
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    // While the loop runs, closing is refused with a log line instead of an exception, and the
    // waiting read goes on undisturbed.
    EXPECT_NE(log_of([&] { driver.close_camera(); }).find("not currently open or is not going to be closed"),
              std::string::npos)
        << "close before the loop ended";
    // 0 ends the loop without permitting the camera to close; 1, used further down, grants that
    // permission. Unlike cancel_exposure, which makes the read throw, this lets it return quietly,
    // with only the no-new-frame mark to tell the caller.
    driver.end_camera_loop(0);
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reader.get(), "") << "the end of the loop, not a failed exposure";
    EXPECT_TRUE(driver.take_no_new_frame());
    EXPECT_EQ(frame[100], 0x11);
    EXPECT_TRUE(driver.is_ending());
    EXPECT_FALSE(driver.is_streaming());

    EXPECT_EQ(driver.cancel_exposure(1), 0) << "nothing to cancel: the camera streams";
    driver.close_camera();
    EXPECT_TRUE(driver.camera_is_open()) << "paused, not permitted to close";
    driver.end_camera_loop(1);
    driver.close_camera();
    EXPECT_FALSE(driver.camera_is_open());
    EXPECT_FALSE(cam()->is_open());
}

TEST_F(Lucam, RegionOfInterestMovesTheStreamToEvenOffsets)
{
    open(0);
    driver.start_streaming();
    state.roi_x = 13;
    state.roi_y = 20;
    driver.set_roi(Roi_Position{13, 20});
    int x = 0, y = 0;
    cam()->get_start(x, y);
    // The odd 13 is moved up to 14, while 20 is already even and stays.
    EXPECT_EQ(x, 14);
    EXPECT_EQ(y, 20);
    EXPECT_TRUE(driver.is_streaming());
    // An origin of 1500 plus the width of 640 reaches 2140, beyond the sensor's 1616 columns.
    state.roi_x = 1500;   // past the sensor
    EXPECT_EQ(error_of([&] { driver.set_roi(Roi_Position{1500, 20}); }),
              "Unable to set the format information | LucamFailedToSetStartPosition");
    EXPECT_TRUE(driver.is_streaming()) << "the stream runs on at the old origin";
}

TEST_F(Lucam, ClosingWaitsForTheEndOfTheLoopFromTheGuiThread)
{
    // The GUI thread ends the loop, stopping the stream, while the capture thread closes the
    // camera: the close must not take the handle away under the stop, held here until released.
    open(0);
    driver.start_streaming();
    cam()->faults().hang("LucamStreamVideoControl", 60s);
    std::future<std::string> ender =
        std::async(std::launch::async, [&] { return error_of([&] { driver.end_camera_loop(1); }); });
    // Once the second call is counted, the ending thread is inside the stop, so the close started
    // next is sure to overlap it.
    while (cam()->faults().calls("LucamStreamVideoControl") < 2)   // the start, then the stop
        std::this_thread::yield();
    auto closer = std::async(std::launch::async, [&] { return error_of([&] { driver.close_camera(); }); });
    // A close that does not wait is over at once; one that waits never is while the stop hangs.
    EXPECT_EQ(closer.wait_for(300ms), std::future_status::timeout) << "the camera closed under the stop";
    // The checks around this are EXPECTs, so a failure still reaches this release. Otherwise
    // leaving the test would block, since futures from std::async wait for their thread when
    // destroyed.
    cam()->faults().release_hangs();
    EXPECT_EQ(ender.get(), "(no error)");
    EXPECT_EQ(closer.get(), "(no error)");
    EXPECT_FALSE(driver.is_streaming());
    EXPECT_EQ(error_of([&] { driver.end_camera_loop(1); }), "(no error)") << "a later stop finds nothing streaming";
}
