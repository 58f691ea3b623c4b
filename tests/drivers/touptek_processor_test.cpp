// The Touptek-family driver on the Toupcam stand-in: brands without a library, opening and
// its refusals, formats, binning, Bayer layout, region of interest, controls and their
// ranges, cooler figures, blocked reads and the error texts.
#include "drivers/touptek_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "sdk/touptek/toup_sim.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

using namespace Orvantel;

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

Orv_Sim::Sensor_Model model(const std::string& name, bool colour = true, int adc = 12, bool cooled = false,
                            Orv_Sim::Mosaic mosaic = Orv_Sim::Mosaic::rggb)
{
    Toup_Sim::Model_Options o;
    o.colour = colour;
    o.adc_bits = adc;
    o.cooled = cooled;
    o.mosaic = mosaic;
    return Toup_Sim::make_model(name, 1280, 960, o);
}

class Touptek : public ::testing::Test {
protected:
    void SetUp() override { Orv_Sim::set_time_scale(0.001); }
    void TearDown() override
    {
        driver.end_camera_loop(1);
        driver.close_camera();
        Toup_Sim::use_environment("touptek");
    }

    void open(std::vector<Orv_Sim::Sensor_Model> models, int index = 0)
    {
        Toup_Sim::use_models("touptek", std::move(models));
        driver.set_capture_state(&state);
        ASSERT_GT(driver.scan_cameras(), index);
        driver.open_camera(index);
    }
    std::shared_ptr<Orv_Sim::Camera> cam() { return Toup_Sim::camera("touptek", 0); }
    int64_t option(int code)
    {
        int64_t v = 0;
        bool a = false;
        cam()->get_control(code, v, a);
        return v;
    }

    Capture_State state;
    Touptek_Processor driver{1};
};

} // namespace

TEST(TouptekBrands, ABrandWithoutALibraryIsLoggedAndFindsNothing)
{
    for (int brand : {6, 7, 9}) {
        std::unique_ptr<Touptek_Processor> d;
        const std::string log = log_of([&] { d = std::make_unique<Touptek_Processor>(brand); });
        EXPECT_NE(log.find("[TOUPTEK] Camera type: " + std::to_string(brand) + " is null"), std::string::npos) << log;
        EXPECT_EQ(d->get_wrapper(), nullptr);
        EXPECT_EQ(d->scan_cameras(), 0);
        EXPECT_EQ(d->get_log_prefix(), "");
    }
    Touptek_Processor svbony(8);
    EXPECT_EQ(svbony.get_log_prefix(), "[SVBONY] ");
}

TEST_F(Touptek, OpeningChecksTheIndexAndOpensOnce)
{
    Toup_Sim::use_models("touptek", {});
    driver.scan_cameras();
    EXPECT_EQ(error_of([&] { driver.open_camera(0); }), "No TOUPCAM cameras found");
    Toup_Sim::use_models("touptek", {model("A"), model("B")});
    ASSERT_EQ(driver.scan_cameras(), 2);
    EXPECT_EQ(driver.get_camera_entry(1), "B");
    EXPECT_EQ(error_of([&] { driver.open_camera(2); }), "Internal error in the TOUPCAM subsystem");

    Toup_Sim::camera("touptek", 1)->faults().fail("Open", 1);
    EXPECT_EQ(error_of([&] { driver.open_camera(1); }), "Camera handle is null");
    EXPECT_FALSE(driver.camera_is_open());

    driver.open_camera(1);
    EXPECT_TRUE(driver.camera_is_open());
    EXPECT_EQ(driver.get_camera_name(), "B");
    EXPECT_EQ(driver.get_max_width(), 1280);
    const std::string again = log_of([&] { driver.open_camera(0); });
    EXPECT_NE(again.find("[TOUPCAM] Camera already open: 0"), std::string::npos) << again;
    EXPECT_EQ(driver.get_camera_name(), "B");
    EXPECT_EQ(driver.get_sdk_version(), "Toupcam SDK: simulated");
}

TEST_F(Touptek, AdcDepthGivesTheShiftMaskOrRefusesTheCamera)
{
    struct Case {
        int depth;
        int mask;
    };
    for (const Case c : {Case{8, 0}, Case{10, 6}, Case{12, 4}, Case{14, 2}, Case{16, 0}, Case{11, -1}}) {
        SCOPED_TRACE(c.depth);
        Touptek_Processor d(1);
        Toup_Sim::use_models("touptek", {model("Depth", true, c.depth)});
        ASSERT_EQ(d.scan_cameras(), 1);
        if (c.mask < 0) {
            EXPECT_EQ(error_of([&] { d.open_camera(0); }), "Unable to determine the ADC bit depth");
            EXPECT_FALSE(d.camera_is_open());
        } else {
            d.open_camera(0);
            EXPECT_EQ(d.get_shift_mask(), c.mask);
            EXPECT_EQ(d.get_max_bit_depth(), c.depth);
            d.end_camera_loop(1);
            d.close_camera();
        }
        Toup_Sim::use_environment("touptek");
    }
}

TEST_F(Touptek, FormatsFollowColourAndDepth)
{
    struct Case {
        bool colour;
        int depth;
        std::vector<std::string> names;
        std::vector<int> codes;
    };
    const Case cases[] = {{false, 8, {"MONO 8"}, {4}},
                          {false, 12, {"MONO 8", "MONO 16"}, {4, 5}},
                          {true, 8, {"RAW 8", "RGB 24"}, {0, 2}},
                          {true, 12, {"RAW 8", "RAW 16", "RGB 24", "RGB 48"}, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        Touptek_Processor d(1);
        Toup_Sim::use_models("touptek", {model("F", c.colour, c.depth)});
        d.scan_cameras();
        d.open_camera(0);
        d.list_pixel_formats();
        ASSERT_EQ(d.get_pixel_format_count(), c.names.size());
        for (unsigned i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(d.get_pixel_format_name(i), c.names[i]);
            EXPECT_EQ(d.get_pixel_format_code(i), c.codes[i]);
            EXPECT_EQ(d.get_pixel_format_compression(i), "Uncompressed");
        }
        EXPECT_EQ(d.get_colour_layout(), c.colour ? 0 : 2);
        EXPECT_EQ(d.is_colour_stream(), c.colour);
        d.end_camera_loop(1);
        d.close_camera();
        Toup_Sim::use_environment("touptek");
    }
}

TEST_F(Touptek, BinningIsOfferedAtFullSizeOnlyAndTheRegionStartsEven)
{
    open({model("Bin")});
    driver.list_pixel_formats();
    driver.list_resolutions();
    driver.set_pixel_format(0);
    driver.set_resolution(1280, 960, 1);
    driver.update_bin_count();
    EXPECT_EQ(driver.get_bin_count(), 8);
    driver.set_resolution(640, 480, 1);
    driver.update_bin_count();
    EXPECT_EQ(driver.get_bin_count(), 1);

    bool retry = false;
    driver.init_camera(retry);
    state.roi_x = 101;
    state.roi_y = 50;
    driver.set_roi(Roi_Position{});
    int32_t x = 0, y = 0;
    ASSERT_TRUE(driver.get_roi_position(x, y));
    EXPECT_EQ(x, 102);
    EXPECT_EQ(y, 50);
    EXPECT_TRUE(driver.supports_custom_resolution());
    state.roi_x = 700;   // 700 + 640 is past the sensor
    EXPECT_EQ(error_of([&] { driver.set_roi(Roi_Position{}); }),
              "Failed to set ROI (One or more arguments are not valid)");
}

TEST_F(Touptek, BayerCodeComesFromTheRawFourCC)
{
    struct Case {
        Orv_Sim::Mosaic mosaic;
        int code;
    };
    for (const Case c : {Case{Orv_Sim::Mosaic::grbg, 3}, Case{Orv_Sim::Mosaic::gbrg, 2}, Case{Orv_Sim::Mosaic::bggr, 1},
                         Case{Orv_Sim::Mosaic::rggb, 0}}) {
        Touptek_Processor d(1);
        Toup_Sim::use_models("touptek", {model("Mosaic", true, 12, false, c.mosaic)});
        d.scan_cameras();
        d.open_camera(0);
        EXPECT_EQ(d.get_bayer_pattern(), c.code);
        if (c.code == 3) {
            Toup_Sim::camera("touptek", 0)->faults().fail("get_RawFormat", TOUP_E_FAIL);
            EXPECT_EQ(d.get_bayer_pattern(), 0) << "a failed read";
        }
        d.end_camera_loop(1);
        d.close_camera();
        Toup_Sim::use_environment("touptek");
    }
}

TEST_F(Touptek, ControlMapAndSupportFollowTheModel)
{
    open({model("Cooled", true, 14, true)});
    struct Row {
        int common, code;
    };
    for (const Row r : {Row{2, 42}, Row{4, 34}, Row{5, 37}, Row{6, 35}, Row{7, 36}, Row{9, 39}, Row{10, 38},
                        Row{15, 44}, Row{16, 41}, Row{17, 40}, Row{21, 58}, Row{24, 45}, Row{25, 48}, Row{26, 49},
                        Row{27, 46}, Row{28, 52}, Row{29, 51}, Row{32, 47}, Row{33, 50}, Row{40, 56}, Row{41, 55},
                        Row{46, 53}, Row{53, 54}, Row{77, 2021072801}, Row{83, 43}, Row{84, 57}, Row{85, 61},
                        Row{86, 60}, Row{1, 99999999}, Row{87, 99999999}})
        EXPECT_EQ(driver.map_control_id(Control_Id(r.common)), r.code) << r.common;
    EXPECT_FALSE(driver.is_native_control(Control_Id(4)));

    for (int code : {45, 48, 49, 51, 47, 50, 55, 53, 58, 57, 61, 60})
        EXPECT_TRUE(driver.has_control(code)) << code;
    for (int code : {34, 35, 42, 43, 44, 46, 52, 59, 99999999})
        EXPECT_FALSE(driver.has_control(code)) << code;

    // Ranges: conversion gain with three steps, the cooler target in degrees, the fan.
    int32_t lo = -1, hi = -1, def = -1, step = -1;
    ASSERT_TRUE(driver.get_control_range(43, lo, hi, def, step));
    EXPECT_EQ(std::vector<int32_t>({lo, hi, def, step}), std::vector<int32_t>({0, 3, 0, 1}));
    ASSERT_TRUE(driver.get_control_range(48, lo, hi, def, step));
    EXPECT_EQ(std::vector<int32_t>({lo, hi, def}), std::vector<int32_t>({-50, 40, 10}));
    std::string log = log_of([&] { EXPECT_TRUE(driver.get_control_range(47, lo, hi, def, step)); });
    EXPECT_EQ(std::vector<int32_t>({lo, hi, def}), std::vector<int32_t>({0, 3, 1}));
    EXPECT_EQ(log.find("failed"), std::string::npos) << "the fan setting was readable: " << log;
    ASSERT_TRUE(driver.get_control_range(50, lo, hi, def, step));
    EXPECT_EQ(std::vector<int32_t>({lo, hi, def}), std::vector<int32_t>({0, 10, 0}));
    ASSERT_TRUE(driver.get_control_range(34, lo, hi, def, step));
    EXPECT_EQ(std::vector<int32_t>({lo, hi, def, step}), std::vector<int32_t>({100, 5000, 100, 1}));
    ASSERT_TRUE(driver.get_control_range(44, lo, hi, def, step));
    EXPECT_EQ(hi, 1984) << "black level of a 14-bit camera";
    EXPECT_TRUE(driver.get_control_range(42, lo, hi, def, step));

    // Image controls exist for the processed formats only.
    driver.list_pixel_formats();
    driver.set_pixel_format(0);   // RAW 8
    EXPECT_FALSE(driver.get_control_range(35, lo, hi, def, step));
    driver.set_pixel_format(2);   // RGB 24
    ASSERT_TRUE(driver.get_control_range(41, lo, hi, def, step));
    EXPECT_EQ(std::vector<int32_t>({lo, hi, def}), std::vector<int32_t>({2000, 15000, 6503}));
    EXPECT_TRUE(driver.has_control(54));

    // High full-well and low noise exist on the Altair and SVBONY libraries only.
    EXPECT_EQ(error_of([&] { driver.get_control_current(61); }), "Invalid native option id ( Option ID was: 31 )");
}

TEST_F(Touptek, TargetTemperatureIsInDegreesForUsAndTenthsForTheLibrary)
{
    open({model("Cooled", true, 14, true)});
    const std::string log = log_of([&] { driver.set_control(48, -15, ""); });
    EXPECT_EQ(option(TOUP_OPTION_TECTARGET), -150);
    EXPECT_NE(log.find("[TOUPCAM] Target Temperature value set to -15"), std::string::npos) << log;
    cam()->force_control(TOUP_OPTION_TECTARGET, -153);
    EXPECT_EQ(driver.get_control_current(48), -15);
}

TEST_F(Touptek, CoolerPowerIsAPercentOfTheMaximumVoltage)
{
    open({model("Cooled", true, 14, true)});
    bool retry = false;
    driver.list_pixel_formats();
    driver.set_pixel_format(0);
    driver.set_resolution(640, 480, 1);
    driver.init_camera(retry);
    EXPECT_EQ(driver.get_cooler_max_voltage(), 240);
    cam()->force_control(TOUP_OPTION_TEC_VOLTAGE, 120);
    EXPECT_EQ(driver.get_control_current(49), 0) << "no cooler-state read has found the cooler on";

    driver.set_control(45, 1, "");
    EXPECT_EQ(driver.get_control_current(46), 1);
    cam()->force_control(TOUP_OPTION_TEC_VOLTAGE, 120);
    int32_t percent = 0;
    const std::string log = log_of([&] { percent = driver.get_control_current(49); });
    EXPECT_EQ(percent, 50);
    EXPECT_NE(log.find("Getting cooler power: 12 volts ( percent: 50.000000 )"), std::string::npos) << log;

    // A maximum of 0 volts gives no percentage rather than a division by zero.
    cam()->force_control(TOUP_OPTION_TEC_VOLTAGE_MAX, 0);
    driver.set_control(45, 1, "");
    EXPECT_EQ(driver.get_cooler_max_voltage(), 0);
    EXPECT_EQ(driver.get_control_current(49), -9999);

    // An unreadable maximum (-1) gives no percentage either.
    cam()->faults().fail("get_Option", TOUP_E_FAIL);
    driver.set_control(45, 1, "");
    EXPECT_EQ(driver.get_cooler_max_voltage(), -1);
    EXPECT_EQ(driver.get_control_current(49), -9999);

    EXPECT_EQ(error_of([&] { driver.set_control(49, 10, ""); }),
              "Cooler power is read only feedback to the user, setting cooler power is not supported for this "
              "class of camera.");
}

TEST_F(Touptek, BlockedReadsAnswerWithoutAskingTheLibrary)
{
    open({model("Cooled", true, 14, true)});
    cam()->force_control(Toup_Sim::value_temperature, -153);
    EXPECT_DOUBLE_EQ(driver.get_sensor_temperature(), -15.3);
    driver.force_connection_reset();
    ASSERT_TRUE(driver.reads_are_blocked());
    cam()->faults().reset_counts();
    EXPECT_EQ(driver.get_control_current(47), -9999);
    EXPECT_EQ(driver.get_sensor_temperature(), -9999);
    EXPECT_EQ(cam()->faults().calls("get_Option") + cam()->faults().calls("get_Temperature"), 0);
    driver.set_exposure(1000);   // a written exposure lifts the block
    EXPECT_FALSE(driver.reads_are_blocked());
    cam()->faults().fail("get_Temperature", TOUP_E_FAIL);
    EXPECT_EQ(driver.get_sensor_temperature(), -9999);
}

TEST_F(Touptek, RefusedControlsAndLibraryResultsReadAsText)
{
    open({model("Plain")});
    EXPECT_EQ(error_of([&] { driver.set_control(55, 1, ""); }),
              "Control error: Fall-through  (" + std::system_category().message(55) + ")");
    cam()->faults().fail("put_ExpoAGain", TOUP_E_FAIL);
    EXPECT_EQ(error_of([&] { driver.set_control(34, 200, ""); }),
              "Control error  (Generic failure) control id is 34");
    EXPECT_EQ(error_of([&] { driver.set_control(47, 1, ""); }),
              "Control error: Fan (Not supported or not implemented)") << "an uncooled camera has no fan";
    driver.set_control(950002, 1, "");
    driver.set_control(99999999, 1, "");

    driver.set_long_exposure_mode(1);
    EXPECT_TRUE(driver.in_long_exposure_mode());
    try {
        driver.set_control(58, 0, "");
        ADD_FAILURE() << "no throw";
    } catch (int code) {
        EXPECT_EQ(code, -999);
    }
    driver.set_long_exposure_mode(0);
    driver.set_control(58, 0, "");
    EXPECT_EQ(driver.get_exposure_mode(), 0);
    EXPECT_EQ(driver.get_control_current(58), -9999) << "reads stay blocked until the loop restarts";

    // One-touch white balance reports its result through the library's callback.
    driver.list_pixel_formats();
    driver.set_pixel_format(2);
    driver.set_exposure(1000);
    driver.set_control(54, 1, "");
    int32_t temp = 0, tint = 0;
    for (int i = 0; i < 30000 && temp == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        driver.get_extra_values(temp, tint);
    }
    EXPECT_EQ(temp, 6503);
    EXPECT_EQ(tint, 1000);

    driver.set_control(40, 1500, "");   // tint, keeping the temperature
    int64_t v = 0;
    bool a = false;
    cam()->get_control(Toup_Sim::value_tint, v, a);
    EXPECT_EQ(v, 1500);
    cam()->get_control(Toup_Sim::value_colour_temp, v, a);
    EXPECT_EQ(v, 6503);
    EXPECT_EQ(Touptek_Processor::result_text(int32_t(0x80004005)), "Generic failure");
}

TEST_F(Touptek, InitialisingSetsTheLibraryUpForTheFormat)
{
    open({model("Init")});
    driver.list_pixel_formats();
    struct Case {
        unsigned format;
        int raw, depth, rgb, bits, colour;
    };
    for (const Case c : {Case{0, 1, 0, -1, 8, 1}, Case{1, 1, 1, -1, 16, 1}, Case{2, 0, 0, 0, 24, 3},
                         Case{3, 0, 1, 1, 48, 3}}) {
        driver.set_pixel_format(c.format);
        driver.set_resolution(640, 480, 2);
        bool retry = false;
        driver.init_camera(retry);
        EXPECT_EQ(option(TOUP_OPTION_RAW), c.raw);
        EXPECT_EQ(option(TOUP_OPTION_BITDEPTH), c.depth);
        if (c.rgb >= 0) {
            EXPECT_EQ(option(TOUP_OPTION_RGB), c.rgb);
        }
        EXPECT_EQ(option(TOUP_OPTION_BINNING), 2);
        EXPECT_EQ(driver.get_pull_bits(), c.bits);
        EXPECT_EQ(driver.get_colour_mode(), c.colour);
        EXPECT_FALSE(driver.reads_are_blocked());
        EXPECT_EQ(driver.needs_debayer(), c.format < 2);
    }
    cam()->faults().fail("put_Option", TOUP_E_FAIL);
    bool retry = false;
    EXPECT_EQ(error_of([&] { driver.init_camera(retry); }), "Set OPTION_BINNING failed (Generic failure)");
}
