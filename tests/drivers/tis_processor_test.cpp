// The Imaging Source driver on its stand-in: formats and their codes, sizes, the control map
// and ranges, exposure in seconds with its snap time-out, the abort flag (end of the loop,
// cancelling, short exposure mode) and re-applying after a connection reset, 8-bit, Bayer and
// 16-bit frames with the software-control chain, and that a read that brings no new frame is
// marked so.
#include "drivers/tis_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/lookup_tables.h"
#include "sdk/tis/tis_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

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

Orv_Sim::Sensor_Model colour_camera()
{
    return Tis_Sim::make_model("DFK Test", true, {"BY8 (64x48)", "Y800 (64x48)", "YUY2 (64x48)", "RGB32 (64x48)"});
}
Orv_Sim::Sensor_Model mono_camera()
{
    return Tis_Sim::make_model("DMK Test", false, {"Y800 (1280x960)", "Y16 (1280x960)", "Y800 (64x48)", "Y16 (64x48)"});
}

class Tis : public ::testing::Test {
protected:
    void SetUp() override { Orv_Sim::set_time_scale(0.01); }
    void TearDown() override
    {
        driver.end_camera_loop(1);
        try {
            driver.close_camera();
        } catch (const std::exception&) {
        }
        Tis_Sim::use_environment();
    }

    // Opened and initialised at the pixel format `format`, streaming.
    void open(Orv_Sim::Sensor_Model model, unsigned format)
    {
        Tis_Sim::use_models({std::move(model)});
        ASSERT_EQ(driver.scan_cameras(), 1);
        driver.set_capture_state(&state);
        driver.open_camera(0);
        driver.list_pixel_formats();
        driver.set_pixel_format(format);
        driver.list_resolutions();
        driver.set_resolution(driver.get_resolution_at(0).first, driver.get_resolution_at(0).second, 1);
        bool retry = false;
        driver.init_camera(retry);
        driver.start_streaming();
    }
    std::shared_ptr<Orv_Sim::Camera> cam() { return Tis_Sim::camera(0); }

    Capture_State state;
    tis_Processor driver;
};

} // namespace

TEST_F(Tis, FormatsListedWithNamesCodesAndSizes)
{
    struct Case {
        Orv_Sim::Sensor_Model model;
        std::vector<std::string> names;
        std::vector<int> codes;
        bool colour;
    } cases[] = {
        {mono_camera(),
         {"MONO8 (1280x960)", "MONO16 (1280x960)", "MONO8 (64x48)", "MONO16 (64x48)"},
         {50000, 50010, 50000, 50010},
         false},
        {colour_camera(),
         {"RAW8 (64x48)", "MONO8 (64x48)", "RGB24 (64x48)", "RGB32 (64x48)"},
         {50009, 50009, 50012, 429496700},
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.model.name);
        tis_Processor d;
        Tis_Sim::use_models({c.model});
        d.scan_cameras();
        d.open_camera(0);
        d.list_pixel_formats();
        ASSERT_EQ(d.get_pixel_format_count(), c.names.size());
        for (unsigned i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(d.get_pixel_format_name(i), c.names[i]);
            EXPECT_EQ(d.get_pixel_format_code(i), c.codes[i]);
            EXPECT_EQ(d.get_pixel_format_compression(i), "Uncompressed");
        }
        EXPECT_EQ(d.is_colour_stream(), c.colour);
        EXPECT_EQ(d.get_colour_layout(), c.colour ? 0 : 2);
        d.set_pixel_format(1);
        d.list_resolutions();
        ASSERT_EQ(d.get_resolution_count(), 1);
        EXPECT_EQ(d.get_resolution_at(0).first, c.colour ? 64 : 1280);
        bool sixteen = false;
        int32_t depth = 0;
        d.get_format_depth(sixteen, depth);
        EXPECT_EQ(sixteen, !c.colour);
        EXPECT_EQ(depth, c.colour ? 8 : 12);
        d.close_camera();
    }
}

TEST_F(Tis, OnlyTheBayerFormatOfAColourCameraIsDebayeredAndItsFramesShowTheMosaic)
{
    open(colour_camera(), 0);   // BY8
    EXPECT_TRUE(driver.needs_debayer());
    EXPECT_EQ(driver.get_bayer_pattern(), 2);
    std::vector<uint8_t> frame(64 * 48);
    driver.get_frame_8(frame.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    // A grey gradient behind GBRG filters: in each cell the blue and red pixels read less than
    // their green neighbours, so the image must be debayered to be seen.
    const auto f = cam()->format();
    const int y = 20, x = 30;
    EXPECT_EQ(frame[y * 64 + x + 1], uint8_t(Orv_Sim::gradient_value(f, x + 1, y, 0) / 2)) << "blue";
    EXPECT_EQ(frame[(y + 1) * 64 + x], uint8_t(Orv_Sim::gradient_value(f, x, y + 1, 0) * 3 / 4)) << "red";
    EXPECT_EQ(frame[y * 64 + x], uint8_t(Orv_Sim::gradient_value(f, x, y, 0))) << "green";

    tis_Processor grey;
    grey.scan_cameras();
    Tis_Sim::camera(0)->close();
    grey.open_camera(0);
    grey.list_pixel_formats();
    grey.set_pixel_format(1);   // Y800 of the colour camera: already a grey image
    EXPECT_FALSE(grey.needs_debayer());
    grey.close_camera();
}

TEST_F(Tis, AFormatWithoutSinkFailsInitialisation)
{
    Tis_Sim::use_models({colour_camera()});
    driver.scan_cameras();
    driver.open_camera(0);
    driver.list_pixel_formats();
    driver.set_pixel_format(3);   // RGB32
    driver.list_resolutions();
    bool retry = false;
    EXPECT_EQ(error_of([&] { driver.init_camera(retry); }), "No sink format");
}

TEST_F(Tis, ListingOpeningAndErrorTexts)
{
    Tis_Sim::use_models({});
    EXPECT_EQ(driver.scan_cameras(), 0);
    EXPECT_EQ(error_of([&] { driver.get_camera_entry(0); }), "No Imaging Source cameras found");
    Tis_Sim::use_models({mono_camera()});
    EXPECT_EQ(driver.scan_cameras(), 1);
    EXPECT_EQ(driver.get_camera_entry(0), "DMK Test");
    EXPECT_EQ(error_of([&] { driver.get_camera_entry(-1); }), "Internal error in the Imaging Source subsystem");
    cam()->faults().fail("IC_OpenVideoCaptureDevice", IC_NO_DEVICE);
    EXPECT_EQ(error_of([&] { driver.open_camera(0); }), "Unable to open the TIS camera Error is: -2");
    EXPECT_FALSE(driver.camera_is_open());
    driver.open_camera(0);
    EXPECT_EQ(driver.get_camera_name(), "DMK Test");
    const std::string log = log_of([&] { driver.open_camera(0); });
    EXPECT_NE(log.find("[TIS] Device already open"), std::string::npos);
    EXPECT_EQ(cam()->faults().calls("IC_OpenVideoCaptureDevice"), 2);
}

TEST_F(Tis, ControlMapSupportAndRanges)
{
    open(colour_camera(), 2);   // YUY2: RGB24
    struct Row {
        int common;
        int id;
        bool supported;
    } rows[] = {{4, 9, true},          {5, 5, true},          {6, 0, true},          {7, 1, true},
                {8, 4, true},          {9, 2, true},          {10, 3, true},         {11, 60002, false},
                {12, 60004, false},    {13, 60003, false},     {22, 60010, true},     {36, 60008, true},
                {37, 60009, true},     {41, 950002, true},    {45, 60007, true},     {46, 60006, true},
                {47, 60005, true},     {57, 60011, true},     {79, 950003, false},   {3, 99999999, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.common);
        EXPECT_EQ(driver.map_control_id(Control_Id(r.common)), r.id);
        EXPECT_EQ(driver.has_control(r.id), r.supported);
    }
    EXPECT_TRUE(driver.is_native_control(Control_Id(47)));
    EXPECT_FALSE(driver.is_native_control(Control_Id(46)));
    int32_t lo = 0, hi = 0, def = 0, flag = 0;
    ASSERT_TRUE(driver.get_control_range(9, lo, hi, def, flag));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 480);
    EXPECT_EQ(def, 34);
    ASSERT_TRUE(driver.get_control_range(60002, lo, hi, def, flag));
    EXPECT_EQ(def, 1);
    EXPECT_EQ(hi, 255);
    driver.set_control(9, 100, "");
    int32_t after = 0;
    driver.get_control_range(9, lo, hi, after, flag);
    EXPECT_EQ(after, 100) << "the current value is the default";
    EXPECT_EQ(error_of([&] { driver.set_control(9, 1000, ""); }), "(no error)") << "clamped by the camera";
    cam()->faults().fail("IC_SetWhiteBalanceBlue", IC_ERROR);
    EXPECT_EQ(error_of([&] { driver.set_control(60003, 5, ""); }), "Unable to set the red white balance Error is: 0");
    EXPECT_EQ(error_of([&] { driver.set_control(60001, 5, ""); }), "Relative exposure not implemented");
}

TEST_F(Tis, ExposureInSecondsAndItsSnapTimeOut)
{
    open(mono_camera(), 2);
    std::string log = log_of([&] { driver.set_exposure(0); });
    EXPECT_EQ(cam()->faults().calls("IC_SetExpAbsVal"), 1) << "only the one of initialisation";
    EXPECT_EQ(log.find(driver.control_change_text(0, 0, "[TIS]", true, true)), std::string::npos) << log;

    state.exposure = 5000;
    log = log_of([&] { driver.set_exposure(5000); });
    EXPECT_EQ(cam()->exposure_us(), 500000) << "5000 units are 0.5 s";
    EXPECT_EQ(driver.snap_timeout_ms(), 1500);
    EXPECT_NE(log.find(driver.control_change_text(0, 5000, "[TIS]", true, true)), std::string::npos) << log;

    int64_t lo = 0, hi = 0, def = 0;
    int32_t flag = 0;
    ASSERT_TRUE(driver.get_exposure_range(lo, hi, def, flag));
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 300000);
    EXPECT_EQ(def, 330);
    // A range that cannot be read leaves relative exposure, which is not implemented.
    cam()->faults().fail("IC_GetExpAbsValRange", IC_ERROR);
    EXPECT_FALSE(driver.get_exposure_range(lo, hi, def, flag));
    EXPECT_FALSE(driver.uses_absolute_exposure());
    EXPECT_EQ(error_of([&] { driver.set_exposure(100); }), "Relative exposure not implemented");
}

TEST_F(Tis, AbortFlagEndingCancellingAndReapplying)
{
    open(mono_camera(), 2);
    std::vector<uint8_t> frame(64 * 48, 0x5A);
    driver.end_camera_loop(1);
    for (int i = 0; i < 2; ++i) {
        driver.get_frame_8(frame.data());
        EXPECT_TRUE(driver.take_no_new_frame());
    }
    EXPECT_EQ(frame[100], 0x5A);
    EXPECT_EQ(cam()->faults().calls("IC_SnapImage"), 0);
    driver.set_exposure(100);   // an accepted exposure change clears the abort
    driver.get_frame_8(frame.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    EXPECT_EQ(Orv_Sim::read_frame_number(frame.data(), cam()->format()), cam()->last_frame_number());

    EXPECT_EQ(driver.cancel_exposure(1), 1);
    EXPECT_TRUE(state.exposure_cancelled.load());
    EXPECT_FALSE(driver.is_aborted()) << "its own exposure change of 330 clears it again";
    EXPECT_EQ(cam()->exposure_us(), 33000);
    state.exposure_cancelled = false;   // as the engine leaves it once the read after the cancel is done
    driver.set_long_exposure_mode(1);
    EXPECT_TRUE(driver.in_long_exposure_mode());
    driver.set_long_exposure_mode(0);
    EXPECT_FALSE(driver.in_long_exposure_mode());
    state.exposure_cancelled = false;   // that change cancelled too

    // After a reset the next read sends the exposure again before it snaps.
    state.exposure = 200;
    const int before = cam()->faults().calls("IC_SetExpAbsVal");
    driver.force_connection_reset();
    driver.get_frame_8(frame.data());
    EXPECT_EQ(cam()->faults().calls("IC_SetExpAbsVal"), before + 1);
    EXPECT_EQ(cam()->exposure_us(), 20000);

    cam()->faults().fail("IC_SnapImage", IC_NOT_IN_LIVEMODE);
    EXPECT_EQ(error_of([&] { driver.get_frame_8(frame.data()); }), "Exposure error Error is: -6");
    EXPECT_TRUE(driver.take_no_new_frame());
}

TEST_F(Tis, SoftwareControlsMapEveryByte)
{
    open(mono_camera(), 2);
    Lookup_Table_Storage tables;
    driver.set_lookup_tables(&tables.tables());
    std::vector<uint8_t> plain(64 * 48), mapped(64 * 48);
    driver.get_frame_8(plain.data());
    state.sw_controls_in_data = true;
    state.software_gain = 2.0f;
    driver.get_frame_8(mapped.data());
    // Neutral tables: only the gain acts, clipped at 255.
    for (size_t i : {size_t(64 * 10 + 5), size_t(64 * 47 + 63)})
        EXPECT_EQ(mapped[i], std::min(255, plain[i] * 2)) << i;
}

TEST_F(Tis, SixteenBitFramesAndClosingWaitsForTheSnap)
{
    state.sixteen_bit_mapping = 0;
    open(mono_camera(), 3);   // Y16
    uint16_t largest = 0, smallest = 0;
    driver.prepare_16bit_buffer(&largest, &smallest, true);
    std::vector<uint16_t> frame(64 * 48);
    driver.get_frame_16(frame.data());
    EXPECT_FALSE(driver.take_no_new_frame());
    EXPECT_EQ(frame[64 * 48 - 1], Orv_Sim::gradient_value(cam()->format(), 63, 47, 0));
    EXPECT_EQ(largest, 4095);

    // A slow frame: closing waits for the snap in progress, then releases the grabber.
    // Timed from before the snap starts, so that a slow test thread cannot shorten the wait.
    cam()->faults().hang("IC_SnapImage", 200ms);
    const auto t0 = std::chrono::steady_clock::now();
    auto reader = std::async(std::launch::async, [&] { driver.get_frame_16(frame.data()); });
    std::this_thread::sleep_for(30ms);
    driver.close_camera();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 200ms);
    reader.get();
    EXPECT_FALSE(driver.camera_is_open());
    EXPECT_FALSE(cam()->is_open());
}

TEST_F(Tis, ClosingWaitsForAStopOfTheStreamFromTheGuiThread)
{
    // The GUI thread ends the loop while the capture thread closes the camera: the close must
    // not release the grabber under the stop in progress, held here until released.
    open(mono_camera(), 2);
    cam()->faults().hang("IC_StopLive", 60s);
    auto ender = std::async(std::launch::async, [&] { driver.end_camera_loop(1); });
    while (cam()->faults().calls("IC_StopLive") == 0)
        std::this_thread::yield();
    auto closer = std::async(std::launch::async, [&] { driver.close_camera(); });
    // A close that does not wait is over at once; one that waits never is while the stop hangs.
    EXPECT_EQ(closer.wait_for(300ms), std::future_status::timeout) << "the grabber was released under the stop";
    cam()->faults().release_hangs();
    ender.get();
    closer.get();
    EXPECT_FALSE(driver.camera_is_open());
    driver.end_camera_loop(1);   // a later stop finds the stream stopped
}
