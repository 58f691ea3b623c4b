#pragma once
// The one record through which the main window steers the camera driver, the capture
// thread, the preview thread and the histogram thread while a camera streams.
// Every field is an independent atomic; there is no lock. The main frame owns the only
// instance; everybody else keeps a plain pointer to it.
#include "app/control_ids.h"

#include <atomic>
#include <cstdint>

struct Motion_Settings;

namespace Orvantel {

inline constexpr int unset_value = -9999;

struct Capture_State {
    // Camera control values, one slot per common control type.
    std::atomic<int64_t> exposure{0};                 // type 3, camera exposure units
    std::atomic<int32_t> gain{unset_value};           // type 4
    std::atomic<int32_t> gamma{unset_value};          // type 5
    std::atomic<int32_t> brightness{unset_value};     // type 6
    std::atomic<int32_t> contrast{unset_value};       // type 7
    std::atomic<int32_t> sharpness{unset_value};      // type 8
    std::atomic<int32_t> saturation{unset_value};     // type 10
    std::atomic<int32_t> hue{unset_value};            // type 9
    std::atomic<int32_t> white_balance{unset_value};  // type 14
    std::atomic<int32_t> wb_red{unset_value};         // type 11
    std::atomic<int32_t> wb_blue{unset_value};        // type 13
    std::atomic<int32_t> wb_green{unset_value};       // type 12
    std::atomic<int32_t> one_touch_extra_a{0};        // not reset
    std::atomic<int32_t> one_touch_extra_b{0};        // not reset
    std::atomic<int32_t> black_level{unset_value};    // type 15
    std::atomic<int32_t> colour_temp{unset_value};    // type 16
    std::atomic<int32_t> colour_tint{unset_value};    // type 17
    std::atomic<int32_t> usb_bandwidth{0};            // type 1, not reset
    std::atomic<int32_t> usb_speed{0};                // type 2, not reset

    // Stream, format and capture fields.
    std::atomic<int32_t> flip_mode{0};                // 0 none, 1 and 2 one axis each, 3 both
    std::atomic<int32_t> capture_kind{0};             // 0 frames, 1 time, 2 time-lapse, 3 by hand, 4 snapshot, 5 plate-solver image
    std::atomic<int32_t> output_format{0};            // 0 AVI, 1 BMP, 2 SER, 3 TIFF, 4 FITS, 5 PNG
    std::atomic<int32_t> save_directory_option{0};    // not reset
    std::atomic<Control_Id> pending_control{Control_Id::none};   // the change the capture thread applies next
    std::atomic<int32_t> bayer_pattern{0};            // 0 RGGB, 1 BGGR, 2 GBRG, 3 GRBG
    std::atomic<int32_t> debayer_output{1};           // 0 raw, 1 raw saved / RGB shown, 2 RGB
    std::atomic<int32_t> debayer_algorithm{1026};     // 1024..1027
    std::atomic<int32_t> sixteen_bit_mapping{1};      // not reset
    std::atomic<int32_t> high_bits_fix{0};            // not reset
    std::atomic<int32_t> roi_x{0};
    std::atomic<int32_t> roi_y{0};
    std::atomic<int32_t> calibration_mode{6};         // 6 off, 7-9 on the frame, 10-12 on the display
    std::atomic<int32_t> master_build{0};             // 0 idle, 1 collect, 3 finish, 4 abandon
    std::atomic<int32_t> master_frame_target{0};
    std::atomic<int32_t> binning{1};
    std::atomic<int32_t> saturation_offset{0};
    std::atomic<int32_t> saturation_colour_r{255};    // not reset
    std::atomic<int32_t> saturation_colour_g{0};
    std::atomic<int32_t> saturation_colour_b{0};
    std::atomic<int32_t> reticle_colour_r{0};         // not reset
    std::atomic<int32_t> reticle_colour_g{255};
    std::atomic<int32_t> reticle_colour_b{0};
    std::atomic<int32_t> reticle_type{4};
    // Rows of the software-control tables; they start neutral (see lookup_tables.h).
    std::atomic<int32_t> sw_brightness_row{256};
    std::atomic<int32_t> sw_contrast_row{256};
    std::atomic<int32_t> sw_gamma_curve{9};
    std::atomic<int32_t> stretch_mode{1};             // 0 clipping .. 6 auto-stretch (advanced)
    std::atomic<int32_t> camera_buffer_count{32};     // not reset
    std::atomic<int32_t> saturation_markers{0};       // 0 off, 1 on, 2 switch off
    std::atomic<int32_t> frame_failure_limit{3};      // not reset
    std::atomic<int32_t> preview_downsample{1};
    std::atomic<int32_t> dslr_save_target{1};
    std::atomic<int32_t> monitor_reset_count{0};
    std::atomic<int32_t> stretch_gain{1};
    std::atomic<int32_t> exposure_delay_s{0};         // 0 none, -1 manual trigger, N seconds
    std::atomic<int32_t> exposure_units_per_ms{1};
    std::atomic<int32_t> software_wb_mode{0};         // 0 off, 1 preview only, 2 on the frame
    std::atomic<int32_t> software_wb_algorithm{1};    // 0 simple, 1 grey world, 2 learning
    std::atomic<int32_t> preview_mouse_mode{0};       // 0 region of interest, 1 reticle, 2 panning
    std::atomic<int32_t> roi_frame_x1{0};             // region drawn on the preview, display pixels
    std::atomic<int32_t> roi_frame_y1{0};
    std::atomic<int32_t> roi_frame_x2{0};
    std::atomic<int32_t> roi_frame_y2{0};
    std::atomic<int32_t> roi_frame_w{0};
    std::atomic<int32_t> roi_frame_h{0};
    std::atomic<int32_t> equalise_percent{100};
    std::atomic<int32_t> stretch_strength{200};
    std::atomic<int32_t> stretch_gamma_x100{100};
    std::atomic<int32_t> timelapse_interval_ms{0};    // not reset
    std::atomic<double> sensor_temperature{-255.0};
    std::atomic<double> asinh_factor{0.1};
    std::atomic<double> preview_zoom{1.0};            // not reset
    std::atomic<double> content_scale{1.0};           // physical pixels per logical pixel
    std::atomic<float> pan_dx{0.0f};
    std::atomic<float> pan_dy{0.0f};
    std::atomic<float> reticle_offset_x{0.0f};
    std::atomic<float> reticle_offset_y{0.0f};
    std::atomic<float> software_gain{1.0f};
    std::atomic<double> pixel_size_x_um{-1.0};
    std::atomic<double> pixel_size_y_um{-1.0};
    std::atomic<int32_t> asinh_scale{5000};
    std::atomic<double> asinh_offset{0.001};

    // Flags.
    std::atomic<bool> roi_frame_shown{false};
    std::atomic<bool> view_scale_changed{false};
    std::atomic<bool> greyscale{false};
    std::atomic<bool> bayer_change_pending{true};
    std::atomic<bool> is_capture_card{false};
    std::atomic<bool> save_directory_toggle{false};   // not reset
    std::atomic<bool> capture_running{false};
    std::atomic<bool> capture_complete{false};
    std::atomic<bool> suppress_count_notice{true};
    std::atomic<bool> debayer_saved_data{false};
    std::atomic<bool> debayer_enabled{false};
    std::atomic<bool> bayer_auto{true};
    std::atomic<bool> stream_active{true};
    std::atomic<bool> auto_wb{false};
    std::atomic<bool> auto_exposure{false};
    std::atomic<bool> auto_gain{false};
    std::atomic<bool> reticle_shown{false};
    std::atomic<bool> sw_controls_active{false};
    std::atomic<bool> display_changed{false};
    std::atomic<bool> sw_controls_in_data{false};
    std::atomic<bool> calibrated_histogram{true};
    std::atomic<bool> histogram_new_frame{false};
    std::atomic<bool> histogram_save_request{false};
    std::atomic<bool> state_rows_ready{false};
    std::atomic<bool> controls_discovered{false};
    std::atomic<bool> no_new_data{false};
    std::atomic<bool> streaming_started{false};
    std::atomic<bool> pan_pending{false};
    std::atomic<bool> image_exceeds_view{false};
    std::atomic<bool> integration_active{false};
    std::atomic<bool> display_realloc_pending{false};
    std::atomic<bool> long_exposure_active{false};
    std::atomic<bool> saturation_changed{false};
    std::atomic<bool> exposure_cancelled{false};
    std::atomic<bool> dslr_live_view{false};
    std::atomic<bool> dslr_live_view_stop{false};
    std::atomic<bool> dslr_processing{true};
    std::atomic<bool> dslr_take_photo{false};
    std::atomic<bool> dslr_frame_ready{false};
    std::atomic<bool> stop_capture{false};
    std::atomic<bool> roi_move_pending{false};
    std::atomic<bool> trigger_now{false};
    std::atomic<bool> delay_active{false};
    std::atomic<bool> bayer_reread{false};
    std::atomic<bool> wb_brightness_correction{true};
    std::atomic<bool> track_peak_sample{false};
    std::atomic<bool> equalise_display{false};
    std::atomic<bool> invert_display{false};
    std::atomic<bool> calibrating{false};
    std::atomic<bool> plate_solve_pending{false};

    // Further flags the capture engine and the canvas keep here.
    std::atomic<bool> first_frame{true};              // cleared by the first processed frame
    std::atomic<bool> raw_preview{true};              // output mode 1: the preview debayers what it shows
    std::atomic<bool> timelapse_pause{true};
    std::atomic<bool> skip_directory_creation{false};
    std::atomic<bool> continue_after_init_failure{false};
    std::atomic<bool> save_error{false};
    std::atomic<bool> motion_stop{false};
    std::atomic<bool> measure_mean{false};
    std::atomic<bool> roi_enabled{false};
    std::atomic<bool> dslr_size_handled{false};
    std::atomic<int32_t> stream_warning_level{2};     // the start-of-stream warning is posted above 1; not reset
    std::atomic<bool> processing_control_45{false};   // answer is_control_supported while software controls are on
    std::atomic<bool> processing_control_46{false};
    std::atomic<bool> processing_control_47{false};   // also suppresses the one-touch white-balance notice
    // The colour frames the capture engine shows and hands on hold blue, green, red (else red,
    // green, blue): set by the capture thread with every colour frame, read by the preview and
    // the histogram. The writers are told the order of the frames they are given themselves.
    std::atomic<bool> colour_frames_bgr{false};

    // Plain field: written on one thread only.
    int64_t exposure_start_time_us = 0;               // wall clock, microseconds since 1970; set by the driver
    // Owned by the main frame; made by the motion-detection dialog while the capture thread may
    // be reading it.
    std::atomic<Motion_Settings*> motion_settings{nullptr};
};

// Gives every field its start value (fields marked "not reset" and the exposure start
// time are left alone); frees nothing.
void reset_camera_state(Capture_State& state);

// The value slot of a common control type 1..17; 0 for any other type.
int64_t stored_control_value(const Capture_State& state, Control_Id control_type);

} // namespace Orvantel
