// Which controls may be used while no stream runs, while the capture dialog is open, while
// frames are integrated and while the camera exposes, and the tooltips that say why.
#include "mainwindow/primary_ui.h"
#include "app/wx_text.h"

#include "app/capture_state.h"

#include <wx/choice.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>

namespace {
constexpr const char* capture_lock_text = "This control is locked because the capture dialog box is open";
constexpr const char* integration_lock_text = "This control is locked until integration is disabled";
constexpr const char* exposure_lock_text = "This control is locked because the camera is exposing";
} // namespace

namespace {
void enable_ids(wxWindow* frame, std::initializer_list<int> ids, bool enable)
{
    for (int id : ids)
        if (wxWindow* w = frame->FindWindow(id))
            w->Enable(enable);
}
void tip_ids(wxWindow* frame, std::initializer_list<int> ids, const wxString& tip)
{
    for (int id : ids)
        if (wxWindow* w = frame->FindWindow(id))
            w->SetToolTip(tip);
}
// The tool-tip texts are UTF-8, kept as std::string or as literals.
void tip_ids(wxWindow* frame, std::initializer_list<int> ids, const std::string& tip)
{
    tip_ids(frame, ids, Orvantel::to_wx(tip));
}
void tip_ids(wxWindow* frame, std::initializer_list<int> ids, const char* tip)
{
    tip_ids(frame, ids, Orvantel::to_wx(tip));
}
void enable_menu_items(wxMenuBar* bar, std::initializer_list<int> ids, bool enable)
{
    if (!bar)
        return;
    for (int id : ids)
        if (wxMenuItem* item = bar->FindItem(id))
            item->Enable(enable);
}
} // namespace

void Orvantel_Primary_UI::set_stream_items_enabled(bool enable, Orvantel::Ids::Engine_Mode)
{
    if (capture_dialog_is_open())
        return;
    enable_ids(this, {12046, 12045, 12061, 12056, 12047, 12053, 12048, 15015, 12010, 12011, 12012, 16006}, enable);
    enable_menu_items(menu_bar, {10024, 10026, 10025, 10028, 10035, 10048}, enable);
    relayout_controls();
}

void Orvantel_Primary_UI::set_calibration_items_enabled(bool enable)
{
    enable_ids(this, {12047, 12053, 12048, 12046, 12045, 15015, 12056}, enable);
    enable_menu_items(menu_bar, {10024, 10026, 10025, 10028, 10035}, enable);
    enable_ids(this, {12010, 16006}, enable);
    relayout_controls();
    enable_menu_items(menu_bar, {10048}, enable);
}

void Orvantel_Primary_UI::lock_controls_for_capture()
{
    if (capture_dialog_is_open()) {
        enable_ids(this, {12053, 12048, 12046, 12045, 14000, 12047, 12052, 12051, 12050}, false);
        tip_ids(this, {12052, 12051, 12050, 12053, 12048, 12046, 12045, 14000, 12047}, capture_lock_text);
    } else if (integration_choice && integration_choice->GetSelection() > 0) {
        enable_ids(this, {12053, 12047}, true);
        enable_ids(this, {12048, 12046, 12045, 14000}, false);
        tip_ids(this, {12047}, long_tooltips.integration);
        tip_ids(this, {12048, 12046, 12045, 14000}, integration_lock_text);
    } else {
        enable_ids(this, {12048, 12046, 12045, 12053, 14000, 12047, 12052, 12051, 12050}, true);
        tip_ids(this, {12052}, long_tooltips.debayer_mode);
        tip_ids(this, {12053}, long_tooltips.bit_mapping);
        tip_ids(this, {12046}, long_tooltips.camera_mode);
        tip_ids(this, {12045}, long_tooltips.resolution);
        tip_ids(this, {12047}, long_tooltips.integration);
        tip_ids(this, {12051, 12050, 12048, 14000}, wxString());
    }
    if (capture_state_ptr && capture_state_ptr->integration_active.load()) {
        enable_ids(this, {12052}, false);
        tip_ids(this, {12052}, long_tooltips.integration_lock);
    }
}

void Orvantel_Primary_UI::lock_controls_for_exposure(bool enabled)
{
    const wxString tip = enabled ? wxString() : wxString(exposure_lock_text);
    if (enabled)
        tip_ids(this, {12069}, long_tooltips.dslr_processing);
    tip_ids(this, {12062, 12063, 12064, 12065, 12066, 12067, 12068, 12070}, tip);
    enable_ids(this, {12062, 12063, 12064, 12065, 12066, 12067, 12068, 12069, 12070}, enabled);
    enable_ids(this, {15000}, enabled);
    tip_ids(this, {15000}, tip);
    enable_ids(this, {12011, 12012, 12010, 12030}, enabled);
    if (!greyscale_box || !greyscale_box->GetValue())
        enable_ids(this, {12052}, enabled);
    if (capture_dialog_is_open()) {
        enable_ids(this, {12046, 12045}, false);
    } else {
        enable_ids(this, {12046, 12045}, enabled);
        tip_ids(this, {12046, 12045}, tip);
    }
}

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
    t.integration_lock = "Disable Frame Integration to change this value";
    t.debayer_mode =
        "High-quality realtime debayering costs processing; slower computers should change the debayering mode. "
        "'Debayer: None' gives the best speed with a greyscale preview and RAW output, 'Colour Display' shows a "
        "colour preview but saves RAW. RAW output must be debayered during stacking.";
    t.display_performance =
        "High-resolution cameras need much processing for the live preview. This control trades preview quality for "
        "speed (useful above all in 16-bit with display transforms above LINEAR). It does not affect saved data.";

    tip_ids(this, {12046}, t.camera_mode);
    tip_ids(this, {12053}, t.bit_mapping);
    tip_ids(this, {12045}, t.resolution);
    tip_ids(this, {12069}, t.dslr_processing);
    tip_ids(this, {12047}, t.integration);
    tip_ids(this, {14004}, t.bayer_auto);
    tip_ids(this, {12052}, t.debayer_mode);

    tip_ids(this, {12014},
            "Turns automatic white balance on or off. With a long exposure the automatic white balance can take a "
            "while to settle, because several frames must be analysed.");
    tip_ids(this, {12049},
            "Chooses how high bit-depth data is mapped to the realtime display. Transforms below Linear in the list "
            "are slower and meant for deep-sky imaging. Saved data is not affected.");
    tip_ids(this, {14002},
            "These controls change only the realtime display, so that the right camera settings can be judged. Saved "
            "data is not affected; older computers may gain frame rate by turning them off once the settings are "
            "found.");
    tip_ids(this, {12059}, "Selects the required temperature sensor");
    tip_ids(this, {12066},
            "For the best part, this value should always be set to 'Internal' unless you are having problems with "
            "bulb on some Nikon cameras.");
    tip_ids(this, {12061}, "Scale the preview display");
    tip_ids(this, {12011},
            "Saves a single image: fully debayered RGB for a colour camera (debayering AHD), greyscale otherwise.");
    tip_ids(this, {12038},
            "Turns on a software white balance, independent of any camera maker's control. It may lower the "
            "camera's frame rate.");
    tip_ids(this, {15026}, t.display_performance);
}
