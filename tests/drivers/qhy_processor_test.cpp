// The QHY camera driver on the library stand-in: its tables, discovery and opening, special
// models, control steps and ranges, region of interest, live and single-frame reads, long
// exposures with the exposure time fix, cancelling, ending the loop and closing, and that a
// read without a new frame never passes as one.
#include "drivers/qhy_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/lookup_tables.h"
#include "app/orv_ids.h"
#include "sdk/qhy/qhy_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace Orvantel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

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

Orv_Sim::Sensor_Model colour_live(const char* name = "QHY5III462C")
{
    return Qhy_Sim::make_model(name, 1920, 1080, {.colour = true});
}

Orv_Sim::Sensor_Model colour_single()
{
    return Qhy_Sim::make_model("QHY8L", 1280, 960, {.colour = true, .live = false});
}

int64_t library_value(int index, int control)
{
    int64_t v = 0;
    bool a = false;
    Qhy_Sim::camera(index)->get_control(control, v, a);
    return v;
}

class Qhy : public ::testing::Test {
protected:
    void SetUp() override { Orv_Sim::set_time_scale(0.001); }
    void TearDown() override
    {
        try {
            driver->end_camera_loop(1);
            driver->close_camera();
        } catch (const std::exception&) {
        }
        driver.reset();
        Qhy_Sim::use_environment();
        Orv_Sim::set_time_scale(1.0);
    }
    void open(std::vector<Orv_Sim::Sensor_Model> models, unsigned format_index = 1, uint16_t w = 640,
              uint16_t h = 480)
    {
        Qhy_Sim::use_models(std::move(models));
        driver->set_capture_state(&state);
        ASSERT_GT(driver->scan_cameras(), 0);
        driver->open_camera(0);
        driver->list_pixel_formats();
        driver->list_resolutions();
        driver->set_pixel_format(format_index);
        driver->set_resolution(w, h, 1);
        sim = Qhy_Sim::camera(0);
    }
    // The engine's part before streaming: frame size, 16-bit buffer, init, stream.
    void start(int bytes_per_pixel)
    {
        driver->set_buffer_size(bytes_per_pixel);
        driver->prepare_16bit_buffer(&peak, &floor, true);
        bool retry = false;
        driver->init_camera(retry);
        driver->start_streaming();
        frame.assign(size_t(driver->get_buffer_size()) + 16, 0xEE);
    }
    // One 8-bit read; true when it brought a new frame.
    bool read8()
    {
        driver->get_frame_8(frame.data());
        return !driver->take_no_new_frame();
    }
    uint32_t frame_number() const { return Orv_Sim::read_frame_number(frame.data(), sim->format()); }

    Capture_State state;
    std::unique_ptr<qhy_Processor> driver = std::make_unique<qhy_Processor>();
    std::shared_ptr<Orv_Sim::Camera> sim;
    std::vector<uint8_t> frame;
    uint16_t peak = 0, floor = 0;
};

} // namespace

TEST(QhyTables, ControlMap)
{
    Qhy_Sim::use_models({});
    qhy_Processor d;
    const std::pair<int, int> map[] = {{1, 12},  {2, 9},   {4, 6},   {5, 5},   {6, 0},   {7, 1},      {11, 2},
                                       {12, 4},  {13, 3},  {21, 75}, {22, 74}, {24, 18}, {25, 72},    {26, 73},
                                       {27, 70}, {28, 71}, {29, 14}, {36, 68}, {37, 69}, {40, 77},    {41, 950002},
                                       {46, 39}, {47, 38}, {57, 76}, {79, 950003}, {3, 99999999}, {45, 99999999},
                                       {0, 99999999}, {80, 99999999}};
    for (const auto& [common, code] : map)
        EXPECT_EQ(d.map_control_id(Control_Id(common)), code) << "common type " << common;
    EXPECT_TRUE(d.is_native_control(Control_Id(47)));
    EXPECT_FALSE(d.is_native_control(Control_Id(46)));
    EXPECT_EQ(d.get_exposure_units_per_ms(), 1000);
    double x = 0, y = 0;
    d.get_pixel_size(x, y);
    EXPECT_EQ(x, -1.0) << "no pixel size before a camera was opened";
    Qhy_Sim::use_environment();
}

TEST_F(Qhy, DiscoveryAndOpeningFailures)
{
    Qhy_Sim::use_models({});
    EXPECT_EQ(driver->scan_cameras(), 0);
    EXPECT_EQ(error_of([&] { driver->get_camera_entry(0); }), "No QHY cameras found");
    EXPECT_EQ(error_of([&] { driver->open_camera(0); }), "No QHY cameras found");

    Qhy_Sim::use_models({colour_live(), colour_live("QHY183C")});
    Qhy_Sim::library_faults().fail("ScanQHYCCD", -1);
    EXPECT_EQ(error_of([&] { driver->scan_cameras(); }), "Error scanning for QHY cameras");
    ASSERT_EQ(driver->scan_cameras(), 2);
    EXPECT_EQ(error_of([&] { driver->get_camera_entry(2); }), "Internal error in the QHY subsystem");
    // The serial number after the last "-" is not part of the name.
    EXPECT_EQ(driver->get_camera_entry(1), "QHY183C");
    Qhy_Sim::library_faults().fail("GetQHYCCDId", -1);
    EXPECT_EQ(error_of([&] { driver->get_camera_entry(0); }), "Unable to query the QHY camera name - code is -1");
    Qhy_Sim::library_faults().fail("OpenQHYCCD", 1);
    EXPECT_EQ(error_of([&] { driver->open_camera(0); }), "QHY camera handle is null");
    EXPECT_FALSE(driver->camera_is_open());
    Qhy_Sim::camera(0)->faults().fail("InitQHYCCD", 7);
    EXPECT_EQ(error_of([&] { driver->open_camera(0); }), "Unable to initialise the Camera - code is 7");
    EXPECT_FALSE(driver->camera_is_open());

    driver->open_camera(0);
    EXPECT_TRUE(driver->camera_is_open());
    EXPECT_EQ(driver->get_camera_name(), "QHY5III462C");
    // A second open only clears the frame gates.
    driver->set_control(75, 1, "");
    EXPECT_TRUE(driver->frames_blocked());
    const std::string log = log_of([&] { driver->open_camera(1); });
    EXPECT_NE(log.find("[QHY] Camera already open: 1"), std::string::npos) << log;
    EXPECT_FALSE(driver->frames_blocked());
    EXPECT_EQ(driver->get_camera_name(), "QHY5III462C");
}

TEST_F(Qhy, ModelsDescribeThemselves)
{
    struct Case {
        Orv_Sim::Sensor_Model model;
        std::vector<std::string> formats;
        int bayer, layout_first;
        bool live, skip_close, temperature;
        uint16_t bins;
    };
    Case cases[] = {
        {Qhy_Sim::stock_model(0), {"RGB24 (8-bit)", "RAW 8", "RAW 16"}, Ids::bayer_rggb, Ids::layout_rgb, true, false, true, 4},
        {Qhy_Sim::stock_model(1), {"MONO 8", "MONO 16"}, Ids::bayer_rggb, Ids::layout_mono, true, false, true, 4},
        {Qhy_Sim::stock_model(2), {"RGB24 (8-bit)", "RAW 8"}, Ids::bayer_rggb, Ids::layout_rgb, true, true, false, 2},
        {colour_single(), {"RGB24 (8-bit)", "RAW 8", "RAW 16"}, Ids::bayer_rggb, Ids::layout_rgb, false, false, false, 4},
    };
    for (Case& c : cases) {
        const std::string name = c.model.name;
        SCOPED_TRACE(name);
        driver = std::make_unique<qhy_Processor>();
        Qhy_Sim::use_models({c.model});
        driver->set_capture_state(&state);
        driver->scan_cameras();
        driver->open_camera(0);
        driver->list_pixel_formats();
        std::vector<std::string> formats;
        for (unsigned i = 0; i < driver->get_pixel_format_count(); ++i)
            formats.push_back(driver->get_pixel_format_name(i));
        EXPECT_EQ(formats, c.formats);
        driver->set_pixel_format(0);
        EXPECT_EQ(driver->get_bayer_pattern(), c.bayer);
        EXPECT_EQ(driver->get_colour_layout(), c.layout_first);
        EXPECT_EQ(driver->stream_mode_value(), c.live ? 1 : 0);
        EXPECT_EQ(driver->has_control(75), c.live);
        EXPECT_EQ(driver->never_closed_in_library(), c.skip_close);
        EXPECT_EQ(driver->has_control(14), c.temperature);
        if (!c.temperature) {
            EXPECT_EQ(driver->get_sensor_temperature(), -9999.0) << "not the library's error code as degrees";
        }
        EXPECT_EQ(driver->get_bin_count(), c.bins);
        double x = 0, y = 0;
        driver->get_pixel_size(x, y);
        EXPECT_EQ(x, c.model.pixel_um);
        EXPECT_EQ(driver->get_max_width(), c.model.max_width);
        if (driver->get_pixel_format_count() > 1) {
            driver->set_pixel_format(1);
            EXPECT_EQ(driver->needs_debayer(), c.model.colour);
            bool sixteen = true;
            int32_t adc = 0;
            driver->get_format_depth(sixteen, adc);
            EXPECT_EQ(sixteen, driver->get_format_code() == Ids::qhy_16bit);
            EXPECT_EQ(adc, 12);
        }
        driver->end_camera_loop(1);
        driver->close_camera();
        // The old guide camera is never closed in the library.
        EXPECT_EQ(Qhy_Sim::camera(0)->is_open(), c.skip_close);
        EXPECT_FALSE(driver->camera_is_open());
    }
}

TEST_F(Qhy, BayerPatternMap)
{
    const std::pair<Orv_Sim::Mosaic, int> map[] = {{Orv_Sim::Mosaic::gbrg, Ids::bayer_gbrg},
                                                   {Orv_Sim::Mosaic::grbg, Ids::bayer_grbg},
                                                   {Orv_Sim::Mosaic::bggr, Ids::bayer_bggr},
                                                   {Orv_Sim::Mosaic::rggb, Ids::bayer_rggb},
                                                   {Orv_Sim::Mosaic::none, Ids::bayer_rggb}};
    for (const auto& [mosaic, pattern] : map) {
        auto m = colour_live();
        m.mosaic = mosaic;
        m.colour = mosaic != Orv_Sim::Mosaic::none;
        driver = std::make_unique<qhy_Processor>();
        Qhy_Sim::use_models({m});
        driver->scan_cameras();
        driver->open_camera(0);
        EXPECT_EQ(driver->get_bayer_pattern(), pattern) << int(mosaic);
        EXPECT_EQ(driver->is_colour_stream(), m.colour);
    }
}

TEST_F(Qhy, ControlStepsAreBoundedAndNeverZero)
{
    open({colour_live()});
    int32_t lo = 0, hi = 0, def = 0, flag = 0;
    // A step of 2: the range is in steps and every value sent is multiplied back.
    Qhy_Sim::set_step(0, qhy_gain, 2.0);
    ASSERT_TRUE(driver->get_control_range(qhy_gain, lo, hi, def, flag));
    EXPECT_EQ(hi, 50);
    EXPECT_EQ(def, lo + 5);
    driver->set_control(qhy_gain, 10, "");
    EXPECT_EQ(library_value(0, qhy_gain), 20);
    // A step of 0 is taken as 1: no division by zero, and values are not zeroed.
    Qhy_Sim::set_step(0, qhy_offset, 0.0);
    ASSERT_TRUE(driver->get_control_range(qhy_offset, lo, hi, def, flag));
    EXPECT_EQ(hi, 255);
    EXPECT_EQ(driver->step_of(qhy_offset), 1.0);
    driver->set_control(qhy_offset, 40, "");
    EXPECT_EQ(library_value(0, qhy_offset), 40);
    // Ids past the step table (auto white balance 38, auto exposure 39) and controls never
    // queried send the value as it is.
    EXPECT_EQ(driver->step_of(38), 1.0);
    EXPECT_EQ(driver->step_of(-1), 1.0);
    driver->set_control(qhy_auto_white_balance, 1, "");
    driver->set_control(qhy_auto_exposure, 1, "");
    EXPECT_EQ(library_value(0, qhy_auto_white_balance), 1);
    EXPECT_EQ(library_value(0, qhy_auto_exposure), 1);
    driver->set_control(qhy_brightness, 3, "");
    EXPECT_EQ(library_value(0, qhy_brightness), 3);
}

TEST_F(Qhy, RangesDefaultsAndValues)
{
    open({Qhy_Sim::stock_model(1)}, 0);
    int32_t lo = 0, hi = 0, def = 0, flag = 0;
    // Target temperature without the library.
    sim->faults().fail("GetQHYCCDParamMinMaxStep", -1, -1);
    ASSERT_TRUE(driver->get_control_range(72, lo, hi, def, flag));
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(-30, 30, 0));
    EXPECT_EQ(error_of([&] { driver->get_control_range(qhy_gain, lo, hi, def, flag); }),
              "Unable to get the QHY control parameters for control ID: 6");
    sim->faults().clear();
    EXPECT_FALSE(driver->get_control_range(99999999, lo, hi, def, flag));
    const std::string log = log_of([&] { EXPECT_FALSE(driver->get_control_range(qhy_wb_red, lo, hi, def, flag)); });
    EXPECT_NE(log.find("[QHY] Control failed, control ID was: 2"), std::string::npos) << log;
    // The exposure's maximum (3600 s) does not fit 32 bits.
    ASSERT_TRUE(driver->get_control_range(qhy_exposure, lo, hi, def, flag));
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(1, 600000000, 5000));
    int64_t elo = 0, ehi = 0, edef = 0;
    ASSERT_TRUE(driver->get_exposure_range(elo, ehi, edef, flag));
    EXPECT_EQ(std::make_tuple(elo, ehi, edef), std::make_tuple(int64_t(1), int64_t(3600000000LL), int64_t(5000)));
    ASSERT_TRUE(driver->get_control_range(qhy_speed, lo, hi, def, flag));
    EXPECT_EQ(def, 1) << "8-bit formats default to the fast speed";
    ASSERT_TRUE(driver->get_control_range(qhy_usb_traffic, lo, hi, def, flag));
    EXPECT_EQ(def, 0);
    ASSERT_TRUE(driver->get_control_range(qhy_brightness, lo, hi, def, flag));
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(-10, 10, 0));

    // Cooling: the target goes to the cooler control, power to manual power.
    EXPECT_EQ(driver->get_control_current(70), -9999) << "no cooler found yet";
    EXPECT_TRUE(driver->has_control(72));
    EXPECT_EQ(driver->get_control_current(70), 4);
    driver->set_control(72, -10, "");
    EXPECT_EQ(library_value(0, qhy_cooler), -10);
    EXPECT_EQ(driver->get_control_current(72), -10);
    driver->set_control(73, 128, "");
    EXPECT_EQ(library_value(0, qhy_manual_pwm), 128);
    sim->force_control(qhy_current_pwm, 77);
    EXPECT_EQ(driver->get_control_current(73), 77);
    sim->force_control(qhy_current_temperature, -12);
    EXPECT_EQ(driver->get_sensor_temperature(), -12.0);
    EXPECT_EQ(driver->get_control_current(qhy_current_temperature), -12);
    EXPECT_EQ(driver->get_control_current(99999999), -9999);
    EXPECT_EQ(driver->get_control_current(qhy_wb_red), -9999) << "a mono camera has no white balance";
    EXPECT_EQ(driver->get_control_current(71), 1);

    sim->faults().fail("SetQHYCCDParam", -1);
    EXPECT_EQ(error_of([&] { driver->set_control(qhy_gain, 5, ""); }), "Unable to set control value: -1");
    EXPECT_EQ(error_of([&] { driver->set_control(75, 2, ""); }), "Invalid video mode");
    EXPECT_TRUE(driver->frames_blocked()) << "the mode change had already blocked frames";
}

TEST_F(Qhy, RoiOriginIsRoundedUpToEven)
{
    open({colour_live()});
    start(1);
    driver->set_roi({3, 5});
    int32_t x = 0, y = 0;
    ASSERT_TRUE(driver->get_roi_position(x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(4, 6));
    int sx = 0, sy = 0;
    sim->get_start(sx, sy);
    EXPECT_EQ(std::make_pair(sx, sy), std::make_pair(4, 6));
    EXPECT_TRUE(driver->supports_custom_resolution());
    EXPECT_EQ(error_of([&] { driver->set_roi({1900, 0}); }), "Unable to set the ROI Information - code is -1");
}

TEST_F(Qhy, LiveReadsDeliverFreshFramesAndBlockedReadsNone)
{
    open({colour_live()});
    start(1);
    EXPECT_TRUE(driver->is_streaming());
    ASSERT_TRUE(read8());
    const uint32_t first = frame_number();
    ASSERT_TRUE(read8());
    EXPECT_EQ(frame_number(), first + 1);

    driver->pause_stream(0);
    const std::string log = log_of([&] { EXPECT_FALSE(read8()); });
    EXPECT_NE(log.find("[QHY] Blocking exposure while parameters are changed"), std::string::npos);
    EXPECT_EQ(frame_number(), first + 1) << "the buffer keeps the old frame";
    driver->pause_stream(1);
    ASSERT_TRUE(read8());

    // A read that waits for a frame that never comes ends without one when the loop ends.
    sim->set_extra_frame_time(10s);
    read8();   // the frame already due
    auto reader = std::async(std::launch::async, [&] { return read8(); });
    std::this_thread::sleep_for(20ms);
    driver->end_camera_loop(1);
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(reader.get());
    EXPECT_FALSE(read8()) << "reads stay stopped after the loop ended";
}

TEST_F(Qhy, SixteenBitFramesAreShiftedToTwelveBits)
{
    open({colour_live()}, 2);
    state.sixteen_bit_mapping = 0;
    start(2);
    std::vector<uint16_t> out(640 * 480);
    driver->get_frame_16(out.data());
    ASSERT_FALSE(driver->take_no_new_frame());
    Orv_Sim::Frame_Format f = sim->format();
    EXPECT_EQ(f.bytes_per_sample, 2);
    EXPECT_EQ(out[639 * 1 + 479 * 640], Orv_Sim::gradient_value(f, 639, 479, 0));
    EXPECT_LE(out[640 * 480 - 1], 4095);
}

TEST_F(Qhy, SoftwareControlsApplyToEightBitFrames)
{
    Lookup_Table_Storage tables;
    open({colour_live()});
    driver->set_lookup_tables(&tables.tables());
    start(1);
    state.sw_controls_in_data = true;
    state.software_gain = 2.0f;
    state.sw_gamma_curve = 9;      // gamma 1.0
    state.sw_contrast_row = 256;   // no contrast change
    state.sw_brightness_row = 256;
    ASSERT_TRUE(read8());
    const Orv_Sim::Frame_Format f = sim->format();
    const size_t at = 240 * 640 + 100;
    const int raw = int(Orv_Sim::gradient_value(f, 100, 240, 0));
    EXPECT_EQ(int(frame[at]), std::min(255, raw * 2));
    EXPECT_EQ(frame[640 * 480 - 1], 255);
}

TEST_F(Qhy, SingleFrameLongExposureCancelAndFailure)
{
    open({colour_single()});
    state.exposure = 200000;   // 0.2 s scaled
    start(1);
    driver->set_long_exposure_mode(1);
    EXPECT_FALSE(driver->is_streaming()) << "no live mode on this camera";
    ASSERT_TRUE(read8());
    const uint32_t first = frame_number();

    // A cancel ends the blocked read promptly, without a frame, as a cancel.
    sim->set_extra_frame_time(10s);
    auto reader = std::async(std::launch::async, [&] { return error_of([&] { read8(); }); });
    std::this_thread::sleep_for(30ms);
    const auto t0 = Clock::now();
    EXPECT_EQ(driver->cancel_exposure(0), 1);
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reader.get(), "Exposure cancelled");
    EXPECT_TRUE(driver->take_no_new_frame());
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_TRUE(state.exposure_cancelled.load());
    sim->set_extra_frame_time(0us);

    // A library answer other than the error code counts as started: the read goes on to wait
    // for the frame (which, the exposure not being begun by the scripted answer, fails).
    sim->faults().fail("ExpQHYCCDSingleFrame", 0x2001);
    const int waits = sim->faults().calls("GetQHYCCDSingleFrame");
    EXPECT_EQ(error_of([&] { read8(); }), "Unable to get exposure - code is -1");
    EXPECT_EQ(sim->faults().calls("GetQHYCCDSingleFrame"), waits + 1);
    sim->faults().fail("ExpQHYCCDSingleFrame", -1);
    EXPECT_EQ(error_of([&] { driver->get_frame_8(frame.data()); }), "Unable to start long exposure mode - code is -1");
    EXPECT_TRUE(driver->take_no_new_frame()) << "a failed read is marked as no frame";
    sim->faults().fail("GetQHYCCDSingleFrame", 5);
    EXPECT_EQ(error_of([&] { driver->get_frame_8(frame.data()); }), "Unable to get exposure - code is 5");
    EXPECT_TRUE(driver->take_no_new_frame());
    std::this_thread::sleep_for(5ms);   // the exposure the failed read left running ends
    ASSERT_TRUE(read8());
    EXPECT_GT(frame_number(), first);

    // A failed library cancel leaves frames blocked and says so.
    sim->faults().fail("CancelQHYCCDExposing", -1);
    EXPECT_EQ(driver->cancel_exposure(0), 0);
    EXPECT_TRUE(driver->frames_blocked());
    EXPECT_TRUE(driver->wait_aborted());
}

TEST_F(Qhy, ExposureChangeDuringLongExposureRunsTheFix)
{
    open({colour_single()});
    state.exposure = 50000;
    start(1);
    driver->set_long_exposure_mode(1);
    ASSERT_TRUE(read8());
    sim->faults().reset_counts();

    state.exposure = 80000;
    driver->set_exposure(80000);
    EXPECT_TRUE(driver->exposure_fix_is_pending());
    EXPECT_EQ(sim->faults().calls("CancelQHYCCDExposing"), 1) << "the running exposure is cancelled";
    int thrown = 0;
    try {
        driver->get_frame_8(frame.data());
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, -9);
    EXPECT_TRUE(driver->take_no_new_frame());
    EXPECT_FALSE(driver->exposure_fix_is_pending());
    EXPECT_EQ(sim->faults().calls("CancelQHYCCDExposing"), 3);
    EXPECT_EQ(sim->faults().calls("ExpQHYCCDSingleFrame"), 1) << "one throw-away frame";
    EXPECT_EQ(sim->exposure_us(), 80000) << "the real exposure is restored";
    ASSERT_TRUE(read8());

    // A gain change does the same; short-exposure mode never does.
    driver->set_control(qhy_gain, 20, "");
    EXPECT_TRUE(driver->exposure_fix_is_pending());
    EXPECT_THROW(driver->get_frame_8(frame.data()), int);
    driver->set_long_exposure_mode(0);
    driver->set_control(qhy_gain, 21, "");
    EXPECT_FALSE(driver->exposure_fix_is_pending());
}

// A cancel that lands while a changed exposure is being prepared (in the fix's throw-away frame,
// between the fix and the exposure, or as the exposure starts) ends the exposure that follows
// and is reported as a cancel; the library stand-in holds the capture thread at the point.
TEST_F(Qhy, CancelWhileTheExposureIsPreparedEndsTheExposureThatFollows)
{
    open({colour_single()});
    state.exposure = 600000000;   // ten minutes, 0.6 s scaled
    start(1);
    const auto outcome = [&] {
        driver->take_no_new_frame();   // as the engine does: a mark a failed read left is not this read's
        try {
            return read8() ? std::string("frame") : std::string("no frame");
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        } catch (int code) {
            return code == Cam_Processor::skip_frame ? std::string("fix frame") : "code " + std::to_string(code);
        }
    };
    const auto wait_until = [](auto done) {
        const auto end = Clock::now() + 60s;
        while (!done() && Clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return done();
    };
    struct Case {
        const char* window;
        bool after_fix;     // the fix's frame has been taken before the cancel
        const char* held;   // the library call the capture thread is held in while the cancel comes
        int32_t keep_blocked;
        const char* next;   // the next read once the cancel has been reported
    };
    const Case cases[] = {
        {"in the fix's frame", false, "GetQHYCCDSingleFrame", 0, "fix frame"},
        {"in the fix's frame, frames kept blocked", false, "GetQHYCCDSingleFrame", 1, "no frame"},
        {"between the fix and the exposure", true, nullptr, 0, "frame"},
        {"as the exposure starts", true, "ExpQHYCCDSingleFrame", 0, "frame"},
        {"as the exposure starts, frames kept blocked", true, "ExpQHYCCDSingleFrame", 1, "no frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        sim->faults().clear();
        driver->set_long_exposure_mode(1);
        driver->set_exposure(state.exposure);   // as the main window sends it
        ASSERT_TRUE(driver->exposure_fix_is_pending());
        if (c.after_fix) {
            ASSERT_EQ(outcome(), "fix frame");
        }
        const uint64_t begun = sim->exposures_begun();
        std::string read;
        int64_t cancelled = 0;
        if (!c.held) {
            cancelled = driver->cancel_exposure(c.keep_blocked);
            read = outcome();
        } else {
            const int entered = sim->faults().calls(c.held);
            sim->faults().hang(c.held, 10min);
            auto reader = std::async(std::launch::async, outcome);
            ASSERT_TRUE(wait_until([&] { return sim->faults().calls(c.held) > entered; }));
            const int library_cancels = sim->faults().calls("CancelQHYCCDExposing");
            auto canceller = std::async(std::launch::async, [&] { return driver->cancel_exposure(c.keep_blocked); });
            // The cancel has counted itself and told the library; it waits for the read to end.
            const bool cancel_sent = wait_until([&] { return sim->faults().calls("CancelQHYCCDExposing") > library_cancels; });
            sim->faults().release_hangs();
            ASSERT_TRUE(cancel_sent);
            read = reader.get();
            cancelled = canceller.get();
        }
        EXPECT_EQ(read, "Exposure cancelled");
        EXPECT_EQ(cancelled, 1);
        EXPECT_TRUE(state.exposure_cancelled.load());
        EXPECT_EQ(sim->exposure_left(), std::chrono::nanoseconds(0)) << "no exposure is left running";
        if (!c.after_fix) {
            EXPECT_EQ(sim->exposures_begun(), begun + 1) << "the fix's frame only";
            EXPECT_TRUE(driver->exposure_fix_is_pending()) << "the fix runs again before the next exposure";
        } else if (!c.held) {
            EXPECT_EQ(sim->exposures_begun(), begun) << "the exposure never began";
        }
        EXPECT_EQ(outcome(), c.next);
    }
}

TEST_F(Qhy, FormatChangeMidStreamKeepsTheCameraOpen)
{
    open({colour_live()});
    start(1);
    ASSERT_TRUE(read8());
    // Before the loop ended close_camera leaves the camera alone.
    const std::string log = log_of([&] { driver->close_camera(); });
    EXPECT_NE(log.find("[QHY] Camera already closed or not is not going to be closed"), std::string::npos);
    EXPECT_TRUE(driver->camera_is_open());

    // A format change ends the loop without permission to close.
    driver->end_camera_loop(0);
    driver->close_camera();
    EXPECT_TRUE(driver->camera_is_open());
    EXPECT_TRUE(sim->is_open());
    driver->set_pixel_format(2);   // RAW 16
    driver->set_resolution(800, 600, 1);
    start(2);
    std::vector<uint16_t> out(800 * 600);
    driver->get_frame_16(out.data());
    EXPECT_FALSE(driver->take_no_new_frame()) << "the new loop streams";
    EXPECT_EQ(sim->format().width, 800u);

    driver->end_camera_loop(1);
    driver->close_camera();
    EXPECT_FALSE(driver->camera_is_open());
    EXPECT_FALSE(sim->is_open());
}

TEST_F(Qhy, EveryDriverObjectHoldsTheLibraryOnItsOwn)
{
    const int before = Qhy_Sim::resource_count();
    open({colour_live()});
    start(1);
    {
        // The connection dialog builds and drops other QHY drivers while this one streams.
        qhy_Processor other;
        EXPECT_EQ(Qhy_Sim::resource_count(), before + 2);
        EXPECT_EQ(other.scan_cameras(), 1);
    }
    ASSERT_TRUE(read8());
    driver->force_connection_reset();
    EXPECT_TRUE(driver->camera_is_open()) << "a reset does not reopen or close";
    ASSERT_TRUE(read8());
    driver->set_control(75, 0, "");
    driver->set_long_exposure_mode(1);
    EXPECT_EQ(error_of([&] { driver->force_connection_reset(); }),
              "Connection to camera lost, connection monitor not implemented for long exposure frame mode.");
}
