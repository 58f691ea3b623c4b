#include "drivers/placeholder_cameras.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Orvantel;

namespace {

template <class T>
void expect_placeholder(const char* label, int index, int mode)
{
    SCOPED_TRACE(label);
    EXPECT_STREQ(T::sdk_label, label);
    EXPECT_EQ(T::sdk_index, index);
    EXPECT_EQ(static_cast<int>(T::default_engine_mode), mode);

    std::unique_ptr<Cam_Processor> cam = std::make_unique<T>();
    EXPECT_EQ(cam->scan_cameras(), 0);
    for (int i : {0, 1, 7})
        EXPECT_EQ(cam->get_camera_entry(i), "Not Implemented");
    EXPECT_EQ(cam->get_sdk_version(), "Error");
    for (int id : {0, 3, 4, 40, 2021072801}) {
        EXPECT_EQ(cam->map_control_id(Control_Id(id)), 0);
        EXPECT_FALSE(cam->has_control(id));
        EXPECT_FALSE(cam->is_native_control(Control_Id(id)));
    }
    EXPECT_EQ(cam->get_bayer_pattern(), 0);
    EXPECT_EQ(cam->get_exposure_units_per_ms(), 0);
    EXPECT_EQ(cam->get_colour_layout(), -1);
    EXPECT_FALSE(cam->is_colour_stream());
    EXPECT_FALSE(cam->needs_debayer());
    EXPECT_EQ(cam->cancel_exposure(1), 0);

    // Outputs the placeholders do not answer keep what the caller had.
    int32_t r = 11, g = 12, b = 13, wb = 14;
    cam->get_white_balance_values(r, g, b, wb);
    EXPECT_EQ(r + g + b + wb, 50);
    bool sixteen = true;
    int32_t adc = 12;
    cam->get_format_depth(sixteen, adc);
    EXPECT_TRUE(sixteen);
    EXPECT_EQ(adc, 12);
    double px = 0, py = 0;
    cam->get_pixel_size(px, py);
    EXPECT_EQ(px, -1.0);
    EXPECT_EQ(py, -1.0);

    // Opening and setting do nothing; a frame read is the base refusal.
    cam->open_camera(0);
    cam->list_pixel_formats();
    cam->list_resolutions();
    cam->set_control(1, 2, "x");
    cam->set_exposure(1000);
    cam->close_camera();
    cam->cleanup();
    cam->force_connection_reset();
    EXPECT_EQ(cam->get_pixel_format_count(), 0);
    EXPECT_EQ(cam->get_resolution_count(), 0);
    uint16_t frame[4];
    EXPECT_THROW(cam->get_frame_16(frame), std::runtime_error);
}

} // namespace

TEST(PlaceholderCameras, ReportNoCameraAndNeutralAnswers)
{
    expect_placeholder<libuvc_Processor>("libuvc", 1, 0);
    expect_placeholder<v4l2_Processor>("V4L2", 2, 0);
    expect_placeholder<UVC_Processor_1>("OrvUVC", 4, 0);
    expect_placeholder<atikcm_Processor>("ATIK Cloudmakers", 7, 3);
    expect_placeholder<piCam_Processor>("PiCam", 13, 8);
}
