// The Player One camera driver on the library stand-in: its tables, discovery and opening,
// formats by sensor depth, frame sizes, the read time-out that follows the exposure,
// configurations (heater and fan scaling, temperatures), region of interest, binned sizes,
// cancelling, ending the loop and closing, and that a read without a new frame never passes
// as one.
#include "drivers/p1_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "sdk/playerone/poa_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace Orvantel;
using namespace std::chrono_literals;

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

int64_t library_value(int camera_id, int config)
{
    int64_t v = 0;
    bool a = false;
    Poa_Sim::camera(camera_id)->get_control(config, v, a);
    return v;
}

class P1 : public ::testing::Test {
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
        Poa_Sim::use_environment();
        Orv_Sim::set_time_scale(1.0);
    }
    void open(std::vector<Orv_Sim::Sensor_Model> models, unsigned format_index = 2, uint16_t w = 640,
              uint16_t h = 480)
    {
        Poa_Sim::use_models(std::move(models));
        driver->set_capture_state(&state);
        ASSERT_GT(driver->scan_cameras(), 0);
        driver->open_camera(0);
        driver->list_pixel_formats();
        driver->list_resolutions();
        driver->set_pixel_format(format_index);
        driver->set_resolution(w, h, 1);
        sim = Poa_Sim::camera(0);
    }
    void start(int bytes_per_pixel)
    {
        driver->set_buffer_size(bytes_per_pixel);
        driver->prepare_16bit_buffer(&peak, &floor, true);
        bool retry = false;
        driver->init_camera(retry);
        driver->start_streaming();
        driver->set_exposure(state.exposure.load());
        frame.assign(size_t(driver->get_buffer_size()) + 16, 0xEE);
    }
    bool read8()
    {
        driver->get_frame_8(frame.data());
        return !driver->take_no_new_frame();
    }
    uint32_t frame_number() const { return Orv_Sim::read_frame_number(frame.data(), sim->format()); }

    Capture_State state;
    std::unique_ptr<p1_Processor> driver = std::make_unique<p1_Processor>();
    std::shared_ptr<Orv_Sim::Camera> sim;
    std::vector<uint8_t> frame;
    uint16_t peak = 0, floor = 0;
};

} // namespace

TEST(P1Tables, ControlMap)
{
    p1_Processor d;
    const std::pair<int, int> map[] = {{1, 28},   {3, 0},    {4, 1},    {11, 4},      {12, 5},      {13, 6},
                                       {15, 7},   {24, 18},  {25, 17},  {26, 16},     {27, 1005},   {29, 3},
                                       {32, 21},  {33, 20},  {36, 1003}, {40, 1004},  {41, 950002}, {45, 1001},
                                       {46, 1000}, {47, 1002}, {79, 950003}, {2, 99999999}, {5, 99999999},
                                       {21, 99999999}, {57, 99999999}};
    for (const auto& [common, code] : map)
        EXPECT_EQ(d.map_control_id(Control_Id(common)), code) << "common type " << common;
    EXPECT_TRUE(d.is_native_control(Control_Id(47)));
    EXPECT_FALSE(d.is_native_control(Control_Id(46)));
    EXPECT_EQ(d.get_exposure_units_per_ms(), 1000);
    int32_t r = 1, g = 1, b = 1, f = 1;
    d.get_white_balance_values(r, g, b, f);
    EXPECT_EQ(std::make_tuple(r, g, b, f), std::make_tuple(0, 0, 0, 0));
}

TEST_F(P1, DiscoveryAndOpening)
{
    Poa_Sim::use_models({});
    EXPECT_EQ(driver->scan_cameras(), 0);
    std::string error;
    const std::string log = log_of([&] { error = error_of([&] { driver->open_camera(0); }); });
    EXPECT_EQ(error, "No P1 cameras found");
    EXPECT_NE(log.find("[P1] Error: No P1 cameras found"), std::string::npos) << log;

    Poa_Sim::use_models({Poa_Sim::stock_model(0), Poa_Sim::stock_model(1)});
    ASSERT_EQ(driver->scan_cameras(), 2);
    EXPECT_EQ(error_of([&] { driver->get_camera_entry(5); }), "Unable to count cameras: Invalid index");
    EXPECT_EQ(driver->get_camera_entry(1), "Poseidon-M Pro");
    EXPECT_EQ(error_of([&] { driver->open_camera(2); }), "Internal error in the P1 subsystem");
    Poa_Sim::camera(1)->faults().fail("POAInitCamera", poa_device_not_found);
    EXPECT_EQ(error_of([&] { driver->open_camera(1); }),
              "Initialisation of the camera failed: Camera not found, it may have been removed");
    EXPECT_FALSE(driver->camera_is_open());
    driver->open_camera(1);
    EXPECT_TRUE(driver->camera_is_open());
    EXPECT_EQ(driver->get_bin_count(), 4);
    const std::string again = log_of([&] { driver->open_camera(0); });
    EXPECT_NE(again.find("[P1] Camera is already open"), std::string::npos);
    EXPECT_EQ(driver->get_camera_name(), "Poseidon-M Pro");
}

TEST_F(P1, FormatsFollowTheSensor)
{
    struct Case {
        Orv_Sim::Sensor_Model model;
        std::vector<std::pair<std::string, int>> formats;
    };
    Case cases[] = {
        {Poa_Sim::make_model("Mars-C", 1920, 1080, {.colour = true, .bit_depth = 12}),
         {{"RGB-24", 2}, {"MONO-8", 3}, {"RAW-8", 0}, {"RAW-16", 1}}},
        {Poa_Sim::make_model("Apollo-C", 1280, 1024, {.colour = true, .bit_depth = 8}),
         {{"RGB-24", 2}, {"MONO-8", 3}, {"RAW-8", 0}}},
        {Poa_Sim::make_model("Neptune-M", 1920, 1080, {.colour = false, .bit_depth = 12}),
         {{"MONO-8", 0}, {"MONO-16", 1}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.model.name);
        driver = std::make_unique<p1_Processor>();
        Poa_Sim::use_models({c.model});
        driver->scan_cameras();
        driver->open_camera(0);
        driver->list_pixel_formats();
        std::vector<std::pair<std::string, int>> formats;
        for (unsigned i = 0; i < driver->get_pixel_format_count(); ++i)
            formats.emplace_back(driver->get_pixel_format_name(i), driver->get_pixel_format_code(i));
        EXPECT_EQ(formats, c.formats);
        for (unsigned i = 0; i < formats.size(); ++i) {
            driver->set_pixel_format(i);
            const int code = formats[i].second;
            EXPECT_EQ(driver->is_colour_stream(), c.model.colour && code != 3) << code;
            EXPECT_EQ(driver->needs_debayer(), c.model.colour && (code == 0 || code == 1)) << code;
            EXPECT_EQ(driver->get_colour_layout(), driver->is_colour_stream() ? Ids::layout_raw_bayer : Ids::layout_mono);
            bool sixteen = false;
            int32_t adc = 0;
            driver->get_format_depth(sixteen, adc);
            EXPECT_EQ(sixteen, code == 1);
            EXPECT_EQ(adc, c.model.adc_bits);
        }
        EXPECT_EQ(driver->get_bayer_pattern(), c.model.colour ? Ids::bayer_rggb : -1);
        double x = 0, y = 0;
        driver->get_pixel_size(x, y);
        EXPECT_EQ(x, c.model.pixel_um);
    }
}

TEST_F(P1, FrameBytesAndTheReadTimeOut)
{
    const std::pair<unsigned, int> sizes[] = {{0, 3}, {1, 1}, {2, 1}, {3, 2}};   // format index, bytes per pixel
    for (const auto& [index, bytes] : sizes) {
        driver = std::make_unique<p1_Processor>();
        open({Poa_Sim::stock_model(0)}, index);
        driver->set_buffer_size(bytes);
        bool retry = false;
        driver->init_camera(retry);
        EXPECT_EQ(driver->read_bytes(), 640 * 480 * bytes) << "format " << driver->get_format_code();
        EXPECT_EQ(driver->wait_ms(), 1000000) << "1000 s until an exposure is set";
    }
    // The time-out follows the exposure the capture holds, plus a second.
    state.exposure = 5000000;
    driver->set_exposure(5000000);
    EXPECT_EQ(driver->wait_ms(), 6000);
    driver->start_streaming();
    frame.assign(640 * 480 * 2, 0);
    std::vector<uint16_t> out(640 * 480);
    driver->prepare_16bit_buffer(&peak, &floor, true);
    driver->get_frame_16(out.data());
    EXPECT_FALSE(driver->take_no_new_frame());
    EXPECT_EQ(Poa_Sim::last_wait_ms(0), 6000);
}

TEST_F(P1, ATimedOutReadIsAnErrorNeverAFrame)
{
    open({Poa_Sim::stock_model(0)});
    state.exposure = 20000;
    start(1);
    ASSERT_TRUE(read8());
    const uint32_t first = frame_number();
    ASSERT_TRUE(read8());
    EXPECT_EQ(frame_number(), first + 1);
    // A frame that does not come within the exposure and a second (scaled) fails the read.
    sim->set_extra_frame_time(10s);
    read8();
    EXPECT_EQ(error_of([&] { driver->get_frame_8(frame.data()); }), "Exposure error: Timeout");
    EXPECT_TRUE(driver->take_no_new_frame());
    sim->set_extra_frame_time(0us);
    sim->faults().fail("POAGetImageData", poa_exposure_failed);
    EXPECT_EQ(error_of([&] { driver->get_frame_8(frame.data()); }), "Exposure error: Exposure failed");
    EXPECT_TRUE(driver->take_no_new_frame());
}

TEST_F(P1, ConfigurationsAndTheirScales)
{
    open({Poa_Sim::stock_model(1)}, 0);
    driver->set_control(20, 4, "");
    EXPECT_EQ(library_value(0, poa_heater_on), 1);
    EXPECT_EQ(library_value(0, poa_heater_power), 40);
    driver->set_control(20, 0, "");
    EXPECT_EQ(library_value(0, poa_heater_on), 0);
    EXPECT_EQ(library_value(0, poa_heater_power), 40) << "switching off leaves the power";
    driver->set_control(21, 10, "");
    EXPECT_EQ(library_value(0, poa_fan_power), 100);
    EXPECT_EQ(driver->get_control_current(21), 100);
    driver->set_control(18, 1, "");
    EXPECT_EQ(driver->get_control_current(1005), 1);
    driver->set_control(poa_gain, 250, "");
    EXPECT_EQ(library_value(0, poa_gain), 250);
    sim->force_control(poa_temperature, -127);
    EXPECT_EQ(driver->get_control_current(3), -12);
    EXPECT_DOUBLE_EQ(driver->get_sensor_temperature(), -12.7);
    EXPECT_EQ(driver->get_control_current(1), -9999) << "gain is not read back";
    EXPECT_EQ(driver->get_control_current(99999999), -9999);
    sim->faults().fail("POAGetConfig", poa_device_not_found, 2);
    EXPECT_EQ(driver->get_control_current(3), -9999);
    EXPECT_EQ(driver->get_sensor_temperature(), -9999.0);

    int32_t lo = 0, hi = 0, def = 0, flag = 0;
    ASSERT_TRUE(driver->get_control_range(poa_gain, lo, hi, def, flag));
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(0, 600, 100));
    ASSERT_TRUE(driver->get_control_range(20, lo, hi, def, flag));
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0, 10));
    int64_t elo = 0, ehi = 0, edef = 0;
    ASSERT_TRUE(driver->get_exposure_range(elo, ehi, edef, flag));
    EXPECT_EQ(ehi, 2000000000);
    EXPECT_TRUE(driver->has_control(poa_cooler_on));
    EXPECT_FALSE(driver->has_control(1002)) << "no white balance on a mono camera";
    EXPECT_TRUE(driver->has_control(1003)) << "integration of mono 8-bit frames";

    sim->faults().fail("POASetConfig", poa_config_not_writable);
    EXPECT_EQ(error_of([&] { driver->set_control(poa_offset, 3, ""); }),
              "Unable to set the value for control  ID: control 7 Value: 3: Configuration cannot be written");
    sim->faults().fail("POASetConfig", poa_operation_failed);
    EXPECT_EQ(error_of([&] { driver->set_control(1002, 1, ""); }),
              "Unable to toggle auto white balance RED: Operation failed");
}

TEST_F(P1, HeaterAndFanRangesEvenWhenTheCameraLacksThem)
{
    open({Poa_Sim::stock_model(0)});
    int32_t lo = 5, hi = 5, def = 5, flag = 0;
    EXPECT_FALSE(driver->get_control_range(21, lo, hi, def, flag));
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(0, 10, 0));
    EXPECT_FALSE(driver->has_control(21));
}

TEST_F(P1, RoiAndBinnedSizes)
{
    uint16_t w = 1001, h = 751;
    EXPECT_EQ(driver->get_binned_size(w, h, 3), 250);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(uint16_t(332), uint16_t(250)));
    w = 1001, h = 751;
    driver->get_binned_size(w, h, 2);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(uint16_t(500), uint16_t(374))) << "the library takes even heights";

    open({Poa_Sim::stock_model(0)});
    start(1);
    driver->set_roi({10, 20});
    int32_t x = 0, y = 0;
    ASSERT_TRUE(driver->get_roi_position(x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 20)) << "the origin set is the origin read back";
    EXPECT_EQ(error_of([&] { driver->set_roi({1400, 0}); }), "ROI Error: Value out of limit");
    sim->faults().fail("POAGetImageStartPos", poa_not_opened);
    EXPECT_FALSE(driver->get_roi_position(x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
}

TEST_F(P1, CancelLongExposureAndAFailedCancel)
{
    open({Poa_Sim::stock_model(0)});
    state.exposure = 5000000;   // 5 ms scaled
    start(1);
    driver->set_long_exposure_mode(1);
    ASSERT_TRUE(read8());
    EXPECT_EQ(driver->cancel_exposure(1), 1);
    EXPECT_TRUE(state.exposure_cancelled.load());
    EXPECT_EQ(sim->exposure_us(), 1000) << "left at 1 ms until the exposure is applied again";
    EXPECT_FALSE(driver->reads_not_ready()) << "the 1 ms exposure frees the reads";
    driver->reapply_exposure();
    EXPECT_EQ(sim->exposure_us(), 5000000);

    state.exposure_cancelled = false;
    sim->faults().fail("POASetConfig", poa_device_not_found);
    const std::string log = log_of([&] { EXPECT_EQ(driver->cancel_exposure(0), 0) << "a failed cancel says so"; });
    EXPECT_NE(log.find("[P1] Unable to cancel exposure"), std::string::npos);
    EXPECT_FALSE(state.exposure_cancelled.load());
}

TEST_F(P1, FormatChangeMidStreamKeepsTheCameraOpen)
{
    open({Poa_Sim::stock_model(0)});
    start(1);
    ASSERT_TRUE(read8());
    std::string log = log_of([&] { driver->close_camera(); });
    EXPECT_NE(log.find("[P1] Not closing or camera already closed"), std::string::npos);
    EXPECT_TRUE(sim->is_open());

    log = log_of([&] { driver->end_camera_loop(0); });
    EXPECT_NE(log.find("[PI] Ending camera loop complete"), std::string::npos);
    EXPECT_FALSE(read8()) << "reads stop with the loop";
    driver->close_camera();
    EXPECT_TRUE(driver->camera_is_open()) << "a loop ended for a format change keeps the camera";
    EXPECT_TRUE(sim->is_open());
    driver->set_pixel_format(3);   // RAW-16
    driver->set_resolution(800, 600, 1);
    driver->set_buffer_size(2);
    driver->prepare_16bit_buffer(&peak, &floor, true);
    bool retry = false;
    driver->init_camera(retry);
    std::vector<uint16_t> out(800 * 600);
    driver->get_frame_16(out.data());
    EXPECT_FALSE(driver->take_no_new_frame()) << "the new loop reads again";

    driver->end_camera_loop(1);
    driver->close_camera();
    EXPECT_FALSE(driver->camera_is_open());
    EXPECT_FALSE(sim->is_open());

    log = log_of([&] { driver->force_connection_reset(); });
    EXPECT_NE(log.find("[PI] Connection Reset"), std::string::npos);
    Poa_Sim::use_models({});
    EXPECT_EQ(error_of([&] { driver->force_connection_reset(); }), "Camera not found on the bus");
}
