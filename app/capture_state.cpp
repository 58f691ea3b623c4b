/*
 * Puts the shared capture record back to its start state and reads control values out of it by
 * type. The reset writes each atomic on its own, so a thread that reads meanwhile can find some
 * fields already reset and others not. The start values repeat the initialisers in the header, so
 * a changed one belongs in both places, and a field not listed in the reset keeps its value.
 */
#include "capture_state.h"

#include "lookup_tables.h"

namespace Orvantel {

void reset_camera_state(Capture_State& s)
{
    s.exposure.exchange(0);
    // The list needs pointers of a single type, here to atomic<int32_t>, so the 64-bit exposure is
    // set apart. Until a new value is stored, stored_control_value returns -9999 for these
    // controls.
    for (auto* slot : {&s.gain, &s.gamma, &s.brightness, &s.contrast, &s.sharpness, &s.saturation,
                       &s.hue, &s.white_balance, &s.wb_red, &s.wb_blue, &s.wb_green, &s.black_level,
                       &s.colour_temp, &s.colour_tint})
        slot->exchange(unset_value);

    s.flip_mode.exchange(0);
    s.capture_kind.exchange(0);
    s.output_format.exchange(0);
    // Drops a control change that the capture thread has not picked up yet.
    s.pending_control.exchange(Control_Id::none);
    s.bayer_pattern.exchange(0);
    s.debayer_output.exchange(1);
    s.debayer_algorithm.exchange(1026);
    s.roi_x.exchange(0);
    s.roi_y.exchange(0);
    s.calibration_mode.exchange(6);
    s.master_build.exchange(0);
    s.master_frame_target.exchange(0);
    s.binning.exchange(1);
    s.saturation_offset.exchange(0);
    s.reticle_type.exchange(4);
    // The header writes these start values as the numbers 256, 256 and 9, so a change of the
    // constants has to be carried over there.
    s.sw_brightness_row.exchange(neutral_table_row);
    s.sw_contrast_row.exchange(neutral_table_row);
    s.sw_gamma_curve.exchange(neutral_gamma_curve);
    s.stretch_mode.exchange(1);
    s.saturation_markers.exchange(0);
    s.preview_downsample.exchange(1);
    s.dslr_save_target.exchange(1);
    s.monitor_reset_count.exchange(0);
    s.stretch_gain.exchange(1);
    s.exposure_delay_s.exchange(0);
    s.exposure_units_per_ms.exchange(1);
    s.software_wb_mode.exchange(0);
    s.software_wb_algorithm.exchange(1);
    s.preview_mouse_mode.exchange(0);
    for (auto* v : {&s.roi_frame_x1, &s.roi_frame_y1, &s.roi_frame_x2, &s.roi_frame_y2, &s.roi_frame_w,
                    &s.roi_frame_h})
        v->exchange(0);
    s.equalise_percent.exchange(100);
    s.stretch_strength.exchange(200);
    s.stretch_gamma_x100.exchange(100);
    s.sensor_temperature.exchange(-255.0);
    s.asinh_factor.exchange(0.1);
    s.content_scale.exchange(1.0);
    s.pan_dx.exchange(0.0f);
    s.pan_dy.exchange(0.0f);
    s.reticle_offset_x.exchange(0.0f);
    s.reticle_offset_y.exchange(0.0f);
    s.software_gain.exchange(1.0f);
    s.pixel_size_x_um.exchange(-1.0);
    s.pixel_size_y_um.exchange(-1.0);
    s.asinh_scale.exchange(5000);
    s.asinh_offset.exchange(0.001);

    // Requests and states alike go to false, so a request raised before the reset and not yet
    // served, such as stop_capture or trigger_now, is lost. Clearing capture_running changes only
    // the flag and does not stop a thread.
    for (auto* f : {&s.roi_frame_shown, &s.view_scale_changed, &s.greyscale, &s.is_capture_card,
                    &s.capture_running, &s.capture_complete, &s.debayer_saved_data, &s.debayer_enabled,
                    &s.auto_wb, &s.auto_exposure, &s.auto_gain, &s.reticle_shown, &s.sw_controls_active,
                    &s.display_changed, &s.sw_controls_in_data, &s.histogram_new_frame,
                    &s.histogram_save_request, &s.state_rows_ready, &s.controls_discovered, &s.no_new_data,
                    &s.streaming_started, &s.pan_pending, &s.image_exceeds_view, &s.integration_active,
                    &s.display_realloc_pending, &s.long_exposure_active, &s.saturation_changed,
                    &s.exposure_cancelled, &s.dslr_live_view, &s.dslr_live_view_stop, &s.dslr_take_photo,
                    &s.dslr_frame_ready, &s.stop_capture, &s.roi_move_pending, &s.trigger_now,
                    &s.delay_active, &s.bayer_reread, &s.track_peak_sample, &s.equalise_display,
                    &s.invert_display, &s.calibrating, &s.plate_solve_pending, &s.skip_directory_creation,
                    &s.continue_after_init_failure, &s.save_error, &s.motion_stop, &s.measure_mean,
                    &s.roi_enabled, &s.dslr_size_handled})
        f->exchange(false);
    // These flags start as true. Both lists hold the same type, so a flag put into the wrong one
    // compiles and starts inverted.
    for (auto* f : {&s.bayer_change_pending, &s.suppress_count_notice, &s.bayer_auto, &s.stream_active,
                    &s.calibrated_histogram, &s.dslr_processing, &s.wb_brightness_correction, &s.first_frame,
                    &s.raw_preview, &s.timelapse_pause})
        f->exchange(true);

    for (auto* f : {&s.processing_control_45, &s.processing_control_46, &s.processing_control_47,
                    &s.colour_frames_bgr})
        f->exchange(false);

    // Clears only the pointer. The object stays allocated, so its owner needs another copy of the
    // pointer to free it after this.
    s.motion_settings = nullptr;
}

// Returns the slot as it stands, so an unset control gives -9999 and the caller has to test for
// it. Two calls may see values from different moments.
int64_t stored_control_value(const Capture_State& s, Control_Id type)
{
    using C = Control_Id;
    switch (type) {
    // The two USB slots are left alone by reset_camera_state, so their values can date from before
    // the last reset.
    case C::usb_bandwidth: return s.usb_bandwidth.load();
    case C::usb_speed: return s.usb_speed.load();
    case C::exposure: return s.exposure.load();
    case C::gain: return s.gain.load();
    case C::gamma: return s.gamma.load();
    case C::brightness: return s.brightness.load();
    case C::contrast: return s.contrast.load();
    case C::sharpness: return s.sharpness.load();
    case C::hue: return s.hue.load();
    case C::saturation: return s.saturation.load();
    case C::wb_red: return s.wb_red.load();
    case C::wb_green: return s.wb_green.load();
    case C::wb_blue: return s.wb_blue.load();
    case C::white_balance: return s.white_balance.load();
    case C::black_level: return s.black_level.load();
    case C::colour_temp: return s.colour_temp.load();
    case C::colour_tint: return s.colour_tint.load();
    // A slot can also hold 0, as exposure does after a reset, so the result alone does not tell an
    // unknown type from a stored zero. A new control type needs its own case, or it ends up here.
    default: return 0;
    }
}

} // namespace Orvantel
