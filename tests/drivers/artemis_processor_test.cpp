// The Atik driver on the Artemis stand-in: discovery, opening and the sensor type, the
// control map, cooler, shutter and preview, and the exposure flags (blocked, forced,
// cancelled) with the time-out at exposure + 10 s on an injected clock. A read that brings no
// new frame is always marked so for the engine.
#include "drivers/artemis_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "sdk/atik/atik_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace Orvantel;
using namespace std::chrono_literals;

namespace {

// Runs f with the console log on and returns what it printed. Colour is switched off first so that
// the searched text is not split by colour codes. f must not throw, because the capture ends and
// the log goes off only after a normal return. GoogleTest allows one stdout capture at a time, so
// calls must not be nested.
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

// Turns the expected failure into its text so that a test can compare it in one line. Only
// std::runtime_error is caught; a std::out_of_range or a thrown int passes through and fails the
// test. When f returns normally, "(no error)" makes the mismatch readable.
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

// The driver with its frame size settable, as the engine's choice of resolution sets it.
class Atik_Driver : public artemis_Processor {
public:
    // Writes the inherited width and height directly, without any check against the camera. One
    // test uses that to ask for 32 x 24 while the library delivers 64 x 48.
    void choose_size(uint16_t w, uint16_t h)
    {
        width = w;
        height = h;
    }
};

// The first flag says whether the sensor is colour. The other three, all true here and all false
// in small_colour, decide whether the cooler, shutter and preview controls exist.
Orv_Sim::Sensor_Model cooled_mono() { return Atik_Sim::make_model("Atik 414EX", 64, 48, false, true, true, true); }
Orv_Sim::Sensor_Model small_colour(const char* name) { return Atik_Sim::make_model(name, 64, 48, true, false, false, false); }

class Atik : public ::testing::Test {
protected:
    // At scale 1.0 a simulated exposure takes its real length, which the tests that measure time
    // or act in the middle of an exposure depend on.
    void SetUp() override { Orv_Sim::set_time_scale(1.0); }
    void TearDown() override
    {
        // The order matters when an assertion has left a read running: ending the loop lets that
        // read return, waiting for it keeps the buffer in use by one thread, and only then is the
        // camera closed. After reader.get() the future has no state and must not be waited on,
        // hence the valid() test.
        driver.end_camera_loop(1);
        if (reader.valid())
            reader.wait();
        // An exception here is swallowed so that use_environment still runs and the next test does
        // not inherit this test's models.
        try {
            driver.close_camera();
        } catch (const std::exception&) {
        }
        Atik_Sim::use_environment();
    }

    // Brings the driver to the point where a read can start. The models must be in place before
    // the scan that counts them. A failed ASSERT_GE leaves this function only, and the calling
    // test goes on.
    void open(std::vector<Orv_Sim::Sensor_Model> models, int mode = 0)
    {
        Atik_Sim::use_models(std::move(models));
        ASSERT_GE(driver.scan_cameras(), 1);
        driver.set_capture_state(&state);
        // The colour mode has to be set before open_camera, since opening is where the sensor type
        // is settled and logged.
        driver.set_colour_mode(mode);
        driver.open_camera(0);
        driver.list_pixel_formats();
        driver.list_resolutions();
        driver.set_pixel_format(0);
        uint16_t w = 0, h = 0;
        driver.get_binned_max_resolution(w, h);
        driver.choose_size(w, h);
        // The frame is followed by 16 guard samples. For 64 x 48 the frame is 3072 samples and the
        // buffer 3088, so a 0xBEEF still at index 3072 shows that nothing ran past the end.
        buffer.assign(size_t(w) * h + 16, 0xBEEF);
    }
    std::shared_ptr<Orv_Sim::Camera> cam() { return Atik_Sim::camera(0); }

    // Starts a read of one frame on another thread; the result is the error text or "".
    void start_read()
    {
        // std::launch::async is needed: a deferred task would not start until the test asked for
        // its result, and the test has to act while the read is running.
        reader = std::async(std::launch::async, [this]() -> std::string {
            try {
                driver.get_frame_16(buffer.data());
            } catch (const std::exception& e) {
                return e.what();
            } catch (int code) {
                // The time-out is thrown as a plain int, which the std::exception handler does not
                // catch. A thrown -2 is returned as "int -2".
                return "int " + std::to_string(code);
            }
            return "";
        });
    }
    void wait_until_exposing()
    {
        // Gives up after 30000 sleeps of at least 1 ms, about 30 s, without reporting it; the
        // assertions that follow then fail. Tests call this before cancelling or closing, because
        // a cancel that comes too early finds no exposure to stop.
        for (int i = 0; i < 30000 && cam()->exposure_state() != Orv_Sim::Camera::Exposure_State::working; ++i)
            std::this_thread::sleep_for(1ms);
    }

    // Members are destroyed in reverse order. The reader goes first, and the future of a
    // std::async task waits for its thread; the driver goes before the state whose address it was
    // given. Keep this order when adding members.
    Capture_State state;
    Atik_Driver driver;
    std::vector<uint16_t> buffer;
    std::future<std::string> reader;
};

} // namespace

// The two index errors differ: with an empty list, index 0 is reported as no cameras found, while
// with one camera, index 1 is an internal error. Listing resolutions fails here because no camera
// has been opened.
TEST_F(Atik, WithoutCamerasListingAndSizesFail)
{
    Atik_Sim::use_models({});
    EXPECT_EQ(driver.scan_cameras(), 0);
    EXPECT_EQ(error_of([&] { driver.get_camera_entry(0); }), "No ATIK cameras found");
    EXPECT_EQ(error_of([&] { driver.list_resolutions(); }), "Internal error while processing the Atik camera");
    Atik_Sim::use_models({cooled_mono()});
    EXPECT_EQ(driver.scan_cameras(), 1);
    EXPECT_EQ(driver.get_camera_entry(0), "Atik 414EX");
    EXPECT_EQ(error_of([&] { driver.get_camera_entry(1); }), "Internal error in the ATIK subsystem");
}

// Mode 0 follows the camera, 1 forces greyscale and 2 forces colour, whatever the sensor is. The
// Atik 460EX in mode 1 therefore reports MONO 16-Bit and needs no debayering, although its sensor
// is colour. The Bayer pattern differs by model: 0 for the 320E, 3 for the others in the table.
TEST_F(Atik, SensorTypeFormatAndBayerPatternByColourMode)
{
    struct Case {
        const char* name;
        bool colour_camera;
        int mode;
        int colour_type;   // what the camera reports; -1 keeps its own
        const char* format;
        int code;
        int bayer;
        const char* line;
    } cases[] = {
        {"Atik 460EX", true, 0, -1, "COLOUR 16-Bit", Ids::atik_colour16, 3, "Camera is colour"},
        {"Atik 320E", true, 0, -1, "COLOUR 16-Bit", Ids::atik_colour16, 0, "Camera is colour"},
        {"Atik 414EX", false, 0, -1, "MONO 16-Bit", Ids::atik_mono16, 3, "Camera is greyscale"},
        {"Atik 414EX", false, 0, 0, "MONO 16-Bit", Ids::atik_mono16, 3,
         "Unable to determine if the camera is colour or greyscale, assuming greyscale"},
        {"Atik 414EX", false, 2, -1, "COLOUR 16-Bit", Ids::atik_colour16, 3, "Forcing colour mode"},
        {"Atik 460EX", true, 1, -1, "MONO 16-Bit", Ids::atik_mono16, 3, "Forcing grayscale mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        Atik_Driver d;
        Atik_Sim::use_models({c.colour_camera ? small_colour(c.name) : Atik_Sim::make_model(c.name, 64, 48, false, false, false, false)});
        d.scan_cameras();
        d.set_colour_mode(c.mode);
        // The forced answer must be in place before open_camera asks for it. An answer of 0 leaves
        // the type undetermined, and the driver falls back to greyscale instead of failing.
        if (c.colour_type >= 0)
            Atik_Sim::camera(0)->force_control(Atik_Sim::colour_type, c.colour_type);
        const std::string log = log_of([&] { d.open_camera(0); });
        EXPECT_NE(log.find(std::string("[ATIK_ARTEMIS] ") + c.line), std::string::npos) << log;
        d.list_pixel_formats();
        EXPECT_EQ(d.get_pixel_format_name(0), c.format);
        EXPECT_EQ(d.get_pixel_format_code(0), c.code);
        EXPECT_EQ(d.get_bayer_pattern(), c.bayer);
        EXPECT_EQ(d.needs_debayer(), c.code == Ids::atik_colour16);
        EXPECT_EQ(d.get_colour_layout(), c.code == Ids::atik_colour16 ? 0 : 2);
        d.close_camera();
    }
}

TEST_F(Atik, AnUnknownSensorTypeIsAStandardErrorAndOpeningTwiceChangesNothing)
{
    Atik_Sim::use_models({cooled_mono()});
    driver.scan_cameras();
    // Mode 3 lies outside the three known modes. The opening then fails as a std::runtime_error,
    // and the driver must not count itself as open afterwards.
    driver.set_colour_mode(3);
    EXPECT_EQ(error_of([&] { driver.open_camera(0); }), "Unable to determine sensor type");
    EXPECT_FALSE(driver.camera_is_open());

    Atik_Driver second;
    second.scan_cameras();
    second.open_camera(0);
    const std::string log = log_of([&] { second.open_camera(0); });
    EXPECT_NE(log.find("Camera is already open"), std::string::npos);
    EXPECT_EQ(Atik_Sim::camera(0)->faults().calls("ArtemisConnect"), 2) << "the failed opening and the first one";
    second.close_camera();
}

TEST_F(Atik, ControlMapAndSupportFollowTheCamera)
{
    open({cooled_mono()});
    struct Row {
        int common;
        int id;
        bool supported;
    } rows[] = {{11, 15, false}, {12, 16, false}, {13, 17, false}, {22, 14, false}, {23, 8, true},
                {24, 9, true},   {25, 10, true},  {26, 11, true},  {27, 12, false}, {28, 4, false},
                {29, 2, true},   {30, 3, false},  {34, 5, true},   {35, 6, false},  {36, 13, false},
                {40, 18, false}, {41, 950002, true}, {79, 950003, false}, {4, 99999999, false}};
    // The map translates the program's common control number into the driver's own id, and
    // has_control takes that id, not the common number. A mapping does not promise support: 27
    // maps to 12, which this camera does not list as a control.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.common);
        EXPECT_EQ(driver.map_control_id(Control_Id(r.common)), r.id);
        EXPECT_EQ(driver.has_control(r.id), r.supported);
    }
    // Being listed and being settable are separate. 950002 is supported but refuses a value,
    // whereas 15 is not listed and still accepts one without an error.
    EXPECT_EQ(error_of([&] { driver.set_control(12, 1, ""); }), "Control not implemented");
    EXPECT_EQ(error_of([&] { driver.set_control(950002, 1, ""); }), "Control not implemented");
    EXPECT_NO_THROW(driver.set_control(15, 1, ""));
    // The default starts at 9 so that the expected 0 can only come from the driver. Control 10 is
    // the cooler set point, with a range of -30 to 25.
    int32_t lo = 0, hi = 0, def = 9, flag = 0;
    EXPECT_TRUE(driver.get_control_range(10, lo, hi, def, flag));
    EXPECT_EQ(lo, -30);
    EXPECT_EQ(hi, 25);
    EXPECT_EQ(def, 0);
    EXPECT_FALSE(driver.get_control_range(11, lo, hi, def, flag));
    EXPECT_EQ(flag, 1);

    // An uncooled camera without shutter or preview; a cooling-information failure at opening
    // also leaves every cooler control absent.
    Atik_Driver plain;
    Atik_Sim::use_models({small_colour("Atik 320E"), cooled_mono()});
    plain.scan_cameras();
    plain.open_camera(0);
    for (int id : {8, 9, 10, 11, 2, 5})
        EXPECT_FALSE(plain.has_control(id)) << id;
    Atik_Driver failing;
    failing.scan_cameras();
    // Camera 1 is the cooled model, so the missing cooler controls can only result from the
    // injected failure. It has to be set before open_camera, which asks for the cooler.
    Atik_Sim::camera(1)->faults().fail("ArtemisCoolingInfo", ARTEMIS_NO_RESPONSE);
    const std::string log = log_of([&] { failing.open_camera(1); });
    EXPECT_NE(log.find("Unable to get cooler status, assuming no cooler."), std::string::npos);
    for (int id : {9, 10, 11})
        EXPECT_FALSE(failing.has_control(id)) << id;
    plain.close_camera();
    failing.close_camera();
}

TEST_F(Atik, CoolerSetPointPowerWarmUpAndTemperature)
{
    open({cooled_mono()});
    // Control 10 sets the target temperature, 12 reads the cooler's state and 2 the sensor
    // temperature. The simulated sensor reaches the target at once, so nothing has to wait between
    // setting and reading.
    const std::string log = log_of([&] { driver.set_control(10, -10, ""); });
    EXPECT_NE(log.find("[ATIK_ARTEMIS] Cooler Setpoint value is : -10"), std::string::npos) << log;
    EXPECT_NE(log.find("[ATIK_ARTEMIS] Setpoint Status: 1"), std::string::npos) << log;
    EXPECT_EQ(driver.get_control_current(10), -10);
    EXPECT_EQ(driver.get_control_current(12), 1);
    EXPECT_EQ(driver.get_control_current(2), -10) << "sensor 0 of the window is the library's first sensor";
    EXPECT_DOUBLE_EQ(driver.get_sensor_temperature(), -10.0);

    // The value reads back a hundred times larger: 200 written gives 20000.
    driver.set_control(11, 200, "");
    EXPECT_EQ(driver.get_control_current(11), 20000);
    const std::string warm = log_of([&] { driver.set_control(9, 0, ""); });
    EXPECT_NE(warm.find("Warming sensor"), std::string::npos);
    EXPECT_EQ(driver.get_control_current(12), 3) << "warming up";
    EXPECT_EQ(driver.get_control_current(2), 18) << "ambient 18.50 C in whole degrees";
    // Control 3 chooses which sensor is read. Choosing one that does not exist is not an error at
    // that point; the temperature read then returns -9999 instead of throwing.
    driver.set_control(3, 5, "");
    EXPECT_EQ(driver.get_sensor_temperature(), -9999) << "no such sensor";
    cam()->faults().fail("ArtemisSetCooling", ARTEMIS_NO_RESPONSE);
    EXPECT_EQ(error_of([&] { driver.set_control(9, 1, ""); }), "Unable to control the cooler");
}

TEST_F(Atik, ShutterByHandAndAutomaticAroundEveryExposure)
{
    open({cooled_mono()});
    driver.set_control(5, 1, "");
    EXPECT_EQ(driver.get_control_current(5), 1);
    driver.set_control(5, 0, "");
    EXPECT_EQ(driver.get_control_current(5), 0);
    EXPECT_EQ(error_of([&] { driver.set_control(5, 7, ""); }),
              "Internal error while trying to control the camera's shutter");

    // Control 6 hands the shutter to the driver, which opens and closes it around each exposure;
    // shutter_state is then 2, and 0 once the control is switched off.
    driver.set_control(6, 1, "");
    EXPECT_EQ(driver.shutter_state(), 2);
    // The length goes to the driver and into the capture state it was given. The tests keep the
    // two equal.
    driver.set_exposure(5);
    state.exposure = 5;
    const std::string log = log_of([&] { driver.get_frame_16(buffer.data()); });
    const auto opened = log.find("Mechanical shutter is now open");
    const auto started = log.find("Starting exposure");
    const auto closed = log.find("Mechanical shutter is now closed");
    const auto download = log.find("Download complete, processing");
    // A line that was not found has position npos, the largest value there is. Without this check
    // a missing "now open" line would pass the comparison with the start.
    ASSERT_NE(opened, std::string::npos) << log;
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_LT(started, opened);
    EXPECT_LT(closed, download);
    EXPECT_FALSE(driver.take_no_new_frame());

    driver.set_control(6, 0, "");
    EXPECT_EQ(driver.shutter_state(), 0);
    Atik_Driver no_shutter;
    Atik_Sim::use_models({small_colour("Atik 320E")});
    no_shutter.scan_cameras();
    no_shutter.open_camera(0);
    EXPECT_EQ(error_of([&] { no_shutter.set_control(5, 1, ""); }), "Unable to open the camera shutter");
    no_shutter.close_camera();
}

TEST_F(Atik, AFinishedExposureIsDownloadedWithItsRange)
{
    open({cooled_mono()});
    uint16_t largest = 1, smallest = 1;
    // The driver writes through these pointers on later reads, so no read may follow once this
    // test's locals are gone. Both start at 1, which neither of the expected results below is.
    driver.set_range_targets(&largest, &smallest);
    driver.set_exposure(5);
    state.exposure = 5;
    driver.get_frame_16(buffer.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    Orv_Sim::Frame_Format f = cam()->format();
    // The simulator writes a frame number into the image. Comparing it with the camera's last
    // number shows that the buffer holds the exposure just taken.
    EXPECT_EQ(Orv_Sim::read_frame_number(reinterpret_cast<uint8_t*>(buffer.data()), f), cam()->last_frame_number());
    EXPECT_EQ(largest, 65535);
    EXPECT_EQ(smallest, 0);
    // Without tracking, the range is reported as the full 0 to 65535; with it, the values come
    // from the samples themselves, and the last sample of the frame is the brightest.
    state.track_peak_sample = true;
    driver.get_frame_16(buffer.data());
    EXPECT_EQ(largest, buffer[64 * 48 - 1]);
    EXPECT_LT(smallest, 256) << "the frame-number samples are the darkest";
    EXPECT_EQ(buffer[64 * 48], 0xBEEF) << "nothing written past the frame";
}

TEST_F(Atik, AnImageLargerThanTheBufferIsCutToIt)
{
    open({cooled_mono()});
    // The cut takes the first 32 x 24 = 768 samples in a row rather than cropping a window. Sample
    // 767 of an image 64 wide is column 63 of row 11 (11 * 64 + 63), which is the value expected
    // below. Index 768 must still hold the fill value.
    driver.choose_size(32, 24);   // the library still delivers 64 x 48
    driver.set_exposure(5);
    state.exposure = 5;
    driver.get_frame_16(buffer.data());
    EXPECT_EQ(buffer[32 * 24 - 1], Orv_Sim::gradient_value(cam()->format(), 63, 11, 0));
    EXPECT_EQ(buffer[32 * 24], 0xBEEF);
}

TEST_F(Atik, TheExposureTimesOutTenSecondsAfterItsLength)
{
    open({cooled_mono()});
    // The timer reads a clock the test moves; the simulated exposure takes its real 5 s.
    auto offset = std::make_shared<std::atomic<int64_t>>(0);
    const auto origin = std::chrono::steady_clock::now();
    // The clock shares ownership of the offset because the driver keeps it beyond this test's
    // body. The replacement sleep ignores the requested time and pauses 200 us, so that polling
    // goes on while the clock stands still.
    driver.set_timeout_clock([offset, origin] { return origin + std::chrono::milliseconds(offset->load()); },
                             [](int) { std::this_thread::sleep_for(200us); });
    driver.set_exposure(5000);
    state.exposure = 5000;
    start_read();
    wait_until_exposing();
    // Gives the driver time to take its start time at offset 0. If the clock jumped first, the
    // limit would count from 14.9 s. The limit is 5000 + 10000 = 15000 ms, so 14900 must still
    // wait and 15001 must end the read.
    std::this_thread::sleep_for(20ms);
    offset->store(14900);
    EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout) << "not yet at 14.9 s";
    offset->store(15001);
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reader.get(), "int -2");
    EXPECT_TRUE(driver.take_no_new_frame());
    EXPECT_EQ(buffer[0], 0xBEEF);
}

TEST_F(Atik, CancellingDuringAnExposure)
{
    open({cooled_mono()});
    // A 60 s exposure cannot finish within the 2 s allowed below, so a read that ends in time was
    // ended by the cancel.
    driver.set_exposure(60000);
    state.exposure = 60000;

    // Cancel alone: the forced termination stops the camera's exposure, and the read, with
    // nothing to download, ends as a cancel.
    start_read();
    wait_until_exposing();
    EXPECT_EQ(driver.cancel_exposure(0), 1);
    EXPECT_TRUE(state.exposure_cancelled.load());
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reader.get(), "Exposure cancelled");
    EXPECT_EQ(cam()->faults().calls("ArtemisStopExposure"), 1);
    EXPECT_EQ(cam()->exposure_left(), 0ns) << "the camera no longer exposes";
    EXPECT_TRUE(driver.take_no_new_frame());
    EXPECT_EQ(buffer[0], 0xBEEF);

    // Until the exposure is set again no exposure starts; then the cancel is over: the next
    // exposure is neither stopped nor taken for a cancelled one.
    const int starts = cam()->faults().calls("ArtemisStartExposureMS");
    // This read returns normally, without the cancel error, and starts nothing; only the
    // no-new-frame mark tells the caller that the buffer is unchanged.
    driver.get_frame_16(buffer.data());
    EXPECT_TRUE(driver.take_no_new_frame());
    EXPECT_EQ(cam()->faults().calls("ArtemisStartExposureMS"), starts);
    driver.set_exposure(5);
    state.exposure = 5;
    EXPECT_EQ(error_of([&] { driver.get_frame_16(buffer.data()); }), "(no error)");
    EXPECT_FALSE(driver.take_no_new_frame());
    EXPECT_NE(buffer[0], 0xBEEF);
    EXPECT_FALSE(state.exposure_cancelled.load());
    EXPECT_FALSE(driver.cancel_requested());
    EXPECT_EQ(cam()->faults().calls("ArtemisStopExposure"), 1);
    driver.set_exposure(60000);
    state.exposure = 60000;

    // Cancel then re-apply at once, between two polls: the running exposure is stopped in the
    // camera. The poll loop is held in the camera's ready query meanwhile, so that it sees
    // both or neither however the threads are scheduled.
    state.exposure_cancelled = false;
    start_read();
    wait_until_exposing();
    cam()->faults().hang("ArtemisImageReady", 5s, -1);
    // The count is taken after the hang is set. Once it rises, the poll loop is known to be inside
    // the held query, and the two calls below fall between two of its looks at the flags.
    const int polls = cam()->faults().calls("ArtemisImageReady");
    for (int i = 0; i < 30000 && cam()->faults().calls("ArtemisImageReady") == polls; ++i)
        std::this_thread::sleep_for(1ms);
    driver.cancel_exposure(0);
    driver.reapply_exposure();
    cam()->faults().release_hangs();
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reader.get(), "Exposure cancelled");
    EXPECT_EQ(cam()->faults().calls("ArtemisStopExposure"), 2);
    EXPECT_TRUE(state.exposure_cancelled.load());
}

TEST_F(Atik, ABlockedDriverReadsNothingUntilTheExposureIsSetAgain)
{
    open({cooled_mono()});
    driver.cancel_exposure(1);
    // Reading twice shows that a blocked read does not use up the block. Each read returns without
    // an exception, logs the reason and marks that there is no new frame.
    for (int i = 0; i < 2; ++i) {
        const std::string log = log_of([&] { driver.get_frame_16(buffer.data()); });
        EXPECT_NE(log.find("Exposure is currently blocked"), std::string::npos);
        EXPECT_TRUE(driver.take_no_new_frame());
    }
    EXPECT_EQ(buffer[0], 0xBEEF);
    EXPECT_EQ(cam()->faults().calls("ArtemisStartExposureMS"), 0);
    // set_exposure lifts the block; the cancel, which found no exposure, stops none after it.
    driver.set_exposure(5);
    state.exposure = 5;
    driver.get_frame_16(buffer.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    EXPECT_NE(buffer[0], 0xBEEF);
}

TEST_F(Atik, ACameraErrorFailsTheReadAndClosingWaitsForTheExposure)
{
    open({cooled_mono()});
    // Long enough that the state is asked before the image is ready, however slowly the
    // read starts (a sanitizer build, a loaded machine).
    driver.set_exposure(100);
    state.exposure = 100;
    cam()->faults().fail("ArtemisCameraState", CAMERA_ERROR);
    EXPECT_EQ(error_of([&] { driver.get_frame_16(buffer.data()); }), "Exposure error");
    EXPECT_TRUE(driver.take_no_new_frame());
    std::this_thread::sleep_for(120ms);   // the failed read's exposure ends

    driver.set_exposure(300);
    state.exposure = 300;
    // Timed from before the exposure starts, so that a slow test thread cannot shorten it.
    const auto t0 = std::chrono::steady_clock::now();
    start_read();
    wait_until_exposing();
    // Called from the test thread while the read is still running. The read must end normally with
    // its frame, hence the empty error text, and both the driver and the simulated camera must
    // then be closed.
    driver.close_camera();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms) << "closing waited for the exposure";
    EXPECT_EQ(reader.get(), "");
    EXPECT_FALSE(driver.camera_is_open());
    EXPECT_FALSE(cam()->is_open());
    EXPECT_EQ(error_of([&] { driver.force_connection_reset(); }), "Connection reset not implemented for this camera type");
}
