// The ZWO camera library stand-in: the calls, result numbers and behaviour the ZWO driver
// relies on.
#include "sdk/zwo/zwo_camera_sdk.h"
#include "sdk/zwo/zwo_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class ZwoSdk : public ::testing::Test {
protected:
    void SetUp() override
    {
        Orv_Sim::set_time_scale(0.001);
        Zwo_Sim::use_models({Zwo_Sim::make_model("ZWO Test USB3", 1920, 1080, true, true, 12, false),
                             Zwo_Sim::make_model("ZWO Test USB2", 1920, 1080, false, false, 12, false)});
        ASSERT_EQ(ASIGetNumOfConnectedCameras(), 2);
    }
    void TearDown() override
    {
        ASICloseCamera(0);
        ASICloseCamera(1);
        Zwo_Sim::use_environment();
        Orv_Sim::set_time_scale(1.0);
    }
    static void open(int id)
    {
        ASSERT_EQ(ASIOpenCamera(id), asi_ok);
        ASSERT_EQ(ASIInitCamera(id), asi_ok);
    }
};

} // namespace

TEST(ZwoSdkDevices, NoCamerasUnlessTheEnvironmentAsks)
{
    Zwo_Sim::use_environment();
    unsetenv("ORV_SIM_CAMERAS");
    EXPECT_EQ(ASIGetNumOfConnectedCameras(), 0);
    Asi_Camera_Record info{};
    EXPECT_EQ(ASIGetCameraProperty(&info, 0), asi_invalid_index);
    EXPECT_EQ(ASIOpenCamera(0), asi_invalid_id);

    setenv("ORV_SIM_CAMERAS", "qhy:2,zwo:3", 1);
    ASSERT_EQ(ASIGetNumOfConnectedCameras(), 3);
    // The stock models in turn: colour USB3, mono USB2, cooled colour.
    ASSERT_EQ(ASIGetCameraProperty(&info, 1), asi_ok);
    EXPECT_EQ(info.is_colour, 0);
    EXPECT_EQ(info.is_usb3, 0);
    EXPECT_EQ(info.camera_id, 1);
    ASSERT_EQ(ASIGetCameraProperty(&info, 0), asi_ok);
    EXPECT_EQ(info.is_colour, 1);
    EXPECT_EQ(info.bayer, asi_bayer_rg);
    EXPECT_EQ(info.bins[0], 1);
    EXPECT_EQ(info.bins[4], 0) << "the bin list ends with a 0";
    ASSERT_EQ(ASIOpenCamera(2), asi_ok);
    int count = 0;
    ASSERT_EQ(ASIGetNumOfControls(2, &count), asi_ok);
    bool cooler = false;
    for (int i = 0; i < count; ++i) {
        Asi_Control_Record caps{};
        ASSERT_EQ(ASIGetControlCaps(2, i, &caps), asi_ok);
        cooler = cooler || caps.control == asi_cooler_on;
    }
    EXPECT_TRUE(cooler);
    EXPECT_EQ(ASIGetControlCaps(2, count, nullptr), asi_invalid_index);
    ASICloseCamera(2);
    unsetenv("ORV_SIM_CAMERAS");
}

TEST_F(ZwoSdk, RoiFormatChecksTheSizesTheCameraTakes)
{
    open(0);
    open(1);
    struct Case {
        int id, w, h, bin, type, result;
    };
    const Case cases[] = {
        {0, 1920, 1080, 1, asi_raw8, asi_ok},
        {0, 960, 540, 2, asi_raw16, asi_ok},              // USB3: any multiple of 8 x even
        {1, 768, 540, 2, asi_raw8, asi_ok},               // USB2: whole kilobytes
        {1, 960, 540, 2, asi_raw8, asi_invalid_size},     // 518400 bytes is not
        {0, 1924, 1080, 1, asi_raw8, asi_invalid_size},   // width not a multiple of 8
        {0, 1920, 1081, 1, asi_raw8, asi_invalid_size},
        {0, 1928, 1080, 1, asi_raw8, asi_invalid_size},   // wider than the sensor
        {0, 960, 540, 5, asi_raw8, asi_invalid_size},     // no such bin
        {0, 640, 480, 1, asi_rgb24, asi_ok},
        {1, 640, 480, 1, asi_rgb24, asi_invalid_image_type},   // mono camera
        {0, 640, 480, 1, 7, asi_invalid_image_type},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ASISetROIFormat(c.id, c.w, c.h, c.bin, c.type), c.result)
            << c.id << ": " << c.w << "x" << c.h << " bin " << c.bin << " type " << c.type;

    // A new size starts centred; the start must keep the frame on the sensor.
    ASSERT_EQ(ASISetROIFormat(0, 640, 480, 1, asi_raw8), asi_ok);
    int x = -1, y = -1;
    ASSERT_EQ(ASIGetStartPos(0, &x, &y), asi_ok);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 300);
    EXPECT_EQ(ASISetStartPos(0, 1280, 600), asi_ok);
    EXPECT_EQ(ASISetStartPos(0, 1282, 600), asi_out_of_boundary);
    EXPECT_EQ(ASISetStartPos(0, -2, 0), asi_out_of_boundary);
    EXPECT_EQ(ASISetROIFormat(0, 640, 480, 1, asi_raw8), asi_ok);
}

TEST_F(ZwoSdk, VideoReadBlocksUpToItsTimeOut)
{
    open(0);
    ASSERT_EQ(ASISetROIFormat(0, 640, 480, 1, asi_raw16), asi_ok);
    std::vector<unsigned char> frame(640 * 480 * 2);
    EXPECT_EQ(ASIGetVideoData(0, frame.data(), long(frame.size()), 10), asi_invalid_sequence) << "not streaming";
    ASSERT_EQ(ASISetControlValue(0, asi_exposure, 2000000000, 0), asi_ok);   // 2000 s: 2 s here
    ASSERT_EQ(ASIStartVideoCapture(0), asi_ok);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ASIGetVideoData(0, frame.data(), long(frame.size()), 50), asi_timeout);
    // Its own time-out, not the exposure (which would have brought a frame).
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 45ms);
    EXPECT_EQ(ASIGetVideoData(0, frame.data(), long(frame.size()) - 1, 10), asi_buffer_too_small);
    EXPECT_EQ(ASIStartExposure(0, 0), asi_video_mode_active);

    ASSERT_EQ(ASISetControlValue(0, asi_exposure, 1000, 0), asi_ok);
    ASSERT_EQ(ASIStopVideoCapture(0), asi_ok);
    ASSERT_EQ(ASIStartVideoCapture(0), asi_ok);
    ASSERT_EQ(ASIGetVideoData(0, frame.data(), long(frame.size()), 1000), asi_ok);
    ASSERT_EQ(ASIGetVideoData(0, frame.data(), long(frame.size()), 1000), asi_ok);
    const Orv_Sim::Frame_Format f = Zwo_Sim::camera(0)->format();
    EXPECT_EQ(f.sample_shift, 4) << "12-bit samples sit in the top bits";
    EXPECT_EQ(Orv_Sim::read_frame_number(frame.data(), f), 2u);
}

TEST_F(ZwoSdk, StoppedExposureFailsAndHasNoData)
{
    open(0);
    ASSERT_EQ(ASISetROIFormat(0, 640, 480, 1, asi_raw8), asi_ok);
    std::vector<unsigned char> frame(640 * 480);
    ASSERT_EQ(ASISetControlValue(0, asi_exposure, 60000000, 0), asi_ok);   // 60 s: 60 ms here
    ASSERT_EQ(ASIStartExposure(0, 0), asi_ok);
    int status = -1;
    ASSERT_EQ(ASIGetExpStatus(0, &status), asi_ok);
    EXPECT_EQ(status, asi_exp_working);
    EXPECT_EQ(ASIStartVideoCapture(0), asi_exposure_in_progress);
    EXPECT_EQ(ASIStopExposure(0), asi_ok);
    ASSERT_EQ(ASIGetExpStatus(0, &status), asi_ok);
    EXPECT_EQ(status, asi_exp_failed);
    EXPECT_EQ(ASIGetDataAfterExp(0, frame.data(), long(frame.size())), asi_invalid_sequence);

    ASSERT_EQ(ASIStartExposure(0, 0), asi_ok);
    do {
        std::this_thread::sleep_for(5ms);
        ASSERT_EQ(ASIGetExpStatus(0, &status), asi_ok);
    } while (status == asi_exp_working);
    EXPECT_EQ(status, asi_exp_success);
    EXPECT_EQ(ASIGetDataAfterExp(0, frame.data(), long(frame.size())), asi_ok);
}

TEST_F(ZwoSdk, ControlsAndScriptedResults)
{
    EXPECT_EQ(ASIGetNumOfControls(0, nullptr), asi_camera_closed);
    open(0);
    long v = 0;
    int automatic = 0;
    ASSERT_EQ(ASIGetControlValue(0, asi_temperature, &v, &automatic), asi_ok);
    EXPECT_EQ(v, 215);
    EXPECT_EQ(ASISetControlValue(0, asi_temperature, 0, 0), asi_invalid_control) << "read only";
    EXPECT_EQ(ASIGetControlValue(0, asi_cooler_on, &v, &automatic), asi_invalid_control) << "not a cooled camera";
    ASSERT_EQ(ASISetControlValue(0, asi_gain, 100, 1), asi_ok);
    ASSERT_EQ(ASIGetControlValue(0, asi_gain, &v, &automatic), asi_ok);
    EXPECT_EQ(automatic, 1);
    ASSERT_EQ(ASISetControlValue(0, asi_gamma, 50, 1), asi_ok);
    ASSERT_EQ(ASIGetControlValue(0, asi_gamma, &v, &automatic), asi_ok);
    EXPECT_EQ(automatic, 0) << "gamma has no automatic mode";

    Zwo_Sim::camera(0)->faults().fail("ASIGetControlValue", asi_general_error);
    EXPECT_EQ(ASIGetControlValue(0, asi_gain, &v, &automatic), asi_general_error);
    EXPECT_EQ(ASIGetControlValue(0, asi_gain, &v, &automatic), asi_ok);
    Zwo_Sim::library_faults().fail("ASIGetNumOfConnectedCameras", -1);
    EXPECT_EQ(ASIGetNumOfConnectedCameras(), -1);
    EXPECT_EQ(ASIGetNumOfConnectedCameras(), 2);

    Zwo_Sim::camera(0)->unplug();
    EXPECT_EQ(ASIGetControlValue(0, asi_gain, &v, &automatic), asi_camera_removed);
    EXPECT_EQ(ASIOpenCamera(0), asi_camera_removed);
}
