// Starting the stream of a connected camera: the capture engine of its engine mode, the
// software-control tables, the capture thread, the histogram and the preview fit. GUI thread.
#include "main_frame.h"

#include <wx/sizer.h>

#include "dialogs/camera/ui_capture_dialog.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/lookup_tables.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "app/widgets/gl_window.h"
#include "app/widgets/indicators.h"
#include "app/widgets/preview_canvas.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "camera/cam_processor.h"
#include "camera/family_engines.h"
#include "dialogs/options/ui_options_motion_detect.h"
#include "preview/orvantel_histogram.h"
#include "mainwindow/window_ids.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Orvantel::Window_Ids;

bool UI__Orvantel_Capture::start_stream()
{
    {
        const Orvantel::Main_Settings copy = settings;
        Orvantel::apply_capture_timing(copy, camera && driver()->is_16bit_mode(), capture_state);
    }
    log_line("[MAIN] Initialising the stream", Log_Level::info);
    std::string error_text;
    if (create_video_engine(error_text)) {
        populate_controls();
        if (engine_mode == Orvantel::Ids::engine_dslr && !control_flag(Orvantel::Control_Id::bulb))
            Orvantel::message_box("Your camera does not appear to support Bulb mode.\n\nYour exposures will be limited "
                                  "to 30 seconds and exposure cancellation will not be supported.",
                                  "Notice", wxOK | wxICON_INFORMATION, this);
        if (camera)
            driver()->set_software_controls(1);
        update_depth_status();
        return true;
    }
    if (busy_box) {
        busy_box->Destroy();
        busy_box = nullptr;
    }
    Orvantel::message_box(error_text, "Critical Error", wxOK | wxCENTRE, nullptr);
    set_status("STATUS: ERROR", 6);
    // A thread that started must end before its engine and driver go: it reads both.
    if (engine_thread) {
        capture_state.stream_active = false;
        if (camera) {
            try {
                camera->end_camera_loop(1);
            } catch (const std::exception& e) {
                log_line(std::string("[MAIN] Unable to end camera loop: ") + e.what(), Log_Level::error);
            }
        }
        if (!stop_worker_threads()) {
            // Given up: its engine and driver stay with it until the process ends.
            capture_engine = nullptr;
            camera = nullptr;
        }
        engine_thread.reset();
    }
    UI_Options_MotionDetect::engine_gone();
    delete capture_engine;
    capture_engine = nullptr;
    delete camera;
    camera = nullptr;
    workers_running = false;
    engine_ended = true;
    camera_connected = false;
    return false;
}

bool UI__Orvantel_Capture::create_video_engine(std::string& error_text)
{
    log_line("[MAIN] Initialising polymorphic engine object.", Log_Level::info);
    try {
        const bool reused = engine_reuse && capture_engine;
        if (reused) {
            log_line("[MAIN] Polymorphic engine object already initialised", Log_Level::info);
        } else {
            Orvantel::Video_Engine* const engine =
                Orvantel::make_native_engine(engine_mode, engine_event_target(), &settings, &capture_state, camera,
                                             &capture_log_source, &engine_reply_queue)
                    .release();
            if (!engine) {
                error_text = "Invalid camera mode.\n\nThis is most likely due to a bug in the software. Please "
                             "contact the software developer.";
                return false;
            }
            // An open capture dialog follows the engine (a camera-loop reset keeps it open).
            if (capture_dialog)
                capture_dialog->set_engine(nullptr);
            if (capture_engine)
                UI_Options_MotionDetect::engine_gone();
            delete capture_engine;
            capture_engine = engine;
            if (capture_dialog)
                capture_dialog->set_engine(engine);
            if (engine_mode == Orvantel::Ids::engine_dslr && exposure_field)
                exposure_field->SetEditable(false);
            log_line("[MAIN] Polymorphic engine object initialised", Log_Level::info);
        }
        apply_display_performance(false);
        arm_connection_monitor();
        build_lookup_tables();
        if (preview_canvas) {
            preview_canvas->Show(true);
            // The preview makes its context current as it starts.
            if (!Orvantel::wait_for_gl_window(preview_canvas))
                log_line("[MAIN] The preview's window was not made by the display in time", Log_Level::error);
        }
        // A kept engine keeps the preview and log it built the first time.
        if (!reused)
            capture_engine->set_services(Orvantel::default_engine_services(&lookup_tables->tables(), &capture_state));
        capture_engine->setup(preview_canvas);
        if (engine_mode == Orvantel::Ids::engine_dslr) {
            capture_engine->set_control_support(control_support.data());
            capture_engine->set_control_ranges(control_ranges[0].data());
        }
        // The capture thread and the connection monitor read the units from its first frame on.
        const int32_t units = driver()->get_exposure_units_per_ms();
        capture_state.exposure_units_per_ms = units > 0 ? units : 1;
        capture_state.stream_active = true;
        engine_thread = start_engine_thread(capture_engine);
        workers_running = true;
        engine_ended = false;
        start_histogram();
        if (!loop_reset)
            update_display_scale(true);
        relayout_controls();
        set_status("STATUS: Initialising, please wait...", 6);
        log_line("[MAIN] Initialised the camera polymorphic object", Log_Level::info);
        log_line("[MAIN] Camera exposure units are: " + std::to_string(units), Log_Level::info);
        // Live stacking is offered from here on.
        refresh_stacking_panel();
        return true;
    } catch (const std::exception& e) {
        error_text = std::string("Unable to initialise the base video engine\n\n") + e.what();
        log_line(std::string("[MAIN] Unable to initialise the base video engine: ") + e.what(), Log_Level::error);
        engine_ended = true;
        // The caller frees the engine (after the thread, when one started).
        return false;
    }
}

void UI__Orvantel_Capture::reinitialise_engine()
{
    if (!busy_box)
        busy_box = show_busy(this, "Processing Request");
    Orvantel::refresh_camera_view(this);
    std::string error_text;
    if (create_video_engine(error_text)) {
        if (engine_mode == Orvantel::Ids::engine_dslr) {
            set_status("STATUS: DSLR Connected", 6);
            update_depth_status();
        } else {
            set_status("STATUS: Reinitialising, please wait...", 6);
        }
        capture_state.pending_control = Orvantel::Control_Id::roi;
        engine_restarted = true;
        for (qzSlider* slider : {software_gamma_slider, software_brightness_slider, software_contrast_slider})
            if (slider)
                slider->Enable(true);
    } else {
        // No stream to wait for: the box goes before the error is shown (as at a first start).
        if (busy_box) {
            busy_box->Destroy();
            busy_box = nullptr;
        }
        Orvantel::message_box(error_text, "Critical Error", wxOK | wxCENTRE, nullptr);
        set_status("STATUS: ERROR", 6);
    }
    engine_reinitialised = true;
}

void UI__Orvantel_Capture::build_lookup_tables()
{
    if (!lookup_tables_built) {
        lookup_tables = std::make_unique<Orvantel::Lookup_Table_Storage>();
        lookup_tables_built = true;
    }
    if (capture_engine)
        capture_engine->set_lookup_tables(&lookup_tables->tables());
}

void UI__Orvantel_Capture::start_histogram()
{
    log_line("[MAIN] Starting the histogram", Log_Level::info);
    if (!camera_connected) {
        log_line("[MAIN] Not ready to start the histogram", Log_Level::info);
        return;
    }
    // The controls column (the histogram's pane) is shown again; it is the right side of the
    // outer splitter, as the window builds it.
    if (settings.General.ctrl_right_minimised && outer_splitter && right_pane && left_splitter) {
        if (!outer_splitter->IsSplit()) {
            right_pane->Show();
            outer_splitter->SplitVertically(left_splitter, right_pane, stored_sash_position(outer_splitter, true));
        }
        if (hide_right_button) {
            hide_right_button->SetLabel(Orvantel::to_wx("\u25B6"));
            hide_right_button->SetToolTip("Click to hide controls");
        }
        settings.General.ctrl_right_minimised = false;
    }
    if (histogram_panel) {
        try {
            // Its thread reads the frame source being replaced: it stops first.
            histogram_panel->stop_engine();
            histogram_panel->attach_engine(capture_engine, camera);
            histogram_panel->restart_engine();
        } catch (const std::exception& e) {
            Orvantel::message_box(
                std::string("Unable to start the histogram, this functionality will be disabled.\n\n") + e.what(),
                "Histogram Error", wxOK | wxICON_WARNING, this);
            log_line("[MAIN] Histogram Initialisation Error", Log_Level::error);
        }
    }
    log_line("[MAIN] Histogram Started", Log_Level::info);
}

void UI__Orvantel_Capture::update_depth_status()
{
    std::string text = "8-Bit";
    if (camera && driver()->is_16bit_mode()) {
        const int32_t adc = driver()->get_adc_bit_depth();
        text = "16-bit (";
        if (adc == 12 || adc == 14 || adc == 16)
            text += "ADC: " + std::to_string(adc);
        text += "bit)";
    }
    set_status("DEPTH: " + text, 4);
}

void UI__Orvantel_Capture::update_display_scale(bool fit)
{
    if (!camera_connected || !camera)
        return;
    uint16_t w = 0, h = 0;
    driver()->get_resolution(w, h);
    double zoom = capture_state.preview_zoom.load();
    const double scale = capture_state.content_scale.load() > 0 ? capture_state.content_scale.load() : 1.0;
    if (fit) {
        Layout();
        const wxSize area = preview_area ? preview_area->GetClientSize() : GetClientSize();
        fitted_area = area;
        const double a = uint16_t(area.GetWidth() * scale), b = uint16_t(area.GetHeight() * scale);
        const double g = (w > 0 && w > a) ? a / w : 1.0;
        const double gh = g * h;
        const double k = (gh > 0 && gh > b) ? b / gh : 1.0;
        // A preview area not laid out yet, or squeezed to a sliver, keeps the zoom in force
        // rather than shrinking the frame to a thumbnail.
        constexpr double smallest_fit_area = 32;
        if (a >= smallest_fit_area && b >= smallest_fit_area)
            zoom = g * k;
        // Rounded down: the fitted picture never reaches past the area by a pixel.
        int percent = int(std::floor(zoom * 100 + 1e-9));
        if (scale_slider)
            percent = std::clamp(percent, std::max(1, scale_slider->GetMin()), std::max(1, scale_slider->GetMax()));
        zoom = percent / 100.0;
        if (scale_field)
            scale_field->ChangeValue(wxString::Format("%d %%", percent));
        if (scale_slider)
            scale_slider->SetValue(percent);
        capture_state.preview_zoom = zoom;
    }
    if (preview_canvas) {
        const bool fill = settings.General.control_gl_pan_mode;
        if (fill)
            preview_canvas->SetMinSize(wxSize(-1, -1));
        else
            preview_canvas->SetMinSize(wxSize(int(int(zoom * w) / scale), int(int(zoom * h) / scale)));
        // Panning draws into the whole area; otherwise the canvas is the picture's size, in the
        // middle of an area larger than it.
        if (preview_area_sizer)
            for (wxSizerItem* item : preview_area_sizer->GetChildren()) {
                const bool canvas = item->GetWindow() == preview_canvas;
                item->SetProportion(canvas == fill ? 1 : 0);
                if (canvas)
                    item->SetFlag(fill ? int(wxEXPAND) : int(wxALIGN_CENTER_HORIZONTAL));
            }
    }
    // The preview thread draws at the new zoom (its viewport) and resizes its display.
    capture_state.view_scale_changed = true;
    capture_state.display_changed = true;
    if (preview_area) {
        // The area scrolls over what the picture needs now, not over its size at the last zoom.
        preview_area->FitInside();
        preview_area->Layout();
        preview_area->Refresh();
    }
}

// ---- processing-loop reset ---------------------------------------------------------------------

bool UI__Orvantel_Capture::restart_stream_loop(bool indi_changed)
{
    if (indi_changed) {
        log_line("[MAIN] Detected changes in the INDI configuration, starting reset loop reset", Log_Level::info);
    } else {
        // True from the question means the user kept the calibration: nothing changes.
        if (confirm_calibration_invalidation() || !release_long_exposure_for_change())
            return false;
        if (greyscale_box && greyscale_box->GetValue() && camera && driver()->is_colour_stream()) {
            greyscale_box->SetValue(false);
            capture_state.greyscale = false;
            if (histogram_panel)
                histogram_panel->set_colour_mode(2);
            if (debayer_mode_choice)
                debayer_mode_choice->Enable(true);
        }
    }
    frame_rate.restart();
    reset_processing_loop();
    update_display_scale(true);
    if (long_exposure_mode && capture_engine)
        capture_engine->show_preview_message("Waiting for exposure", 2, 0);
    if (indi_changed)
        start_histogram();
    return true;
}

void UI__Orvantel_Capture::reset_processing_loop()
{
    log_line("[MAIN] Resetting the camera processing loop", Log_Level::warning);
    if (monitor_timer)
        monitor_timer->stop();
    connection_monitor.stop();
    if (wxMenuBar* bar = GetMenuBar())
        for (int id : {menu_capture_flats, menu_load_master_flat, menu_capture_dark, menu_load_master_dark,
                       menu_saturation_sensitivity})
            if (wxMenuItem* item = bar->FindItem(id))
                item->Enable(false);
    if (greyscale_box)
        greyscale_box->SetValue(false);
    engine_reuse = false;
    first_frame_pending = true;
    frame_rate.restart();
    capture_state.streaming_started = false;
    capture_state.greyscale = false;
    // The groups cleared when the engine could not take the format open again with the new one.
    controls_cleared = false;

    if (capture_engine) {
        if (histogram_panel)
            histogram_panel->stop_engine();
        try {
            if (camera)
                camera->end_camera_loop(0);
        } catch (const std::exception& e) {
            log_line(std::string("[MAIN] Unable to end camera loop: ") + e.what(), Log_Level::error);
            Orvantel::message_box(std::string("Unable to end the camera loop.\n\nYou must now restart the software and "
                                              "power cycle the camera.\n\n") +
                                      e.what(),
                                  "Critical Error", wxOK | wxICON_ERROR, this);
            driver()->on_error_reset();
            capture_state.stream_active = false;
            stop_worker_threads();
            return;
        }
        capture_state.stream_active = false;
        capture_engine->stop_preview();
        if (!stop_worker_threads()) {
            capture_engine = nullptr;
            camera = nullptr;
            engine_ended = true;
            return;
        }
        engine_thread.reset();
        if (capture_dialog)
            capture_dialog->set_engine(nullptr);
        delete capture_engine;
        capture_engine = nullptr;
    }
    if (!camera)
        return;
    try {
        if (pixel_format_choice && pixel_format_choice->GetSelection() >= 0)
            driver()->set_pixel_format(unsigned(pixel_format_choice->GetSelection()));
        uint16_t w = 0, h = 0;
        driver()->get_resolution(w, h);
        const int index = resolution_choice ? resolution_choice->GetSelection() : -1;
        if (index >= 0 && index < driver()->get_resolution_count()) {
            const auto size = driver()->get_resolution_at(unsigned(index));
            w = size.first;
            h = size.second;
        } else if (index >= 0 && selections.custom_width > 0 && selections.custom_height > 0) {
            // The entry past the camera's list: the size chosen in the custom-resolution
            // dialog or drawn on the preview.
            w = selections.custom_width;
            h = selections.custom_height;
        }
        driver()->set_resolution(w, h, bin_level);
        driver()->set_current_format_name(driver()->get_pixel_format_name(driver()->get_pixel_format_index()));
        driver()->open_camera(driver()->get_camera_index());
        show_delivered_resolutions();
        loop_reset = true;
        capture_state.display_changed = true;
        // The same camera reopened: discovery keeps what the user set (exposure, gain, ...)
        // instead of the camera's defaults; the stream start clears the flag.
        rediscovering = true;
        populate_controls();
        relayout_controls();
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("Error connecting to the camera.\n\n") + e.what(), "Critical Error",
                              wxOK | wxICON_ERROR, this);
        if (pixel_format_choice)
            pixel_format_choice->SetSelection(driver()->get_pixel_format_index());
        if (resolution_choice)
            resolution_choice->SetSelection(driver()->get_resolution_index());
        show_delivered_resolutions();
        arm_connection_monitor();
        return;
    } catch (int) {
        // A driver's "nothing to reconfigure": the reset goes on.
    }
    for (qzSlider* slider : {software_gamma_slider, software_brightness_slider, software_contrast_slider})
        if (slider)
            slider->Enable(false);
    reinitialise_engine();
}
