// Which controls may be used while no stream runs, while the capture dialog is open, while
// frames are integrated and while the camera exposes, and the tooltips that say why.
#include "mainwindow/primary_ui.h"
#include "app/wx_text.h"

#include "app/capture_state.h"
#include "mainwindow/window_ids.h"

#include <wx/choice.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>

using namespace Orvantel::Window_Ids;

namespace {
// Enables and disables controls by window id and swaps their tool tips for the reason of a lock.
// The methods keep no count of locks: the state lives in the controls themselves, their id lists
// overlap, and the last call to touch a control decides. The open capture dialog is therefore
// checked where a release could undo its lock on the camera format controls. set_long_tooltips
// fills the texts that the lock methods put back on release, so it has to run before them and
// after the controls exist.
constexpr const char* capture_lock_text = "This control is locked because the capture dialog box is open";
constexpr const char* integration_lock_text = "This control is locked until integration is disabled";
constexpr const char* exposure_lock_text = "This control is locked because the camera is exposing";
} // namespace

namespace {
// An id with no window under frame is skipped without notice, so the lists may name controls that
// have not been created; a mistyped id goes unnoticed in the same way.
void enable_ids(wxWindow* frame, std::initializer_list<int> ids, bool enable)
{
    for (int id : ids)
        if (wxWindow* w = frame->FindWindow(id))
            w->Enable(enable);
}
// An empty tip leaves the control with no text to show, which is how the lock methods take a lock
// reason away.
void tip_ids(wxWindow* frame, std::initializer_list<int> ids, const wxString& tip)
{
    for (int id : ids)
        if (wxWindow* w = frame->FindWindow(id))
            w->SetToolTip(tip);
}
// The tool-tip texts are UTF-8, kept as std::string or as literals.
void tip_ids(wxWindow* frame, std::initializer_list<int> ids, const std::string& tip)
{
    // The converted text is a wxString and so selects the overload above; this function does not
    // call itself.
    tip_ids(frame, ids, Orvantel::to_wx(tip));
}
// Needed for literals: without it, a const char* would convert equally well to wxString and to
// std::string, and the call would be ambiguous. It also sends the text through to_wx like the
// std::string form.
void tip_ids(wxWindow* frame, std::initializer_list<int> ids, const char* tip)
{
    tip_ids(frame, ids, Orvantel::to_wx(tip));
}
// Does nothing while there is no menu bar, so the callers can run before one is attached.
void enable_menu_items(wxMenuBar* bar, std::initializer_list<int> ids, bool enable)
{
    if (!bar)
        return;
    for (int id : ids)
        if (wxMenuItem* item = bar->FindItem(id))
            item->Enable(enable);
}
} // namespace

// The engine mode is ignored. While the capture dialog is open the call has no effect in either
// direction, because enabling would release controls such as id_resolution_choice that
// lock_controls_for_capture holds disabled.
void Orvantel_Primary_UI::set_stream_items_enabled(bool enable, Orvantel::Ids::Engine_Mode)
{
    if (capture_dialog_is_open())
        return;
    enable_ids(this,
               {id_pixel_format_choice, id_resolution_choice, id_scale_choice, id_exposure_scale_choice,
                id_integration_choice, id_mapping_choice, id_binning_choice, id_scale_slider, id_capture_data_button,
                id_take_snapshot_button, id_snapshot_config_button, id_scale_field},
               enable);
    enable_menu_items(menu_bar,
                      {menu_capture_flats, menu_capture_dark, menu_load_master_flat, menu_load_master_dark,
                       menu_saturation_sensitivity, menu_wheel_connect},
                      enable);
    relayout_controls();
}

// Covers the same menu items as set_stream_items_enabled but fewer controls: the scale choice and
// the two snapshot buttons keep their state. It does not look at the capture dialog, so it acts
// whether or not that is open.
void Orvantel_Primary_UI::set_calibration_items_enabled(bool enable)
{
    enable_ids(this,
               {id_integration_choice, id_mapping_choice, id_binning_choice, id_pixel_format_choice,
                id_resolution_choice, id_scale_slider, id_exposure_scale_choice},
               enable);
    enable_menu_items(menu_bar,
                      {menu_capture_flats, menu_capture_dark, menu_load_master_flat, menu_load_master_dark,
                       menu_saturation_sensitivity},
                      enable);
    enable_ids(this, {id_capture_data_button, id_scale_field}, enable);
    relayout_controls();
    enable_menu_items(menu_bar, {menu_wheel_connect}, enable);
}

// Works out the locks afresh from the present state, so it can be called after any change. An open
// capture dialog takes precedence, then a chosen integration, and otherwise the listed controls
// are released; the running integration is applied on top at the end.
void Orvantel_Primary_UI::lock_controls_for_capture()
{
    if (capture_dialog_is_open()) {
        enable_ids(this,
                   {id_mapping_choice, id_binning_choice, id_pixel_format_choice, id_resolution_choice,
                    id_greyscale_box, id_integration_choice, id_debayer_mode_choice, id_debayer_algorithm_choice,
                    id_bayer_pattern_choice},
                   false);
        tip_ids(this,
                {id_debayer_mode_choice, id_debayer_algorithm_choice, id_bayer_pattern_choice, id_mapping_choice,
                 id_binning_choice, id_pixel_format_choice, id_resolution_choice, id_greyscale_box,
                 id_integration_choice},
                capture_lock_text);
    } else if (integration_choice && integration_choice->GetSelection() > 0) {
        enable_ids(this, {id_mapping_choice, id_integration_choice}, true);
        enable_ids(this, {id_binning_choice, id_pixel_format_choice, id_resolution_choice, id_greyscale_box}, false);
        tip_ids(this, {id_integration_choice}, long_tooltips.integration);
        tip_ids(this, {id_binning_choice, id_pixel_format_choice, id_resolution_choice, id_greyscale_box},
                integration_lock_text);
    } else {
        enable_ids(this,
                   {id_binning_choice, id_pixel_format_choice, id_resolution_choice, id_mapping_choice,
                    id_greyscale_box, id_integration_choice, id_debayer_mode_choice, id_debayer_algorithm_choice,
                    id_bayer_pattern_choice},
                   true);
        tip_ids(this, {id_debayer_mode_choice}, long_tooltips.debayer_mode);
        tip_ids(this, {id_mapping_choice}, long_tooltips.bit_mapping);
        tip_ids(this, {id_pixel_format_choice}, long_tooltips.camera_mode);
        tip_ids(this, {id_resolution_choice}, long_tooltips.resolution);
        tip_ids(this, {id_integration_choice}, long_tooltips.integration);
        // These controls have no stored long text, so release leaves them with an empty tip.
        tip_ids(this, {id_debayer_algorithm_choice, id_bayer_pattern_choice, id_binning_choice, id_greyscale_box},
                wxString());
    }
    // Comes last because the release branch above may just have enabled the debayer mode. It tests
    // the integration that is actually active, not the selected entry, and its text also replaces
    // the capture dialog's reason on this control.
    if (capture_state_ptr && capture_state_ptr->integration_active.load()) {
        enable_ids(this, {id_debayer_mode_choice}, false);
        tip_ids(this, {id_debayer_mode_choice}, long_tooltips.integration_lock);
    }
}

// The argument tells whether the controls may be used: false locks them while the camera exposes,
// true releases them.
void Orvantel_Primary_UI::lock_controls_for_exposure(bool enabled)
{
    const wxString tip = enabled ? wxString() : wxString(exposure_lock_text);
    // This control has its own text to restore, so it is kept out of the shared list below, where
    // the empty release tip would wipe that text.
    if (enabled)
        tip_ids(this, {id_dslr_processing_choice}, long_tooltips.dslr_processing);
    tip_ids(this,
            {id_iso_choice, id_fstop_choice, id_dslr_wb_choice, id_colour_mode_choice, id_capture_target_choice,
             id_power_saving_choice, id_dslr_adc_choice, id_dslr_output_choice},
            tip);
    enable_ids(this,
               {id_iso_choice, id_fstop_choice, id_dslr_wb_choice, id_colour_mode_choice, id_capture_target_choice,
                id_power_saving_choice, id_dslr_adc_choice, id_dslr_processing_choice, id_dslr_output_choice},
               enabled);
    enable_ids(this, {id_exposure_slider}, enabled);
    tip_ids(this, {id_exposure_slider}, tip);
    enable_ids(this, {id_take_snapshot_button, id_snapshot_config_button, id_capture_data_button, id_live_view_button},
               enabled);
    // With the greyscale box ticked, the debayer mode is left as it is, so the end of an exposure
    // does not enable it. A missing box counts as not ticked.
    if (!greyscale_box || !greyscale_box->GetValue())
        enable_ids(this, {id_debayer_mode_choice}, enabled);
    // The capture dialog's lock outlasts the exposure: even with enabled true both choices stay
    // disabled, and their tips are not touched, so the dialog's reason remains readable.
    if (capture_dialog_is_open()) {
        enable_ids(this, {id_pixel_format_choice, id_resolution_choice}, false);
    } else {
        enable_ids(this, {id_pixel_format_choice, id_resolution_choice}, enabled);
        tip_ids(this, {id_pixel_format_choice, id_resolution_choice}, tip);
    }
}

// Stores the longer texts in long_tooltips and then puts the first set of tips on the controls.
// Controls that do not exist yet at this point get no tip from here.
void Orvantel_Primary_UI::set_long_tooltips()
{
    Long_Tooltips& t = long_tooltips;
    t.bit_mapping =
        "Cameras with more than 8 but fewer than 16 bits of data are mapped into a 16-bit space. Mapping to the "
        "lower bits gives a darker image that needs a stretch; mapping to the upper bits gives a brighter image. "
        "The choice is remembered across restarts and has no effect on 16-bit SER files or while integrating.";
    t.camera_mode = "This control changes the camera's operational mode. The options available will depend upon the "
                    "camera's capabilities.";
    t.resolution = "This control changes the operating resolution of the connected camera. The values available here "
                   "will depend upon the camera's capabilities.";
    t.integration =
        "Integrates (stacks) the chosen number of frames into a 16-bit image container. No image registration is "
        "done yet, so the mount must track well; registration will come in a later version.";
    t.bayer_auto = "When checked, the Bayer pattern is worked out for the chosen output or the current flip state. If "
                   "the colours look wrong, uncheck it and pick the pattern by hand.";
    t.dslr_processing = "Controls how DSLR output is processed: \"Active\" subtracts the black point and uses the "
                        "in-camera white balance. It affects debayered saved data, not RAW output.";
    // Only stored here; lock_controls_for_capture shows it on the debayer mode choice while
    // integration is active.
    t.integration_lock = "Disable Frame Integration to change this value";
    t.debayer_mode =
        "High-quality realtime debayering costs processing; slower computers should change the debayering mode. "
        "'Debayer: None' gives the best speed with a greyscale preview and RAW output, 'Colour Display' shows a "
        "colour preview but saves RAW. RAW output must be debayered during stacking.";
    t.display_performance =
        "High-resolution cameras need much processing for the live preview. This control trades preview quality for "
        "speed (useful above all in 16-bit with display transforms above LINEAR). It does not affect saved data.";

    tip_ids(this, {id_pixel_format_choice}, t.camera_mode);
    tip_ids(this, {id_mapping_choice}, t.bit_mapping);
    tip_ids(this, {id_resolution_choice}, t.resolution);
    tip_ids(this, {id_dslr_processing_choice}, t.dslr_processing);
    tip_ids(this, {id_integration_choice}, t.integration);
    tip_ids(this, {id_bayer_auto_box}, t.bayer_auto);
    tip_ids(this, {id_debayer_mode_choice}, t.debayer_mode);

    tip_ids(this, {id_auto_wb_button},
            "Turns automatic white balance on or off. With a long exposure the automatic white balance can take a "
            "while to settle, because several frames must be analysed.");
    tip_ids(this, {id_preview_transform_choice},
            "Chooses how high bit-depth data is mapped to the realtime display. Transforms below Linear in the list "
            "are slower and meant for deep-sky imaging. Saved data is not affected.");
    tip_ids(this, {id_software_controls_box},
            "These controls change only the realtime display, so that the right camera settings can be judged. Saved "
            "data is not affected; older computers may gain frame rate by turning them off once the settings are "
            "found.");
    tip_ids(this, {id_temperature_sensor_choice}, "Selects the required temperature sensor");
    tip_ids(this, {id_capture_target_choice},
            "For the best part, this value should always be set to 'Internal' unless you are having problems with "
            "bulb on some Nikon cameras.");
    tip_ids(this, {id_scale_choice}, "Scale the preview display");
    tip_ids(this, {id_take_snapshot_button},
            "Saves a single image: fully debayered RGB for a colour camera (debayering AHD), greyscale otherwise.");
    tip_ids(this, {id_software_wb_button},
            "Turns on a software white balance, independent of any camera maker's control. It may lower the "
            "camera's frame rate.");
    tip_ids(this, {id_display_performance_slider}, t.display_performance);
}
