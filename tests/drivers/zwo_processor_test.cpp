// The ZWO camera driver on the library stand-in: its tables, discovery and opening, sizes and
// region of interest, controls, video reads, long exposures, cancelling and closing, and
// that a read without a new frame never passes as one.
#include "drivers/zwo_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/lookup_tables.h"
#include "app/orv_ids.h"
#include "sdk/zwo/zwo_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace Orvantel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A sensor with a 12-bit converter unless told otherwise. The final false leaves out cooling; the
// temperature test calls make_model itself with true.
Orv_Sim::Sensor_Model model(const char* name, uint32_t w, uint32_t h, bool colour, bool usb3, int adc = 12)
{
    return Zwo_Sim::make_model(name, w, h, colour, usb3, adc, false);
}

// The log of a block of code, as the console would show it without colours.
template <typename F>
std::string log_of(F&& f)
{
    console_log_enabled = true;
    console_colour_enabled = false;
    testing::internal::CaptureStdout();
    // f has to return normally: an exception here would skip the end of the capture and leave
    // logging switched on for later tests.
    f();
    std::string out = testing::internal::GetCapturedStdout();
    console_log_enabled = false;
    return out;
}

// Gives the text of a std::runtime_error, or "(no error)" when f returns, so a test can check for
// a quiet ending as exactly as for a particular message.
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

class Zwo : public ::testing::Test {
protected:
    // Simulated exposure times shrink a thousandfold: a 20 s exposure takes 20 ms of real time.
    // Pauses made by the driver itself are not shortened by this.
    void SetUp() override { Orv_Sim::set_time_scale(0.001); }
    void TearDown() override
    {
        try {
            // The argument 1 permits the close that follows. After end_camera_loop(0) close_camera
            // would refuse and leave the camera open.
            driver.end_camera_loop(1);
            driver.close_camera();
        } catch (const std::exception&) {
            // a test that unplugged or failed the camera
        }
        // Outside the try block, so the next test starts from the usual cameras and time scale
        // even when closing threw.
        Zwo_Sim::use_environment();
        Orv_Sim::set_time_scale(1.0);
    }
    // Opens camera `index` of these models in format `format_index` at w x h, bin 1.
    void open(std::vector<Orv_Sim::Sensor_Model> models, int index = 0, unsigned format_index = 0, uint16_t w = 640,
              uint16_t h = 480)
    {
        // The models have to be in place before the scan, which is when the driver counts them.
        Zwo_Sim::use_models(std::move(models));
        driver.set_capture_state(&state);
        // A failed ASSERT returns from open() only. The calling test goes on, with sim still null.
        ASSERT_GT(driver.scan_cameras(), index);
        // Fetching the entry also loads that camera's description, such as its Bayer pattern,
        // which can then be asked for before opening.
        driver.get_camera_entry(index);
        driver.open_camera(index);
        driver.list_pixel_formats();
        driver.list_resolutions();
        driver.set_pixel_format(format_index);
        driver.set_resolution(w, h, 1);
        // The test's own handle to the same camera, used to inject failures and to see what the
        // library side really did.
        sim = Zwo_Sim::camera(index);
    }
    // The engine's part before streaming: frame size, 16-bit buffer, init.
    void init(int bytes_per_pixel)
    {
        // The frame size depends on the bytes per pixel, so this comes after open() has set the
        // resolution and before get_buffer_size() is used below.
        driver.set_buffer_size(bytes_per_pixel);
        // The addresses of the fixture's peak and floor are handed over; the 16-bit test later
        // finds the highest sample in peak.
        driver.prepare_16bit_buffer(&peak, &floor, true);
        bool retry = false;
        driver.init_camera(retry);
        // 16 bytes more than a frame, all 0xEE, so that a write past the end shows up as a changed
        // byte.
        frame.assign(size_t(driver.get_buffer_size()) + 16, 0xEE);
    }
    // The simulation writes a running number into the pixels of each frame. Reading it back tells
    // a fresh frame from an old one left in the buffer.
    uint32_t frame_number_8() const { return Orv_Sim::read_frame_number(frame.data(), sim->format()); }

    Capture_State state;
    zwo_Processor driver;
    std::shared_ptr<Orv_Sim::Camera> sim;
    std::vector<uint8_t> frame;
    uint16_t peak = 0, floor = 0;
};

} // namespace

TEST(ZwoTables, ControlMap)
{
    zwo_Processor d;
    // Common control number on the left, the driver's on the right. 99999999 means there is no
    // such control: 7 and 12 are gaps among the mapped numbers, and 0 and 80 lie just outside
    // them.
    const std::pair<int, int> map[] = {{1, 6},   {2, 14},  {3, 1},  {4, 0},  {5, 2},  {6, 5},      {11, 3},
                                       {13, 4},  {22, 33}, {24, 17}, {25, 16}, {26, 15}, {27, 29},    {28, 30},
                                       {29, 8},  {32, 19}, {33, 21}, {36, 32}, {37, 31}, {40, 35},    {41, 950002},
                                       {45, 27}, {46, 26}, {47, 28}, {51, 11}, {52, 10}, {57, 34},    {79, 950003},
                                       {7, 99999999}, {12, 99999999}, {0, 99999999}, {80, 99999999}};
    for (const auto& [common, code] : map)
        EXPECT_EQ(d.map_control_id(Control_Id(common)), code) << "common type " << common;
    // Having a mapping and being native are separate questions: 46 maps to 26 in the table above,
    // yet it is not native.
    EXPECT_TRUE(d.is_native_control(Control_Id(47)));
    EXPECT_FALSE(d.is_native_control(Control_Id(46)));
    EXPECT_TRUE(d.is_usb_control(6));
    EXPECT_TRUE(d.is_usb_control(14));
    EXPECT_FALSE(d.is_usb_control(1));
    // 1000 units to the millisecond: exposures are in microseconds throughout this driver.
    EXPECT_EQ(d.get_exposure_units_per_ms(), 1000);
}

TEST(ZwoTables, ErrorTexts)
{
    // 17 and -1 lie just past either end of the known codes, and both must fall back to "Undefined
    // Error".
    const std::pair<int, const char*> texts[] = {
        {0, "Success"},          {1, "Invalid Index"},        {2, "Invalid ID"},       {3, "Invalid Control Type"},
        {4, "Camera Closed"},    {5, "Camera Removed"},       {6, "Invalid Camera Path"}, {7, "Invalid File Format"},
        {8, "Invalid Size"},     {9, "Invalid Image Type"},   {10, "Out of Boundary"}, {11, "Camera Timeout"},
        {12, "Invalid Sequence"}, {13, "Buffer too small"},   {14, "Video mode Active"}, {15, "Exposure in progress"},
        {16, "General Error"},   {17, "Undefined Error"},     {-1, "Undefined Error"}};
    for (const auto& [code, text] : texts)
        EXPECT_EQ(zwo_Processor::error_text(code), text) << code;
}

TEST_F(Zwo, DiscoveryAndOpeningFailures)
{
    Zwo_Sim::use_models({model("ZWO A", 640, 480, true, true), model("ZWO B", 640, 480, false, false)});
    // The library reports -1 cameras, which the scan turns into 0 so that later index checks work
    // with a sensible count. A failure set up without a repeat count lasts for one call, so the
    // next scan finds both cameras.
    Zwo_Sim::library_faults().fail("ASIGetNumOfConnectedCameras", -1);
    EXPECT_EQ(driver.scan_cameras(), 0);
    EXPECT_EQ(error_of([&] { driver.get_camera_entry(0); }), "No ZWO cameras found");
    EXPECT_EQ(error_of([&] { driver.open_camera(0); }), "No ZWO cameras found");

    ASSERT_EQ(driver.scan_cameras(), 2);
    EXPECT_EQ(driver.get_camera_entry(1), "ZWO B");
    // 2 is one past the last of two cameras, and -1 below checks the lower bound. With cameras
    // present the text differs from the one for none found.
    EXPECT_EQ(error_of([&] { driver.open_camera(2); }), "Internal error in the ZWO subsystem");
    EXPECT_EQ(error_of([&] { driver.get_camera_entry(-1); }), "Internal error in the ZWO subsystem");

    Zwo_Sim::camera(0)->faults().fail("ASIOpenCamera", 5);
    EXPECT_EQ(error_of([&] { driver.open_camera(0); }), "Connect error: Camera Removed");
    EXPECT_FALSE(driver.camera_is_open());

    // A failed initialisation leaves the camera open.
    Zwo_Sim::camera(0)->faults().fail("ASIInitCamera", 16);
    EXPECT_EQ(error_of([&] { driver.open_camera(0); }), "Cannot initialise the connected camera: General Error");
    EXPECT_TRUE(driver.camera_is_open());
    // Still camera 0, the one whose initialisation failed; TearDown has to close it.
    EXPECT_EQ(driver.sdk_camera_id(), 0);

    // A second opening while open touches nothing.
    const std::string log = log_of([&] { driver.open_camera(1); });
    // The log names the camera that was asked for, 1, while the camera that is open stays 0.
    EXPECT_NE(log.find("[ZWO] Camera already open: 1"), std::string::npos) << log;
    EXPECT_EQ(Zwo_Sim::camera(1)->faults().calls("ASIOpenCamera"), 0);
    EXPECT_EQ(driver.sdk_camera_id(), 0);
}

TEST_F(Zwo, OpenedCameraDescribesItself)
{
    auto colour = model("ZWO Colour", 1920, 1080, true, true);
    colour.bins = {1, 2};
    colour.pixel_um = 2.9;
    auto many_bins = model("ZWO Bins", 1920, 1080, false, false);
    // Sixteen binning levels, all of which must be counted for the mono camera below.
    many_bins.bins = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    open({colour, many_bins});
    EXPECT_EQ(driver.get_bin_count(), 2);
    EXPECT_EQ(driver.get_camera_name(), "ZWO Colour");
    EXPECT_EQ(driver.get_max_width(), 1920);
    double px = 0, py = 0;
    driver.get_pixel_size(px, py);
    EXPECT_EQ(px, 2.9);
    EXPECT_EQ(py, 2.9);
    EXPECT_TRUE(driver.is_usb3_camera());
    EXPECT_EQ(driver.get_sdk_version(), "ZWO SDK: simulated");
    ASSERT_EQ(driver.get_pixel_format_count(), 4);
    const char* names[] = {"RAW 8", "RAW 16", "RGB24 (8-bit)", "Y800"};
    // The position in the list is not the library's code: index 1, RAW 16, is code 2, and index 2,
    // RGB24, is code 1. Code that passes one for the other would mix up these two formats.
    const int codes[] = {0, 2, 1, 3};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(driver.get_pixel_format_name(i), names[i]);
        EXPECT_EQ(driver.get_pixel_format_code(i), codes[i]);
        EXPECT_EQ(driver.get_pixel_format_compression(i), "Uncompressed");
    }
    EXPECT_EQ(driver.get_resolution_at(0), std::make_pair(uint16_t(1920), uint16_t(1080)));

    // A second driver object on camera 1 while the fixture's driver has camera 0 open: each keeps
    // its own formats and sizes.
    zwo_Processor mono;
    mono.scan_cameras();
    mono.get_camera_entry(1);
    mono.open_camera(1);
    mono.list_pixel_formats();
    EXPECT_EQ(mono.get_bin_count(), 16);
    ASSERT_EQ(mono.get_pixel_format_count(), 2);
    EXPECT_EQ(mono.get_pixel_format_name(0), "MONO 8");
    EXPECT_EQ(mono.get_pixel_format_code(1), 2);
    // A mono sensor has no Bayer pattern, which is reported as -1.
    EXPECT_EQ(mono.get_bayer_pattern(), -1);
    EXPECT_FALSE(mono.is_usb3_camera());
    mono.close_camera();
    // Closing comes first; cleanup then empties the lists, so an index kept from before is no
    // longer valid.
    mono.cleanup();
    EXPECT_EQ(mono.get_pixel_format_count(), 0);
    EXPECT_EQ(mono.get_resolution_count(), 0);
}

TEST_F(Zwo, BayerPatternMap)
{
    const std::pair<Orv_Sim::Mosaic, int> map[] = {{Orv_Sim::Mosaic::rggb, Ids::bayer_rggb},
                                                   {Orv_Sim::Mosaic::bggr, Ids::bayer_bggr},
                                                   {Orv_Sim::Mosaic::grbg, Ids::bayer_grbg},   // library code 2
                                                   {Orv_Sim::Mosaic::gbrg, Ids::bayer_gbrg}};  // library code 3
    std::vector<Orv_Sim::Sensor_Model> models;
    for (const auto& [mosaic, index] : map) {
        models.push_back(model("ZWO", 640, 480, true, true));
        models.back().mosaic = mosaic;
    }
    Zwo_Sim::use_models(models);
    ASSERT_EQ(driver.scan_cameras(), 4);
    for (int i = 0; i < 4; ++i) {
        // No camera is opened here: the pattern comes from the description that get_camera_entry
        // loads, so it has to be called for each camera in turn.
        driver.get_camera_entry(i);
        EXPECT_EQ(driver.get_bayer_pattern(), map[i].second) << i;
    }
}

TEST_F(Zwo, FormatDependentAnswers)
{
    struct Case {
        bool colour;
        unsigned format_index;
        int adc;
        bool colour_stream;
        int layout;
        bool debayer;
        bool c31, c32, c34, c35;
    };
    // How the four controls follow the format: 34 goes with 8-bit formats; 32 with 8-bit formats
    // that are not raw Bayer; 31 with RGB24; 35 with a 16-bit format on a 12-bit converter, but
    // not on a 16-bit one. Y800 makes a colour camera answer like a mono one.
    const Case cases[] = {
        // colour camera: RAW 8, RAW 16 (12 and 16 bit), RGB24, Y800
        {true, 0, 12, true, Ids::layout_raw_bayer, true, false, false, true, false},
        {true, 1, 12, true, Ids::layout_raw_bayer, true, false, false, false, true},
        {true, 1, 16, true, Ids::layout_raw_bayer, true, false, false, false, false},
        {true, 2, 12, true, Ids::layout_rgb, false, true, true, true, false},
        {true, 3, 12, false, Ids::layout_mono, false, false, true, true, false},
        // mono camera: MONO 8, MONO 16
        {false, 0, 12, false, Ids::layout_mono, false, false, true, true, false},
        {false, 1, 12, false, Ids::layout_mono, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        // A new driver for each row, so nothing remembered from one format or camera can affect
        // the next.
        zwo_Processor d;
        Zwo_Sim::use_models({model("ZWO", 640, 480, c.colour, true, c.adc)});
        d.scan_cameras();
        d.get_camera_entry(0);
        d.open_camera(0);
        d.list_pixel_formats();
        d.set_pixel_format(c.format_index);
        // Names the row in failure messages, for example "colour RAW 16 12", since the converter
        // depth alone separates two of the rows.
        const std::string what = (c.colour ? "colour " : "mono ") + d.get_pixel_format_name(c.format_index) + " " +
                                 std::to_string(c.adc);
        EXPECT_EQ(d.is_colour_stream(), c.colour_stream) << what;
        EXPECT_EQ(d.get_colour_layout(), c.layout) << what;
        EXPECT_EQ(d.needs_debayer(), c.debayer) << what;
        EXPECT_EQ(d.has_control(31), c.c31) << what;
        EXPECT_EQ(d.has_control(32), c.c32) << what;
        EXPECT_EQ(d.has_control(34), c.c34) << what;
        EXPECT_EQ(d.has_control(35), c.c35) << what;
        EXPECT_EQ(d.has_control(2021072801), c.colour_stream) << what;
        EXPECT_EQ(d.is_16bit_mode(), c.format_index == 1) << what;
        EXPECT_EQ(d.get_adc_bit_depth(), c.adc) << what;
        d.close_camera();
    }
}

TEST_F(Zwo, Usb2SizeListHoldsOnlyWholeKilobyteFrames)
{
    Zwo_Sim::use_models({model("ZWO USB2", 1280, 960, false, false)});
    zwo_Processor d;
    ASSERT_EQ(d.scan_cameras(), 1);
    d.open_camera(0);
    d.list_resolutions();
    ASSERT_GT(d.get_resolution_count(), 0);
    std::vector<std::pair<uint16_t, uint16_t>> listed;
    for (unsigned i = 0; i < d.get_resolution_count(); ++i) {
        const auto [w, h] = d.get_resolution_at(i);
        EXPECT_EQ(w % 8, 0) << w << " x " << h;
        EXPECT_EQ(h % 2, 0) << w << " x " << h;
        // A USB2 frame has to fill whole blocks of 1024 bytes at one byte per pixel: 1280 x 960 is
        // exactly 1200 of them.
        EXPECT_EQ((uint32_t(w) * h) % 1024, 0u) << w << " x " << h;
        // Sizes that are adjusted to fit can end up equal, so each one is checked against those
        // before it.
        EXPECT_EQ(std::count(listed.begin(), listed.end(), std::make_pair(w, h)), 0) << "listed twice";
        listed.emplace_back(w, h);
    }
    EXPECT_EQ(listed.front(), std::make_pair(uint16_t(1280), uint16_t(960)));
    // 800 x 600 would be 468.75 kilobytes. Narrowed to 768 it is 460800 bytes, exactly 450, so
    // that is the size in the list.
    EXPECT_NE(std::find(listed.begin(), listed.end(), std::make_pair(uint16_t(768), uint16_t(600))), listed.end())
        << "800 x 600 as the camera takes it";
    d.close_camera();
}

TEST_F(Zwo, BinnedSizes)
{
    struct Case {
        bool usb3;
        uint16_t w, h, bin, expect_w, expect_h;
    };
    // The first row traced: binning by 2 gives 960 x 540, which is 506.25 kilobytes. 540 has only
    // a factor of 4 towards 1024, so the width must be a multiple of 256, and 768 x 540 is 405
    // kilobytes. With bin 3 on USB3, 1280 / 3 = 426 goes down to 424, a multiple of 8.
    const Case cases[] = {
        {false, 1920, 1080, 2, 768, 540},   // USB2: whole kilobytes
        {true, 1920, 1080, 2, 960, 540},
        {true, 1926, 1081, 2, 960, 540},    // USB3: width a multiple of 8, height even
        {false, 1920, 1080, 1, 1920, 1080}, // bin 1: the size stands
        {true, 1280, 960, 3, 424, 320},
        // USB2 with an odd binned height: no width makes whole kilobytes at 358 rows, so the
        // largest frame a little lower, never a width of zero.
        {false, 952, 718, 2, 448, 352},
        {false, 320, 240, 4, 64, 48},
    };
    for (const Case& c : cases) {
        zwo_Processor d;
        Zwo_Sim::use_models({model("ZWO", 1920, 1080, true, c.usb3)});
        d.scan_cameras();
        d.get_camera_entry(0);
        // The size passed in is the unbinned one; get_resolution gives the size after binning and
        // adjusting. The camera need not be open for this.
        d.set_resolution(c.w, c.h, c.bin);
        uint16_t w = 0, h = 0;
        d.get_resolution(w, h);
        EXPECT_EQ(w, c.expect_w) << c.usb3 << " " << c.w << "x" << c.h << "/" << c.bin;
        EXPECT_EQ(h, c.expect_h) << c.usb3 << " " << c.w << "x" << c.h << "/" << c.bin;
        EXPECT_EQ(d.get_bin_level(), c.bin);
    }
}

TEST_F(Zwo, RoiStartIsRoundedUpToEven)
{
    open({model("ZWO", 1920, 1080, true, true)});
    init(1);
    // Odd starts move up by one, 101 to 102 and 51 to 52. An even start keeps the colour order of
    // a Bayer mosaic the same.
    driver.set_roi(Roi_Position{101, 51});
    int32_t x = 0, y = 0;
    EXPECT_TRUE(driver.get_roi_position(x, y));
    EXPECT_EQ(x, 102);
    EXPECT_EQ(y, 52);
    EXPECT_TRUE(driver.supports_custom_resolution());
    // 1400 + 640 = 2040 goes past the 1920 columns of the sensor. The library refuses it, and the
    // driver passes its reason on.
    EXPECT_EQ(error_of([&] { driver.set_roi(Roi_Position{1400, 0}); }), "Unable to set the ROI value: Out of Boundary");
    // Two library errors are treated differently: code 3 means there is no position to give,
    // answered with false and 99999999 in both values, while code 4, a closed camera, is thrown.
    sim->faults().fail("ASIGetStartPos", 3);
    EXPECT_FALSE(driver.get_roi_position(x, y));
    EXPECT_EQ(x, 99999999);
    EXPECT_EQ(y, 99999999);
    sim->faults().fail("ASIGetStartPos", 4);
    EXPECT_EQ(error_of([&] { driver.get_roi_position(x, y); }), "Unable to get ROI information: Camera Closed");
}

TEST_F(Zwo, TemperatureScalingAndControlValues)
{
    auto cooled = Zwo_Sim::make_model("ZWO Cooled", 640, 480, true, true, 14, true);
    open({cooled});
    // The library reports temperature in tenths of a degree. The integer control drops the
    // fraction, so -153 becomes -15 and not -16, while get_sensor_temperature keeps -15.3.
    sim->force_control(asi_temperature, -153);
    EXPECT_EQ(driver.get_control_current(8), -15) << "tenths, toward zero";
    EXPECT_DOUBLE_EQ(driver.get_sensor_temperature(), -15.3);
    // Two failures are set up, one for each reading below: the general query answers -9999, but
    // the dedicated temperature call throws.
    sim->faults().fail("ASIGetControlValue", 16, 2);
    EXPECT_EQ(driver.get_control_current(8), -9999);
    EXPECT_EQ(error_of([&] { driver.get_sensor_temperature(); }),
              "Unable to get control value for the sensor temperature: General Error");
    EXPECT_EQ(driver.get_control_current(99999999), -9999);
    EXPECT_EQ(driver.get_control_current(30), 1);

    sim->force_control(asi_cooler_on, 1);
    EXPECT_EQ(driver.get_control_current(29), 1) << "cooler status reads the cooler switch";
    sim->faults().fail("ASIGetControlValue", 5);
    // The message names control 17, the cooler switch, because 29 is the driver's own number and
    // is read through that one.
    EXPECT_EQ(error_of([&] { driver.get_control_current(29); }),
              "Unable to get control info, the id was: 17: Camera Removed");

    int32_t lo = 0, hi = 0, def = 0, step = 0;
    EXPECT_TRUE(driver.get_control_range(0, lo, hi, def, step));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 570);
    EXPECT_EQ(def, 200);
    EXPECT_EQ(step, 1);
    EXPECT_FALSE(driver.get_control_range(99999999, lo, hi, def, step));
    int64_t elo = 0, ehi = 0, edef = 0;
    // Exposure limits are 64-bit, apart from the 32-bit ones of the other controls, and in
    // microseconds: 32 us to 2000 s.
    EXPECT_TRUE(driver.get_exposure_range(elo, ehi, edef, step));
    EXPECT_EQ(elo, 32);
    EXPECT_EQ(ehi, 2000000000);

    // Support follows the camera's control list; a missing control is logged, not thrown.
    EXPECT_TRUE(driver.has_control(asi_cooler_on));
    EXPECT_TRUE(driver.has_control(26)) << "exposure has an automatic mode (learnt from the caps)";
    EXPECT_FALSE(driver.has_control(29)) << "no library control 29";
    const std::string log = log_of([&] { EXPECT_FALSE(driver.has_control(12)); });
    EXPECT_NE(log.find("[ZWO] Unable to get exposure Success"), std::string::npos) << log;

    // Starting from -1 shows that all four values are written, as 0 is a legitimate result for two
    // of them.
    int32_t r = -1, g = -1, b = -1, wb = -1;
    driver.get_white_balance_values(r, g, b, wb);
    EXPECT_EQ(r, 52);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 95);
    EXPECT_EQ(wb, 0);
}

TEST_F(Zwo, ControlSetters)
{
    open({model("ZWO", 640, 480, true, true)});
    long v = 0;
    int automatic = 0;
    // Put into the capture state first: control 27 carries only on or off, and the gain sent along
    // with it is taken from there.
    state.gain = 150;
    driver.set_control(27, 1, "Gain");   // automatic gain on, at the gain of the capture state
    // Asked of the library directly, so the check sees what the camera holds and not what the
    // driver believes it has set.
    ASSERT_EQ(ASIGetControlValue(0, asi_gain, &v, &automatic), asi_ok);
    EXPECT_EQ(v, 150);
    EXPECT_EQ(automatic, 1);
    state.wb_red = 60;
    state.wb_blue = 70;
    driver.set_control(28, 1, "WB");
    ASSERT_EQ(ASIGetControlValue(0, asi_wb_blue, &v, &automatic), asi_ok);
    // Only blue is read back, and 70 differs from the red value of 60, so mixing up the two would
    // be noticed.
    EXPECT_EQ(v, 70);
    EXPECT_EQ(automatic, 1);

    driver.set_control(asi_gamma, 77, "Gamma");
    ASSERT_EQ(ASIGetControlValue(0, asi_gamma, &v, &automatic), asi_ok);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(error_of([&] { driver.set_control(21, 1, "Dew"); }), "Unable to set control ID 21: Invalid Control Type");
    driver.set_control(99999999, 1, "absent");   // nothing happens

    // 2.5 ms reaches the camera as 2500 us.
    driver.set_exposure(2500);
    EXPECT_EQ(sim->exposure_us(), 2500);
    sim->faults().fail("ASISetControlValue", 4);
    // A failed exposure setting gives the bare library text, without the prefix that set_control
    // adds.
    EXPECT_EQ(error_of([&] { driver.set_exposure(1000); }), "Camera Closed");

    int32_t read_back = 0;
    driver.set_control_auto(asi_bandwidth, read_back, true);
    ASSERT_EQ(ASIGetControlValue(0, asi_bandwidth, &v, &automatic), asi_ok);
    EXPECT_EQ(automatic, 1);
    EXPECT_EQ(read_back, 40) << "set to 0 first, which the range raises to its minimum";
}

TEST_F(Zwo, VideoReadsDeliverFreshFrames)
{
    open({model("ZWO", 1920, 1080, true, true)});
    driver.set_exposure(1000);
    init(1);
    driver.start_streaming();
    driver.get_frame_8(frame.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    const uint32_t first = frame_number_8();
    driver.get_frame_8(frame.data());
    // Exactly one more than the first: the second read neither repeated a frame nor skipped one.
    EXPECT_EQ(frame_number_8(), first + 1);
    EXPECT_EQ(frame[size_t(driver.get_buffer_size())], 0xEE) << "nothing past the frame is written";
    EXPECT_EQ(frame[size_t(driver.get_buffer_size()) - 1], 255) << "the bright corner of the gradient";

    // Time-outs are waited out inside one read.
    sim->faults().fail("ASIGetVideoData", 11, 3);
    // Clears the call counts only; the three failures just set up stay in place.
    sim->faults().reset_counts();
    driver.get_frame_8(frame.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    EXPECT_EQ(sim->faults().calls("ASIGetVideoData"), 4);
}

TEST_F(Zwo, VideoErrorIsReportedAfterAPauseNotRetriedAtOnce)
{
    open({model("ZWO", 640, 480, true, true)});
    init(1);
    driver.start_streaming();
    driver.get_frame_8(frame.data());
    const uint32_t good = frame_number_8();

    // A repeat count of -1 keeps the call failing until clear().
    sim->faults().fail("ASIGetVideoData", asi_camera_removed, -1);
    sim->faults().reset_counts();
    const auto t0 = Clock::now();
    EXPECT_EQ(error_of([&] { driver.get_frame_8(frame.data()); }), "Unable to read a video frame: Camera Removed");
    // Measured in real time. The pause before the error keeps a caller that simply reads again
    // from spinning on a lost camera; the bound is a little loose to allow for the timer.
    EXPECT_GE(Clock::now() - t0, 90ms);
    EXPECT_EQ(sim->faults().calls("ASIGetVideoData"), 1) << "no tight retry loop";
    EXPECT_TRUE(driver.take_no_new_frame());
    EXPECT_EQ(frame_number_8(), good) << "the buffer keeps the last good frame";

    // A stop during the pause ends the read quietly, still without a frame.
    std::thread stopper([&] {
        // 20 ms falls inside the pause of at least 90 ms, so the stop arrives while the read is
        // waiting and not before it began.
        std::this_thread::sleep_for(20ms);
        driver.end_camera_loop(1);
    });
    // The library call still fails here, so a quiet return can only come from the stop, which
    // takes precedence over the error.
    EXPECT_EQ(error_of([&] { driver.get_frame_8(frame.data()); }), "(no error)");
    stopper.join();
    EXPECT_TRUE(driver.take_no_new_frame());
    // Removed so that TearDown closes a camera that works again.
    sim->faults().clear();
}

TEST_F(Zwo, StoppedOrPausedReadsBringNoFrame)
{
    open({model("ZWO", 640, 480, true, true)});
    init(1);
    driver.start_streaming();
    driver.get_frame_8(frame.data());
    const uint32_t good = frame_number_8();

    // Ending the loop: reads return at once, untouched and marked.
    driver.end_camera_loop(0);
    driver.get_frame_8(frame.data());
    EXPECT_TRUE(driver.take_no_new_frame());
    EXPECT_FALSE(driver.take_no_new_frame()) << "the mark is taken once";

    // Resumed but still stopped: the read calls nothing.
    driver.pause_stream(1);
    EXPECT_FALSE(driver.reads_not_ready());
    EXPECT_TRUE(driver.read_stop_requested());
    sim->faults().reset_counts();
    driver.get_frame_8(frame.data());
    EXPECT_TRUE(driver.take_no_new_frame());
    EXPECT_EQ(sim->faults().calls("ASIGetVideoData"), 0);
    EXPECT_EQ(frame_number_8(), good);

    // A new exposure value restarts reading.
    driver.set_exposure(1000);
    driver.get_frame_8(frame.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    // Greater, not exactly one more: the stream kept running while reads were stopped, so frames
    // may have passed unread.
    EXPECT_GT(frame_number_8(), good);

    // Pausing stops the stream; reads meanwhile bring nothing.
    driver.pause_stream(0);
    EXPECT_FALSE(sim->video_running());
    driver.get_frame_8(frame.data());
    EXPECT_TRUE(driver.take_no_new_frame());
    driver.pause_stream(1);
    EXPECT_TRUE(sim->video_running());
}

TEST_F(Zwo, SixteenBitFramesAreShiftedToTheAdcRange)
{
    // Format index 1 is RAW 16 with a 12-bit converter, hence two bytes per pixel in init below.
    open({model("ZWO", 640, 480, true, true, 12)}, 0, 1);
    state.sixteen_bit_mapping = 0;
    init(2);
    driver.start_streaming();
    std::vector<uint16_t> out(640 * 480, 0);
    driver.get_frame_16(out.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    // The library puts the 12 bits at the top of each 16-bit sample, so the brightest value
    // arrives as 4095 * 16 = 65520. Moved down by 4 bits it is 4095 again, and peak is measured
    // after the shift.
    EXPECT_EQ(out.back(), 4095) << "12-bit samples moved down from the top bits";
    EXPECT_EQ(peak, 4095);
    // The camera's format still describes samples in the top bits. With the shift set to 0 the
    // frame number can be read from the samples as they are now.
    Orv_Sim::Frame_Format shifted = sim->format();
    shifted.sample_shift = 0;
    EXPECT_GT(Orv_Sim::read_frame_number(reinterpret_cast<uint8_t*>(out.data()), shifted), 0u);
}

TEST_F(Zwo, SoftwareControlsApplyToEightBitFrames)
{
    open({model("ZWO", 640, 480, true, true)});
    init(1);
    // Tables whose rows are easy to tell apart: gamma row 3 inverts, contrast row 5 halves,
    // brightness row 7 adds one.
    std::vector<int32_t> gamma(71 * 256, 0), contrast(512 * 512, 0), brightness(512 * 512, 0);
    for (int j = 0; j < 256; ++j) {
        // The 0x77 in the upper byte must not reach the picture, so the driver has to take the low
        // byte of the entry.
        gamma[256 * 3 + j] = 0x7700 | (255 - j);   // only the low byte counts
        contrast[512 * 5 + j] = j / 2;
        brightness[512 * 7 + j] = std::min(j + 1, 255);
    }
    Display_Lookup_Tables tables;
    tables.gamma_table = gamma.data();
    tables.contrast_table = contrast.data();
    tables.brightness_table = brightness.data();
    driver.set_lookup_tables(&tables);
    state.sw_controls_in_data = true;
    state.sw_gamma_curve = 3;
    state.sw_contrast_row = 5;
    state.sw_brightness_row = 7;
    state.software_gain = 1.5f;
    driver.start_streaming();
    driver.get_frame_8(frame.data());
    const Orv_Sim::Frame_Format f = sim->format();
    for (uint32_t x : {10u, 200u, 639u}) {
        const uint32_t y = 479;
        const int v = int(Orv_Sim::gradient_value(f, x, y, 0));
        // The order is gain, gamma, contrast, brightness. A pixel of 100 becomes 150, is inverted
        // to 105, halved to 52 and raised to 53. The gained value is capped at 255 first, as it is
        // the index into a 256-entry gamma row. Another order would give other numbers.
        const int gained = std::min(int(1.5f * float(v)), 255);
        EXPECT_EQ(frame[size_t(y) * 640 + x], std::min((255 - gained) / 2 + 1, 255)) << x;
    }
}

TEST_F(Zwo, LongExposureDeliversAFreshFrame)
{
    open({model("ZWO", 640, 480, true, true)});
    init(1);
    driver.start_streaming();
    // The library does not do single exposures while video runs, so switching the mode stops the
    // stream, and switching back restarts it.
    driver.set_long_exposure_mode(1);
    EXPECT_TRUE(driver.in_long_exposure_mode());
    EXPECT_FALSE(sim->video_running());
    driver.set_exposure(20000000);   // 20 s: 20 ms here
    const auto t0 = Clock::now();
    driver.get_frame_8(frame.data());
    // The lower bound is under the 20 ms exposure to leave room for the timer; it shows that the
    // read waited for the exposure and did not return earlier data.
    EXPECT_GE(Clock::now() - t0, 15ms);
    EXPECT_FALSE(driver.take_no_new_frame());
    // Frame 1, although the stream was started earlier: no video frame was read, and each single
    // exposure adds exactly one.
    EXPECT_EQ(frame_number_8(), 1u);
    driver.get_frame_8(frame.data());
    EXPECT_EQ(frame_number_8(), 2u);

    driver.set_long_exposure_mode(0);
    EXPECT_FALSE(driver.in_long_exposure_mode());
    EXPECT_TRUE(sim->video_running());
}

TEST_F(Zwo, CancelledLongExposureEndsAsACancelAndNoFrame)
{
    open({model("ZWO", 640, 480, true, true)});
    init(1);
    driver.start_streaming();
    driver.set_long_exposure_mode(1);
    // Set before the exposure, so that its 200 s are sure to outlast the test's steps.
    Orv_Sim::set_time_scale(0.1);      // far beyond any cancel: only the cancel ends it
    driver.set_exposure(2000000000);   // 2000 s: 200 s here
    // The read blocks for the whole exposure, so it runs on a thread of its own and its outcome is
    // collected through the future.
    auto read = std::async(std::launch::async, [&] { return error_of([&] { driver.get_frame_8(frame.data()); }); });
    // Gives the read time to start the exposure; a cancel before that would find nothing to stop.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(driver.cancel_exposure(1), 1) << "the library accepted the stop";
    EXPECT_EQ(read.get(), "Exposure cancelled") << "a cancel, not a failed exposure";
    // Changed back only after read.get(), when the reading thread has finished with the exposure.
    Orv_Sim::set_time_scale(0.001);
    EXPECT_TRUE(state.exposure_cancelled.load());
    EXPECT_TRUE(driver.take_no_new_frame());
    EXPECT_EQ(sim->frames_delivered(), 0u);

    // A stop the library refuses is reported as not cancelled; one that found the camera
    // closed by the capture thread (the end of the loop) is no failure.
    for (const int code : {int(asi_general_error), int(asi_camera_closed)}) {
        sim->faults().fail("ASIStopExposure", code);
        const std::string log = log_of([&] { EXPECT_EQ(driver.cancel_exposure(1), 0); });
        // Still true from the successful cancel above, so each refused cancel has to clear it
        // again.
        EXPECT_FALSE(state.exposure_cancelled.load());
        // Both codes must give 0, but only the general error may be logged as a failure.
        EXPECT_EQ(log.find("cancel failed") != std::string::npos, code == int(asi_general_error)) << log;
    }
    // In video mode there is nothing to stop in the library.
    driver.set_long_exposure_mode(0);
    EXPECT_EQ(driver.cancel_exposure(1), 0);
}

TEST_F(Zwo, FailedExposuresAreErrorsNeverFrames)
{
    open({model("ZWO", 640, 480, true, true)});
    init(1);
    driver.set_long_exposure_mode(1);
    driver.set_exposure(1000);

    // The camera itself fails the exposure.
    driver.set_exposure(2000000000);   // 2 s here
    auto read = std::async(std::launch::async, [&] { return error_of([&] { driver.get_frame_8(frame.data()); }); });
    std::this_thread::sleep_for(20ms);
    // Stopped on the camera and not through cancel_exposure, so the driver has no cancel on record
    // and must report an exposure error instead of a cancel.
    sim->stop_exposure();
    EXPECT_EQ(read.get(), "Exposure error");
    EXPECT_TRUE(driver.take_no_new_frame());

    // The read-out fails.
    driver.set_exposure(1000);
    sim->faults().fail("ASIGetDataAfterExp", asi_general_error);
    EXPECT_EQ(error_of([&] { driver.get_frame_8(frame.data()); }),
              "Unable to read the exposure from the camera: General Error");
    EXPECT_TRUE(driver.take_no_new_frame());

    // The exposure does not start, or its status cannot be read (camera gone).
    sim->faults().fail("ASIStartExposure", asi_video_mode_active);
    EXPECT_EQ(error_of([&] { driver.get_frame_8(frame.data()); }), "Exposure start error: Video mode Active");
    // Repeats without end, as the status may be asked for more than once during an exposure; a
    // single failure might be followed by a good answer.
    sim->faults().fail("ASIGetExpStatus", asi_camera_removed, -1);
    EXPECT_EQ(error_of([&] { driver.get_frame_8(frame.data()); }), "Exposure error");
    EXPECT_TRUE(driver.take_no_new_frame());
    sim->faults().clear();
    // None of the four failures counted as a delivered frame. The read after them succeeds without
    // reopening, so no failure leaves the driver stuck.
    EXPECT_EQ(sim->frames_delivered(), 0u);
    driver.get_frame_8(frame.data());
    EXPECT_FALSE(driver.take_no_new_frame());
}

TEST_F(Zwo, CloseOnlyWhenAllowed)
{
    open({model("ZWO", 640, 480, true, true)});
    init(1);
    driver.start_streaming();
    // With 0 the loop ends without permission to close, so close_camera only logs and both sides
    // still see the camera as open.
    driver.end_camera_loop(0);
    const std::string log = log_of([&] { driver.close_camera(); });
    EXPECT_NE(log.find("[ZWO] Camera already closed or not is not going to be closed"), std::string::npos) << log;
    EXPECT_TRUE(sim->is_open());
    EXPECT_TRUE(driver.camera_is_open());
    // Lifts the refusal, after which the same close_camera call goes through.
    driver.on_error_reset();
    driver.close_camera();
    EXPECT_FALSE(sim->is_open());
    EXPECT_FALSE(driver.camera_is_open());
}

TEST_F(Zwo, StopDuringAHungLibraryReadEndsItQuietly)
{
    open({model("ZWO", 640, 480, true, true)});
    init(1);
    driver.start_streaming();
    // Blocks the call inside the library, as a driver that stops answering would. The ten minutes
    // are only an upper limit.
    sim->faults().hang("ASIGetVideoData", std::chrono::minutes(10));   // held until released below
    auto read = std::async(std::launch::async, [&] { return error_of([&] { driver.get_frame_8(frame.data()); }); });
    // Time for the read to get into the library call before the loop is ended.
    std::this_thread::sleep_for(30ms);
    // Ending the loop does not wait for the library: it returns while the call is held.
    auto ending = std::async(std::launch::async, [&] { driver.end_camera_loop(1); });
    // Two minutes is far below the ten of the hang, so ready here can only mean that ending the
    // loop did not wait for the held call.
    const bool ended = ending.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    // Released before any check or wait: futures from std::async block in their destructors, so a
    // test that failed with the call still held would sit there until the hang ran out.
    sim->faults().release_hangs();
    EXPECT_TRUE(ended) << "ending the loop waited for the library";
    ending.wait();
    // Once the library returns (the stream has stopped meanwhile) the read ends without a frame.
    EXPECT_EQ(read.get(), "(no error)");
    EXPECT_TRUE(driver.take_no_new_frame());
    EXPECT_EQ(sim->frames_delivered(), 0u);
    driver.close_camera();
    EXPECT_FALSE(sim->is_open());
}

// Each read stamps the start of its exposure, streaming and long, whatever format the run
// writes: the frame's record has it for SER, AVI and still-image files alike.
TEST_F(Zwo, EveryReadStampsItsExposureStartForEveryOutputFormat)
{
    open({model("ZWO", 640, 480, true, true)});
    driver.set_exposure(1000);
    init(1);
    driver.start_streaming();
    // system_clock, because the stamp is a time of day in microseconds since the epoch;
    // steady_clock readings could not be compared with it.
    const auto wall_us = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Streaming first, then the same formats again with single exposures, on one open camera.
    for (const bool long_exposure : {false, true}) {
        driver.set_long_exposure_mode(long_exposure ? 1 : 0);
        if (long_exposure)
            driver.set_exposure(20000000);   // 20 s: 20 ms here
        for (const int format : {Ids::output_ser, Ids::output_avi, Ids::output_tiff, Ids::output_png,
                                 Ids::output_bmp, Ids::output_fits}) {
            SCOPED_TRACE(std::string(long_exposure ? "long exposure" : "streaming") + ", format " +
                         std::to_string(format));
            // Changed between reads without initialising again, so the stamp has to be made by
            // every read whatever format is set.
            state.output_format = format;
            // Cleared so that a stamp left by the previous pass cannot be taken for a new one: 0
            // fails the lower bound.
            state.exposure_start_time_us = 0;
            const int64_t before = wall_us();
            driver.get_frame_8(frame.data());
            const int64_t after = wall_us();
            EXPECT_FALSE(driver.take_no_new_frame());
            // The stamp must lie between the two clock readings around the read, so a time from an
            // earlier frame is rejected as well.
            EXPECT_GE(state.exposure_start_time_us, before);
            EXPECT_LE(state.exposure_start_time_us, after);
        }
    }
}
