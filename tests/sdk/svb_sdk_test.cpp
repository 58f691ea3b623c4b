// The SVBONY camera library stand-in: camera IDs, image types, geometry checks, video reads
// that wait up to their time-out, and the soft-trigger mode.
#include "sdk/svbony/svb_camera_sdk.h"
#include "sdk/svbony/svb_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace std::chrono_literals;

namespace {

class SvbSdk : public ::testing::Test {
protected:
    void SetUp() override
    {
        Orv_Sim::set_time_scale(0.01);
        Svb_Sim::use_models({Svb_Sim::stock_model(0), Svb_Sim::stock_model(1)});
        ASSERT_EQ(SVBGetNumOfConnectedCameras(), 2);
        Svb_Camera_Info info{};
        ASSERT_EQ(SVBGetCameraInfo(&info, 1), svb_success);
        id = info.camera_id;
        ASSERT_EQ(SVBOpenCamera(id), svb_success);
    }
    void TearDown() override
    {
        SVBCloseCamera(id);
        Svb_Sim::use_environment();
        Orv_Sim::set_time_scale(1.0);
    }
    int id = -1;
};

} // namespace

TEST(SvbSdkDevices, NoCamerasUnlessTheEnvironmentAsks)
{
    Svb_Sim::use_environment();
    unsetenv("ORV_SIM_CAMERAS");
    EXPECT_EQ(SVBGetNumOfConnectedCameras(), 0);
    Svb_Camera_Info info{};
    EXPECT_EQ(SVBGetCameraInfo(&info, 0), svb_invalid_index);
    setenv("ORV_SIM_CAMERAS", "svbony:3", 1);
    ASSERT_EQ(SVBGetNumOfConnectedCameras(), 3);
    ASSERT_EQ(SVBGetCameraInfo(&info, 2), svb_success);
    EXPECT_STREQ(info.friendly_name, "SVBONY SC432M");
    EXPECT_EQ(info.camera_id, 3);
    EXPECT_EQ(SVBOpenCamera(4), svb_invalid_id);
    unsetenv("ORV_SIM_CAMERAS");
    Svb_Sim::use_environment();
}

TEST_F(SvbSdk, PropertiesImageTypesAndGeometry)
{
    Svb_Camera_Property p{};
    ASSERT_EQ(SVBGetCameraProperty(id, &p), svb_success);
    EXPECT_EQ(p.is_colour, 1);
    EXPECT_EQ(p.trigger_capable, 1);
    EXPECT_EQ(p.max_bit_depth, 14);
    int count = 0;
    ASSERT_EQ(SVBGetNumOfControls(id, &count), svb_success);
    Svb_Control_Caps caps{};
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(SVBGetControlCaps(id, i, &caps), svb_success);
        EXPECT_LT(caps.control_type, 20) << "only the library's control types are listed";
    }
    EXPECT_EQ(SVBSetROIFormat(id, 0, 0, 644, 480, 1), svb_invalid_size) << "width a multiple of 8";
    EXPECT_EQ(SVBSetROIFormat(id, 1000, 0, 512, 480, 2), svb_out_of_boundary) << "binned pixels";
    ASSERT_EQ(SVBSetROIFormat(id, 8, 2, 640, 480, 2), svb_success);
    ASSERT_EQ(SVBSetOutputImageType(id, svb_raw16), svb_success);
    auto cam = Svb_Sim::camera(id);
    EXPECT_EQ(cam->format().bytes(), 640u * 480 * 2);
    EXPECT_EQ(cam->format().sample_shift, 2);
    ASSERT_EQ(SVBSetOutputImageType(id, svb_rgb24), svb_success);
    EXPECT_EQ(cam->format().channels, 3);
    EXPECT_EQ(SVBSetOutputImageType(id, 3), svb_invalid_image_type);
}

TEST_F(SvbSdk, VideoWaitsAndSoftTrigger)
{
    ASSERT_EQ(SVBSetROIFormat(id, 0, 0, 320, 240, 1), svb_success);
    std::vector<unsigned char> buffer(320 * 240);
    ASSERT_EQ(SVBSetControlValue(id, svb_exposure, 5000000, 0), svb_success);   // 50 ms scaled
    ASSERT_EQ(SVBStartVideoCapture(id), svb_success);
    // A wait of 1 s (10 ms scaled) ends with the time-out before the frame is there.
    EXPECT_EQ(SVBGetVideoData(id, buffer.data(), long(buffer.size()), 1000), svb_timeout);
    EXPECT_EQ(SVBGetVideoData(id, buffer.data(), long(buffer.size()), 10000), svb_success);
    EXPECT_EQ(SVBGetVideoData(id, buffer.data(), 100, 10000), svb_buffer_too_small);

    // In soft-trigger mode only a trigger brings a frame.
    ASSERT_EQ(SVBSetCameraMode(id, svb_mode_soft_trigger), svb_success);
    EXPECT_EQ(SVBGetVideoData(id, buffer.data(), long(buffer.size()), 10000), svb_timeout);
    ASSERT_EQ(SVBSendSoftTrigger(id), svb_success);
    EXPECT_EQ(Svb_Sim::pending_triggers(id), 1);
    EXPECT_EQ(SVBGetVideoData(id, buffer.data(), long(buffer.size()), 10000), svb_success);
    EXPECT_EQ(Svb_Sim::pending_triggers(id), 0);
    ASSERT_EQ(SVBSetCameraMode(id, svb_mode_video), svb_success);
    EXPECT_EQ(SVBSendSoftTrigger(id), svb_invalid_mode);
}
