// The SVBONY camera driver on the library stand-in: its tables, discovery and opening, the
// special models, binned sizes, controls and their scaling, error texts, video and
// soft-trigger reads in one-second waits, the long-exposure watchdog, cancelling, pausing,
// ending the loop and closing, and that a read without a new frame never passes as one.
#include "drivers/svb_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/lookup_tables.h"
#include "app/orv_ids.h"
#include "sdk/svbony/svb_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace Orvantel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Returns what f writes to standard output with the console log switched on. Colour is off so that
// plain text searches match. An exception leaving f would skip the end of the capture, so calls
// expected to throw are wrapped in error_of inside f. GoogleTest allows one capture of standard
// output at a time, so calls must not be nested. The log is left off afterwards, whatever it was
// before.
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

// Catches std::runtime_error and nothing else; the int the watchdog test expects would pass
// straight through. The text for the quiet case makes a missing exception show up as a plain
// mismatch in the comparison.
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

int64_t library_value(int camera_id, int control)
{
    int64_t v = 0;
    bool a = false;
    Svb_Sim::camera(camera_id)->get_control(control, v, a);
    return v;
}

// Lets a test give the driver a format code no table lists.
class Test_Svb : public svb_Processor {
public:
    void force_format_code(int32_t code) { format_code = code; }
};

class Svb : public ::testing::Test {
protected:
    void SetUp() override { Orv_Sim::set_time_scale(0.001); }
    void TearDown() override
    {
        // Some tests never open a camera and others leave it in a failed state, so an exception
        // from the clean-up is swallowed and the resets below still run.
        try {
            driver->end_camera_loop(1);
            driver->close_camera();
        } catch (const std::exception&) {
        }
        // Destroyed here and not with the fixture's members: peak and floor, whose addresses start
        // hands to the driver, are declared after it and would go first. It also has to be gone
        // before the models are replaced.
        driver.reset();
        Svb_Sim::use_environment();
        Orv_Sim::set_time_scale(1.0);
    }
    // format_index counts in the model's own format list: 1 is RAW 8 where the list is RGB24, RAW
    // 8, RAW 16, MONO8, but MONO16 where it is MONO8, MONO16. The bytes per pixel later passed to
    // start have to agree with it.
    void open(std::vector<Orv_Sim::Sensor_Model> models, unsigned format_index = 1, uint16_t w = 640,
              uint16_t h = 480)
    {
        Svb_Sim::use_models(std::move(models));
        driver->set_capture_state(&state);
        ASSERT_GT(driver->scan_cameras(), 0);
        driver->open_camera(0);
        driver->list_pixel_formats();
        driver->list_resolutions();
        driver->set_pixel_format(format_index);
        driver->set_resolution(w, h, 1);
        sim = Svb_Sim::camera(driver->sdk_camera_id());
    }
    // Follows the order a capture needs: buffer size, 16-bit buffer, camera set-up, then
    // streaming. Pass 1 for RAW 8 and 2 for RAW 16. The test's own buffer is sized from the
    // driver's and filled with 0xEE, so one that was never written does not look like a black
    // image.
    void start(int bytes_per_pixel)
    {
        driver->set_buffer_size(bytes_per_pixel);
        driver->prepare_16bit_buffer(&peak, &floor, true);
        bool retry = false;
        driver->init_camera(retry);
        driver->start_streaming();
        frame.assign(size_t(driver->get_buffer_size()) + 16, 0xEE);
    }
    // True only when the read brought a new frame. The driver is asked right after the read
    // because the answer belongs to the latest one: a read during a pause gives false, and the
    // next one after resuming gives true.
    bool read8()
    {
        driver->get_frame_8(frame.data());
        return !driver->take_no_new_frame();
    }
    uint32_t frame_number() const { return Orv_Sim::read_frame_number(frame.data(), sim->format()); }

    Capture_State state;
    std::unique_ptr<Test_Svb> driver = std::make_unique<Test_Svb>();
    std::shared_ptr<Orv_Sim::Camera> sim;
    std::vector<uint8_t> frame;
    uint16_t peak = 0, floor = 0;
};

} // namespace

TEST(SvbTables, ControlMapAndErrorTexts)
{
    svb_Processor d;
    // Each pair is a common control type and the driver's code for it. 99999999 marks a type this
    // camera has no counterpart for; the controls test below shows that such a code has no range,
    // reads as -9999 and never reaches the library.
    const std::pair<int, int> map[] = {
        {2, 8},          {4, 0},         {5, 2},          {7, 9},          {8, 10},         {10, 11},
        {11, 4},         {12, 5},        {13, 6},         {15, 13},        {24, 14},        {25, 15},
        {26, 17},        {29, 16},       {81, 18},        {82, 19},        {21, 20200409},  {22, 20200407},
        {27, 20200411},  {36, 20200405}, {37, 20200406},  {40, 20200410},  {41, 950002},    {45, 20200402},
        {46, 20200401},  {47, 20200403}, {53, 20200404},  {57, 20200408},  {79, 950003},    {1, 99999999},
        {3, 99999999},   {6, 99999999},  {9, 99999999},   {14, 99999999},  {28, 99999999},  {77, 99999999}};
    for (const auto& [common, code] : map)
        EXPECT_EQ(d.map_control_id(Control_Id(common)), code) << "common type " << common;
    EXPECT_TRUE(d.is_native_control(Control_Id(47)));
    EXPECT_FALSE(d.is_native_control(Control_Id(45)));
    EXPECT_EQ(d.get_exposure_units_per_ms(), 1000);
    EXPECT_EQ(d.get_bayer_pattern(), Ids::bayer_grbg);

    // The undefined codes cover the gap between the named codes 17 and 20, the first value past
    // the end and a negative one, so a lookup by plain index would be caught out.
    const std::pair<int, const char*> texts[] = {{0, "SVB_SUCCESS"},
                                                 {5, "SVB_ERROR_CAMERA_REMOVED"},
                                                 {11, "SVB_ERROR_TIMEOUT"},
                                                 {17, "SVB_ERROR_INVALID_MODE"},
                                                 {18, "Undefined Error"},
                                                 {19, "Undefined Error"},
                                                 {20, "SVB_ERROR_END"},
                                                 {21, "Undefined Error"},
                                                 {-1, "Undefined Error"}};
    for (const auto& [code, text] : texts)
        EXPECT_EQ(svb_Processor::error_text(code), text) << code;
}

TEST_F(Svb, DiscoveryAndOpening)
{
    Svb_Sim::use_models({});
    EXPECT_EQ(driver->scan_cameras(), 0);
    std::string error;
    // error_of sits inside log_of so that the exception is caught before it can skip the end of
    // the output capture.
    const std::string log = log_of([&] { error = error_of([&] { driver->get_camera_entry(0); }); });
    EXPECT_EQ(error, "No SVB cameras found");
    EXPECT_NE(log.find("SVB: No SVB cameras found"), std::string::npos) << log;
    EXPECT_EQ(error_of([&] { driver->open_camera(0); }), "No SVB cameras found");

    Svb_Sim::use_models({Svb_Sim::stock_model(0), Svb_Sim::stock_model(1)});
    ASSERT_EQ(driver->scan_cameras(), 2);
    // With two cameras the valid indexes are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(error_of([&] { driver->open_camera(2); }), "Internal error in the SVB subsystem");
    EXPECT_EQ(driver->get_camera_entry(1), "SVBONY SV605MC");
    // One scripted failure affects one call. The failed open must leave the driver closed, which
    // is what lets the same call succeed two lines further on.
    Svb_Sim::camera(2)->faults().fail("SVBOpenCamera", svb_camera_removed);
    EXPECT_EQ(error_of([&] { driver->open_camera(1); }), "Unable to open the camera : SVB_ERROR_CAMERA_REMOVED");
    EXPECT_FALSE(driver->camera_is_open());
    driver->open_camera(1);
    EXPECT_EQ(driver->sdk_camera_id(), 2) << "the camera ID of the info record, not the index";
    EXPECT_TRUE(Svb_Sim::camera(2)->is_open());
    // Opening a second camera is refused with a log line and no exception. The driver keeps the
    // camera it has, so the name is still the second one's and the first is never opened.
    const std::string again = log_of([&] { driver->open_camera(0); });
    EXPECT_NE(again.find("[SVB] Camera is already open"), std::string::npos);
    EXPECT_EQ(driver->get_camera_name(), "SVBONY SV605MC");
    EXPECT_FALSE(Svb_Sim::camera(1)->is_open());
}

TEST_F(Svb, SpecialModelsFormatsAndDepths)
{
    struct Case {
        Orv_Sim::Sensor_Model model;
        std::vector<std::string> formats;
        int adc;
        bool cooler_controls, trigger;
    };
    // This name is the beginning of "SVBONY SV605MC", which gets 14 bits, cooler and trigger. The
    // shorter one must not be taken for it and keeps the plain 12 bits.
    auto short_name = Svb_Sim::make_model("SVBONY SV60", 640, 480, {.colour = false});
    // Cooling and triggering are separate properties: the SV405CC row has the cooler controls but
    // no trigger.
    Case cases[] = {
        {Svb_Sim::stock_model(0), {"RGB24 (8-bit)", "RAW 8", "RAW 16", "MONO8"}, 12, false, false},
        {Svb_Sim::stock_model(1), {"RGB24 (8-bit)", "RAW 8", "RAW 16", "MONO8"}, 14, true, true},
        {Svb_Sim::stock_model(2), {"MONO8", "MONO16"}, 12, false, false},
        {Svb_Sim::make_model("SVBONY SV405CC", 4144, 2822, {.colour = true, .cooled = true}),
         {"RGB24 (8-bit)", "RAW 8", "RAW 16", "MONO8"}, 14, true, false},
        {short_name, {"MONO8", "MONO16"}, 12, false, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.model.name);
        // A new driver for each model, so no format list or control left from the model before can
        // make a case pass.
        driver = std::make_unique<Test_Svb>();
        Svb_Sim::use_models({c.model});
        driver->scan_cameras();
        driver->open_camera(0);
        driver->list_pixel_formats();
        std::vector<std::string> formats;
        for (unsigned i = 0; i < driver->get_pixel_format_count(); ++i)
            formats.push_back(driver->get_pixel_format_name(i));
        EXPECT_EQ(formats, c.formats);
        // Index 1 is RAW 8 in the four-entry lists and MONO16 in the two-entry ones, which is why
        // a 16-bit format is expected of the mono models alone. The converter depth is the
        // sensor's and does not follow the format: it is still 12 or 14 when the frames have 8
        // bits.
        driver->set_pixel_format(1);
        bool sixteen = false;
        int32_t adc = 0;
        driver->get_format_depth(sixteen, adc);
        EXPECT_EQ(adc, c.adc);
        EXPECT_EQ(sixteen, c.model.colour ? false : true);
        EXPECT_EQ(driver->has_control(15), c.cooler_controls);
        EXPECT_EQ(driver->has_control(17), c.cooler_controls);
        EXPECT_EQ(driver->has_control(20200409), c.trigger);
        EXPECT_EQ(driver->get_colour_layout(), c.model.colour ? Ids::layout_raw_bayer : Ids::layout_mono);
        EXPECT_EQ(driver->needs_debayer(), c.model.colour);
        double x = 0, y = 0;
        driver->get_pixel_size(x, y);
        EXPECT_FLOAT_EQ(float(x), float(c.model.pixel_um));
    }
}

TEST_F(Svb, BinnedSizesAndRoi)
{
    // The binned width is rounded down to a multiple of 8 and the height to a multiple of 2. At
    // bin 3, 1000 / 3 = 333 becomes 328 and 501 / 3 = 167 becomes 166; at bin 4, 250 becomes 248
    // and 125 becomes 124.
    const struct {
        uint16_t w, h, bin, bw, bh;
    } sizes[] = {{1000, 501, 3, 328, 166}, {1000, 501, 2, 496, 250}, {1000, 501, 4, 248, 124}};   // the library's
                                                                                                  // 8 x 2 steps
    for (const auto& s : sizes) {
        // get_binned_size overwrites the width and height it is given and also returns the height,
        // so it works on copies of the table's values. It needs no open camera.
        uint16_t w = s.w, h = s.h;
        EXPECT_EQ(driver->get_binned_size(w, h, s.bin), s.bh);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(s.bw, s.bh)) << "bin " << s.bin;
    }
    open({Svb_Sim::stock_model(0)});
    driver->set_resolution(1280, 960, 2);
    start(1);
    EXPECT_EQ(sim->bin(), 2);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(driver->get_roi_position(x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(320, 240));
    driver->set_roi({100, 50});
    int sx = 0, sy = 0;
    sim->get_start(sx, sy);
    EXPECT_EQ(std::make_pair(sx, sy), std::make_pair(100, 50));
    EXPECT_EQ(sim->bin(), 2) << "a ROI move keeps the binning";
    EXPECT_EQ(error_of([&] { driver->set_roi({400, 0}); }), "Unable to set the camera format : SVB_ERROR_OUTOF_BOUNDARY");
}

TEST_F(Svb, ControlsScalingAndErrors)
{
    open({Svb_Sim::stock_model(1)});
    const int id = driver->sdk_camera_id();
    std::string log = log_of([&] { driver->set_control(15, 5, ""); });
    EXPECT_EQ(library_value(id, 15), 50) << "target temperature in tenths";
    EXPECT_NE(log.find("[SVB] Camera accepted change: ControlID = 15 Value = 50"), std::string::npos) << log;
    // Counting starts afresh here, because the accepted change above has already called the
    // library's setter.
    sim->faults().reset_counts();
    // None of these three may reach the library, and none of them throws: the driver drops them
    // quietly.
    driver->set_control(17, 40, "");
    driver->set_control(99999999, 40, "");
    driver->set_control(2021072801, 1, "");
    EXPECT_EQ(sim->faults().calls("SVBSetControlValue"), 0);
    int32_t lo = 0, hi = 0, def = 0, flag = 0;
    // The range comes back in whole degrees, although the value is written to the library in
    // tenths, so a caller can use the limits directly with set_control.
    ASSERT_TRUE(driver->get_control_range(15, lo, hi, def, flag));
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(-30, 30, 0));
    ASSERT_TRUE(driver->get_control_range(4, lo, hi, def, flag));
    EXPECT_EQ(def, 41);
    ASSERT_TRUE(driver->get_control_range(5, lo, hi, def, flag));
    EXPECT_EQ(def, 25);
    // The outputs are filled in even though the call returns false, so a caller that ignores the
    // result gets 99999999 and not its old values.
    EXPECT_FALSE(driver->get_control_range(99999999, lo, hi, def, flag));
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(99999999, 99999999, 99999999));
    int64_t elo = 0, ehi = 0, edef = 0;
    log = log_of([&] { ASSERT_TRUE(driver->get_exposure_range(elo, ehi, edef, flag)); });
    EXPECT_NE(log.find("[SVB] Got range for Exposure: Min = 29"), std::string::npos) << log;

    // The library counts in tenths of a degree. The whole-number reading of -105 drops the
    // fraction towards zero and gives -10, not -11, while the sensor temperature keeps it as
    // -10.5.
    sim->force_control(16, -105);
    EXPECT_EQ(driver->get_control_current(16), -10);
    EXPECT_DOUBLE_EQ(driver->get_sensor_temperature(), -10.5);
    // 20200411 follows control 14: it reads 0 before that control is set to 1, and 1 after.
    EXPECT_EQ(driver->get_control_current(20200411), 0);
    driver->set_control(14, 1, "");
    EXPECT_EQ(driver->get_control_current(20200411), 1);
    EXPECT_EQ(driver->get_control_current(20200409), 1);
    EXPECT_EQ(driver->get_control_current(99999999), -9999);
    // Whether this control exists depends on the exposure in the shared state. At 1000 units to
    // the millisecond the limit is 3.001 s, inclusive: one microsecond less and the control is
    // gone.
    state.exposure = 3001000;
    EXPECT_TRUE(driver->has_control(950003));
    state.exposure = 3000999;
    EXPECT_FALSE(driver->has_control(950003));

    sim->faults().fail("SVBSetControlValue", svb_invalid_control);
    EXPECT_EQ(error_of([&] { driver->set_control(0, 5, ""); }),
              "Unable to set  Control: 0 Value 5 : SVB_ERROR_INVALID_CONTROL_TYPE");
    sim->faults().fail("SVBGetControlValue", svb_camera_removed);
    EXPECT_EQ(error_of([&] { driver->get_control_current(0); }),
              "Unable to get a control value from the camera : SVB_ERROR_CAMERA_REMOVED");

    // An exposure the library's 32 bits cannot hold is refused, not wrapped round.
    driver->set_exposure(20000);
    // Three hours are 10800000000 microseconds, or 10800000 ms, while a signed 32-bit value ends
    // at 2147483647 microseconds, about 2147 s. The int64_t cast keeps the product itself from
    // overflowing int. The check after it shows that the refusal left the earlier 20000 in place.
    EXPECT_EQ(error_of([&] { driver->set_exposure(int64_t(3) * 3600 * 1000000); }),
              "Unable to set an exposure of 10800000 ms, the camera takes exposures of up to 2147 seconds");
    EXPECT_EQ(library_value(id, 1), 20000);
}

TEST_F(Svb, UnknownFormatFailsBeforeAnyLibraryCall)
{
    open({Svb_Sim::stock_model(0)});
    // The code is forced after open, which has already chosen a valid format, and the call counts
    // are cleared after that, so zero calls proves that init_camera rejects the code before it
    // touches the library.
    driver->force_format_code(50005);
    sim->faults().reset_counts();
    bool retry = false;
    EXPECT_EQ(error_of([&] { driver->init_camera(retry); }), "Unable to set camera format, unknown colour space mode");
    EXPECT_EQ(sim->faults().calls("SVBSetROIFormat"), 0);
}

TEST_F(Svb, AFrameOfTwoAndAHalfSecondsTakesThreeWaits)
{
    // The library's two time-outs of one second each are scripted: how many real waits a
    // frame of the stand-in takes depends on when the read began within its period.
    open({Svb_Sim::stock_model(0)});
    start(1);
    ASSERT_TRUE(read8());   // the first frame after the stream started
    sim->faults().reset_counts();
    // Two scripted time-outs and the read that then delivers make the three calls checked below;
    // the caller of get_frame_8 sees one ordinary frame.
    sim->faults().fail("SVBGetVideoData", svb_timeout, 2);
    std::string log = log_of([&] { ASSERT_TRUE(read8()); });
    EXPECT_EQ(sim->faults().calls("SVBGetVideoData"), 3);
    EXPECT_EQ(log.find("TIMEOUT"), std::string::npos) << "time-outs are waited again quietly: " << log;
}

TEST_F(Svb, WatchdogEndsALongExposureThatNeverArrives)
{
    // The watchdog's clock runs a second per poll step: 40 s pass in about 40 ms. From 44 s on
    // it waits for the read to return before each step (10 s at most), so a read that is slow
    // to see the expired watchdog on a loaded machine does not carry the clock past the bound.
    std::atomic<int64_t> fake_ms{0};
    std::mutex read_lock;
    std::condition_variable read_changed;
    bool read_returned = false;
    const auto base = Clock::now();
    // Replaces both the watchdog's clock and its pause between polls, so no real seconds have to
    // pass. The functions are set before the stream and the long exposure start, and they use this
    // test's locals by reference.
    driver->set_watchdog_clock([&] { return base + std::chrono::milliseconds(fake_ms.load()); },
                               [&](int) {
                                   if (fake_ms.load() < 44000) {
                                       std::this_thread::sleep_for(1ms);
                                   } else {
                                       std::unique_lock<std::mutex> hold(read_lock);
                                       // The predicate makes the wait return at once if the read
                                       // came back before the watchdog got here, so a notification
                                       // that was already sent is not missed.
                                       read_changed.wait_for(hold, 10s, [&] { return read_returned; });
                                   }
                                   fake_ms += 1000;
                               });
    open({Svb_Sim::stock_model(0)});
    // The exposure is 10 s in microseconds. With the 30 s of grace the watchdog expires at 40000
    // on the fake clock, which is the lower bound checked below.
    state.exposure = 10000000;
    start(1);
    driver->set_exposure(10000000);
    driver->set_long_exposure_mode(1);
    // The count of -1 makes every read time out until the faults are cleared, so nothing but the
    // watchdog can end get_frame_8.
    sim->faults().fail("SVBGetVideoData", svb_timeout, -1);
    int thrown = 0;
    // The watchdog's ending is reported by throwing an int, which error_of does not catch, so the
    // test has its own handler.
    try {
        driver->get_frame_8(frame.data());
    } catch (int code) {
        thrown = code;
    }
    // The time is taken before read_returned is set: from then on the fake clock runs again, and
    // the upper bound could be missed although the read ended in time.
    const int64_t ended_at = fake_ms.load();
    {
        std::lock_guard<std::mutex> hold(read_lock);
        read_returned = true;
    }
    read_changed.notify_all();
    EXPECT_EQ(thrown, -2);
    EXPECT_GE(ended_at, 40000) << "not before 10 s of exposure and 30 s of grace";
    EXPECT_LT(ended_at, 45000);
    EXPECT_TRUE(driver->take_no_new_frame());
    EXPECT_TRUE(driver->watchdog_running());
    sim->faults().clear();
    // The watchdog uses the clock, mutex and condition variable declared in this test, so it has
    // to be stopped before they go out of scope; TearDown would be too late.
    driver->end_camera_loop(0);
    EXPECT_FALSE(driver->watchdog_running()) << "the loop end stops the watchdog";
}

TEST_F(Svb, CancelPauseAndFailedReads)
{
    open({Svb_Sim::stock_model(0)});
    start(1);
    ASSERT_TRUE(read8());
    // Short exposures have nothing to cancel.
    std::string log = log_of([&] { EXPECT_EQ(driver->cancel_exposure(1), 0); });
    EXPECT_EQ(log, "");

    // A pause blocks reads; resuming brings frames back at once.
    driver->pause_stream(0);
    // A read during a pause returns instead of waiting for the stream to resume, and reports no
    // new frame, so a capture loop can carry on and notice a stop.
    log = log_of([&] { EXPECT_FALSE(read8()); });
    EXPECT_NE(log.find("[SVB] Blocking exposure"), std::string::npos);
    driver->pause_stream(1);
    EXPECT_FALSE(driver->reads_not_ready());
    ASSERT_TRUE(read8());

    // A long exposure resumes after a pause at its own length, and its next frame counts.
    state.exposure = 30000000;
    driver->set_exposure(30000000);
    driver->set_long_exposure_mode(1);
    driver->pause_stream(0);
    driver->pause_stream(1);
    EXPECT_EQ(sim->exposure_us(), 30000000);
    EXPECT_FALSE(state.exposure_cancelled.load());
    ASSERT_TRUE(read8());

    // A long exposure cancelled during its read ends without a frame, within a library wait.
    // (The stream's clock restarts with the slow frame, so no frame can come meanwhile.)
    sim->set_extra_frame_time(30s);
    sim->set_format(sim->format(), sim->bin());
    // The read blocks until a frame or a cancel arrives, so it runs on another thread while this
    // one cancels it.
    auto reader = std::async(std::launch::async, [&] { return read8(); });
    // Waits until the reader is inside the library's call; a cancel sent earlier would not test
    // interrupting a read under way. The number of polls is limited so that a reader which never
    // starts cannot hang the loop.
    for (int i = 0; i < 30000 && sim->video_readers() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(driver->cancel_exposure(1), 1);
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(reader.get());
    EXPECT_TRUE(state.exposure_cancelled.load());
    EXPECT_EQ(sim->exposure_us(), 1000) << "left at 1 ms until the exposure is applied again";
    EXPECT_TRUE(driver->reads_not_ready());
    // The cancel left the camera at 1 ms, so the full 30 s has to be applied again before reads
    // can go on.
    driver->reapply_exposure();
    EXPECT_EQ(sim->exposure_us(), 30000000);
    sim->set_extra_frame_time(0us);

    // A read the library fails is an error and never a frame.
    driver->set_long_exposure_mode(0);
    sim->faults().fail("SVBGetVideoData", svb_camera_removed);
    // The failure shows in two ways, an exception and the no-new-frame flag, so a caller that
    // catches the exception still cannot take the old buffer for a frame.
    EXPECT_EQ(error_of([&] { driver->get_frame_8(frame.data()); }), "Exposure Error : SVB_ERROR_CAMERA_REMOVED");
    EXPECT_TRUE(driver->take_no_new_frame());
}

TEST_F(Svb, SoftTriggerModeTriggersEveryFrame)
{
    open({Svb_Sim::stock_model(1)});
    // Setting this control to 0 leaves video mode. It has to happen before start, where the driver
    // announces trigger mode in its log.
    driver->set_control(20200409, 0, "");
    EXPECT_FALSE(driver->in_video_mode());
    std::string log = log_of([&] { start(1); });
    EXPECT_NE(log.find("[SVB] Will operate in trigger mode"), std::string::npos);
    // Cleared after the stream has started, so the two triggers counted below belong to the two
    // reads.
    sim->faults().reset_counts();
    ASSERT_TRUE(read8());
    const uint32_t first = frame_number();
    ASSERT_TRUE(read8());
    // Consecutive numbers, two triggers and none pending together show one trigger per read, with
    // no frame skipped and none left over for the next read.
    EXPECT_EQ(frame_number(), first + 1);
    EXPECT_EQ(sim->faults().calls("SVBSendSoftTrigger"), 2);
    EXPECT_EQ(Svb_Sim::pending_triggers(driver->sdk_camera_id()), 0);
}

TEST_F(Svb, SoftwareControlsOnlyOnNewFrames)
{
    Lookup_Table_Storage tables;
    open({Svb_Sim::stock_model(0)}, 1);
    driver->set_lookup_tables(&tables.tables());
    start(1);
    // Only the gain is meant to show: the expected pixel is just twice the raw one, so gamma curve
    // 9 and rows 256 have to be the settings that change nothing.
    state.sw_controls_in_data = true;
    state.software_gain = 2.0f;
    state.sw_gamma_curve = 9;
    state.sw_contrast_row = 256;
    state.sw_brightness_row = 256;
    ASSERT_TRUE(read8());
    const size_t at = 240 * 640 + 40;
    const int raw = int(Orv_Sim::gradient_value(sim->format(), 40, 240, 0));
    // The gain clips at the top of the 8-bit range: a raw 50 becomes 100, and a raw 200 becomes
    // 255. Adjusting the same buffer a second time would turn that 100 into 200, which the check
    // after the pause would notice.
    EXPECT_EQ(int(frame[at]), std::min(255, raw * 2));
    driver->pause_stream(0);
    EXPECT_FALSE(read8());
    EXPECT_EQ(int(frame[at]), std::min(255, raw * 2)) << "a blocked read does not adjust the old frame again";
}

TEST_F(Svb, FormatChangeMidStreamKeepsTheCameraOpen)
{
    open({Svb_Sim::stock_model(0)});
    start(1);
    ASSERT_TRUE(read8());
    // Ending the loop with 0 tells the driver that a new stream will follow, so the close_camera
    // below leaves the camera open; the 1 used at the end of the test makes it really close.
    driver->end_camera_loop(0);
    std::string log = log_of([&] { driver->close_camera(); });
    EXPECT_NE(log.find("[SVB] Camera is not going to be closed"), std::string::npos);
    EXPECT_TRUE(sim->is_open());
    driver->set_pixel_format(2);   // RAW 16
    driver->set_resolution(800, 600, 1);
    // The buffers are set up again for two bytes per pixel, because those of the first stream were
    // sized for 640 x 480 at one byte and the new frame takes 800 x 600 x 2 = 960000 bytes.
    start(2);
    std::vector<uint16_t> out(800 * 600);
    driver->get_frame_16(out.data());
    EXPECT_FALSE(driver->take_no_new_frame());
    driver->end_camera_loop(1);
    driver->close_camera();
    EXPECT_FALSE(driver->camera_is_open());
    EXPECT_FALSE(sim->is_open());

    // A reset after a hung loop finds the camera on the bus, or says it is gone.
    driver->force_connection_reset();
    // An empty model list plays a camera that has left the bus; the reset just before it, with the
    // camera still listed, had to pass without an exception.
    Svb_Sim::use_models({});
    EXPECT_EQ(error_of([&] { driver->force_connection_reset(); }), "No SVB cameras found on the USB bus");
}
