// After the connection dialog has opened a camera: the driver is tied to the frame, the format
// choices are filled from its tables, the stream is started (which runs control discovery) and
// the camera's identity goes to the status bar and the metadata. GUI thread.
#include "mainwindow/main_frame.h"

#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/indicators.h"
#include "app/widgets/preview_canvas.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "camera/cam_processor.h"
#include "dialogs/astro/ui_equipment_selector.h"
#include "mainwindow/discovery_logic.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using namespace Orvantel::Window_Ids;

void UI__Orvantel_Capture::populate_after_connect(bool monitor_enabled, int camera_class)
{
    if (!camera)
        return;
    Orvantel::refresh_camera_view(this);
    engine_mode = driver()->get_engine_mode();
    driver()->set_capture_state(&capture_state);
    driver()->set_event_handler(engine_event_target());
    // One box for the whole start: the stream start may have shown it already, and a second
    // one put over it would stay on screen after the stream ends the first.
    if (engine_mode != Orvantel::Ids::engine_dslr && !busy_box)
        busy_box = show_busy(this, "Processing Request");

    try {
        pixel_format_choice->Clear();
        resolution_choice->Clear();
        if (engine_mode == Orvantel::Ids::engine_dslr) {
            pixel_format_choice->Enable(true);
            resolution_choice->Append("Calculating...");
            resolution_choice->SetSelection(0);
        } else if (engine_mode == Orvantel::Ids::engine_framework) {
            resolution_choice->Append("Preselected");
            resolution_choice->SetSelection(0);
        } else {
            for (unsigned i = 0; i < driver()->get_resolution_count(); ++i) {
                const auto [w, h] = driver()->get_resolution_at(i);
                resolution_choice->Append(Orvantel::resolution_entry(w, h));
            }
            if (driver()->supports_custom_resolution())
                resolution_choice->Append("Custom Resolution");
            const unsigned selected = driver()->get_resolution_index();
            if (selected < resolution_choice->GetCount())
                resolution_choice->SetSelection(int(selected));
            show_delivered_resolutions();
        }
        if (engine_mode == Orvantel::Ids::engine_framework) {
            pixel_format_choice->Append("Preselected");
            pixel_format_choice->SetSelection(0);
        } else {
            for (unsigned i = 0; i < driver()->get_pixel_format_count(); ++i)
                pixel_format_choice->Append(
                    Orvantel::to_wx(Orvantel::pixel_format_entry(driver()->get_pixel_format_name(i))));
            const unsigned selected = driver()->get_pixel_format_index();
            if (selected < pixel_format_choice->GetCount())
                pixel_format_choice->SetSelection(int(selected));
        }
    } catch (const std::exception& e) {
        Orvantel::message_box(
            std::string("Error populating controls. The exact error is detailed below:\n\n") + e.what(), "Error",
            wxOK | wxICON_ERROR, this);
    }

    if (menu_bar)
        if (wxMenuItem* item = menu_bar->FindItem(menu_disconnect_camera))
            item->Enable(true);
    if (resolution_choice->GetStringSelection() == "Custom Resolution")
        control_support[71] = 1;
    camera_connected.store(true);

    // The monitor runs as the connection dialog showed it, whatever the camera class.
    monitor_active = monitor_enabled;
    connection_monitor_settings.monitor_enabled = monitor_enabled;
    connection_monitor_settings.primary_state = monitor_enabled;
    monitor_interval_s = connection_monitor_settings.timeout_short;
    connection_monitor_settings.monitor_class = camera_class;
    set_connection_monitor_menu(monitor_enabled);

    if (!start_stream())
        return;

    if (engine_mode == Orvantel::Ids::engine_dslr) {
        if (take_snapshot_button)
            take_snapshot_button->Enable(true);
        if (menu_bar)
            if (wxMenuItem* item = menu_bar->FindItem(menu_motion_detection))
                item->Enable(false);
        start_histogram();
    }
    const std::string name = driver()->get_camera_name();
    settings.Metadata_SER.camera_name = name;
    if (wxStatusBar* bar = GetStatusBar())
        bar->SetStatusText(Orvantel::to_wx("CAMERA: " + name), 0);
    double px = 0, py = 0;
    driver()->get_pixel_size(px, py);
    // The values gathered for the FITS keywords filled automatically (INSTRUME, XPIXSZ, YPIXSZ;
    // TELESCOP, FOCALLEN, APERTURE below); the user's own keyword texts stay as they were typed.
    auto& metadata = settings.fits_metadata.auto_keyword_values;
    metadata[3] = name;
    // A camera that does not know its pixel size reports -1 (an INDI camera may give NaN): no
    // value is gathered then, and the header says "Not Set".
    for (const auto& [index, size] : {std::pair{4, px}, std::pair{5, py}}) {
        if (std::isfinite(size) && size > 0)
            metadata[index] = std::to_string(size);
        else
            metadata.erase(index);
    }
    if (preview_canvas)
        preview_canvas->set_input_enabled(driver()->supports_custom_resolution(), true);

    // The telescope stays on the mount when the camera is changed: the selector asks once
    // while the program runs, and every later camera gets the telescope chosen then.
    const bool ask = Orvantel::message_show_flags().show[13] && !telescope_asked;
    if (ask) {
        telescope_asked = true;
        std::string telescope, focal_length, aperture;
        auto* selector = new UI_EquipmentSelector(this, aperture, focal_length, telescope);
        const bool failed = selector->failed();
        selector->ShowModal();
        if (!failed)
            Orvantel::message_show_flags().show[13] = selector->show_next_time();
        metadata[6] = telescope;
        metadata[7] = focal_length;
        metadata[8] = aperture;
    }
    if (camera && (ask || telescope_asked)) {
        // Only numbers reach the driver; an empty or mistyped field leaves its optics alone.
        if (const auto optics = Orvantel::parse_telescope_optics(metadata[7], metadata[8]))
            driver()->set_telescope_info(optics->first, optics->second);
        else if (ask)
            log_line("[MAIN] Telescope focal length or aperture is not a number, not sent to the camera",
                     Log_Level::constructed);
    }
}

// The resolution entries as the camera delivers them at the binning it is set to: each listed
// size divided by the bin level, and the entry in force the frame size itself (a camera may
// round a binned size to its own grid). The entries keep their places, so a stored selection
// and the loop reset still name the same size; "Custom Resolution" and the framework cameras'
// single entry stay as they are.
void UI__Orvantel_Capture::show_delivered_resolutions()
{
    if (!camera || !resolution_choice || engine_mode == Orvantel::Ids::engine_dslr ||
        engine_mode == Orvantel::Ids::engine_framework)
        return;
    const uint16_t bin = driver()->get_bin_level();
    const int selected = resolution_choice->GetSelection();
    const unsigned count = std::min(unsigned(driver()->get_resolution_count()), resolution_choice->GetCount());
    for (unsigned i = 0; i < count; ++i) {
        auto [w, h] = driver()->get_resolution_at(i);
        std::string entry = Orvantel::resolution_entry(w, h, bin);
        uint16_t fw = 0, fh = 0;
        driver()->get_resolution(fw, fh);
        if (int(i) == selected && fw > 1 && fh > 1 && entry != "Camera Native")
            entry = Orvantel::resolution_entry(fw, fh);
        if (resolution_choice->GetString(i).utf8_string() != entry)
            resolution_choice->SetString(i, Orvantel::to_wx(entry));
    }
    if (selected >= 0 && selected != resolution_choice->GetSelection())
        resolution_choice->SetSelection(selected);
}
