#pragma once
// Camera types this platform does not support. The connection dialog's camera factory
// builds one of each like any other driver, so its SDK list keeps its fixed numbering;
// each reports no camera and answers every query with a neutral value.
#include "camera/cam_processor.h"

#include <string>

namespace Orvantel {

// The shared behaviour of the placeholders; never built on its own.
class Unsupported_Camera : public Cam_Processor {
public:
    int scan_cameras() override { return 0; }
    std::string get_camera_entry(int) override { return "Not Implemented"; }
    void get_white_balance_values(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void open_camera(int) override {}
    void list_pixel_formats() override {}
    void list_resolutions() override {}
    void set_control(int32_t, int32_t, const std::string&) override {}
    void set_exposure(int64_t) override {}
    void close_camera() override {}
    void cleanup() override {}
    void force_connection_reset() override {}
    int32_t get_bayer_pattern() override { return 0; }
    int32_t get_exposure_units_per_ms() override { return 0; }
    int32_t get_colour_layout() override { return -1; }
    int32_t map_control_id(Control_Id) override { return 0; }
    bool has_control(int32_t) override { return false; }
    bool is_colour_stream() override { return false; }
    int64_t cancel_exposure(int32_t) override { return 0; }
    bool needs_debayer() override { return false; }
    std::string get_sdk_version() override { return "Error"; }
    void get_format_depth(bool&, int32_t&) override {}
    bool is_native_control(Control_Id) override { return false; }

protected:
    Unsupported_Camera() = default;
};

// Each class carries its place in the connection dialog's SDK list, the label shown
// there and the engine mode the dialog sets for it.
class libuvc_Processor final : public Unsupported_Camera {
public:
    static constexpr int sdk_index = 1;
    static constexpr const char* sdk_label = "libuvc";
    static constexpr Ids::Engine_Mode default_engine_mode = Ids::engine_uvc;
};

class v4l2_Processor final : public Unsupported_Camera {
public:
    static constexpr int sdk_index = 2;
    static constexpr const char* sdk_label = "V4L2";
    static constexpr Ids::Engine_Mode default_engine_mode = Ids::engine_uvc;
};

class UVC_Processor_1 final : public Unsupported_Camera {
public:
    static constexpr int sdk_index = 4;
    static constexpr const char* sdk_label = "OrvUVC";
    static constexpr Ids::Engine_Mode default_engine_mode = Ids::engine_uvc;
};

class atikcm_Processor final : public Unsupported_Camera {
public:
    static constexpr int sdk_index = 7;
    static constexpr const char* sdk_label = "ATIK Cloudmakers";
    static constexpr Ids::Engine_Mode default_engine_mode = Ids::engine_atik;
    void get_pixel_size(double& x_um, double& y_um) override { Cam_Processor::get_pixel_size(x_um, y_um); }
};

class piCam_Processor final : public Unsupported_Camera {
public:
    static constexpr int sdk_index = 13;
    static constexpr const char* sdk_label = "PiCam";
    static constexpr Ids::Engine_Mode default_engine_mode = Ids::engine_placeholder;
};

} // namespace Orvantel
