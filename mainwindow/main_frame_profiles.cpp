// Camera-settings profiles: the profile panel's choice and buttons, the hand-over of the
// frame's records and rows to the profile controller, and the callback through which stored
// values reach the window's controls. GUI thread only; one controller per command.
#include "main_frame.h"
#include "mainwindow/profile_operations.h"

#include "app/log.h"
#include "camera/cam_processor.h"
#include "app/message_service.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"
#include "dialogs/astro/ui_profiles.h"
#include "mainwindow/window_options.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <vector>

using namespace Orvantel::Window_Ids;

namespace {

using namespace Orvantel;

// The controller's way back into the window: stored values arrive through apply_profile_function,
// and messages and questions are shown with the frame as parent. It holds a plain pointer and owns
// nothing, so it must not outlive the frame; the methods below create it on the stack for a single
// command.
class Frame_Profile_Owner : public Profile_Owner {
public:
    explicit Frame_Profile_Owner(UI__Orvantel_Capture* frame) : frame(frame) {}
    void apply_profile_function(Orvantel::Control_Id id, int64_t value) override
    {
        frame->apply_profile_function(id, value);
    }
    void show_message(const std::string& title, const std::string& text) override
    {
        message_box(text, title, wxOK | wxICON_INFORMATION | wxCENTRE, frame);
    }
    bool ask_yes_no(const std::string& title, const std::string& text) override
    {
        // Whatever is not an explicit yes counts as no.
        return message_box(text, title, wxYES_NO | wxICON_QUESTION | wxCENTRE, frame) == wxYES;
    }

private:
    UI__Orvantel_Capture* frame;
};

// Passes each call on to the profile_ctrl it owns. The window talks to the Profile_Operations
// interface alone, which lets make_profile_controller put another implementation in its place.
class Controller_Operations : public Profile_Operations {
public:
    explicit Controller_Operations(Profile_Owner& owner) : ctrl(owner) {}
    void set_context(Capture_State& state, Cam_Processor* camera, Support_Flags supported, const Control_Ranges& ranges,
                     const Exposure_Limits& exposure_limits, bool percent) override
    {
        // apply_profile calls this before any command. refresh_profile_choice does not, so filling
        // the choice has to work without a context.
        ctrl.set_context(state, camera, supported, ranges, exposure_limits, percent);
    }
    int populate_profile_choice(Profile_Choice& choice) override { return ctrl.populate_profile_choice(choice); }
    void set_current_profile(const std::string& name) override { ctrl.set_current_profile(name); }
    void store_profile_values(const std::string& name, bool new_profile) override
    {
        ctrl.store_profile_values(name, new_profile);
    }
    bool validate_profile(const std::string& name) override { return ctrl.validate_profile(name); }
    void apply_auto_values(const std::string& name) override { ctrl.apply_auto_values(name); }
    void apply_camera_values(Slider_Pairs pairs, const std::string& name) override
    {
        ctrl.apply_camera_values(pairs, name);
    }
    void apply_function_values(Slider_Pairs pairs, const std::string& name) override
    {
        ctrl.apply_function_values(pairs, name);
    }
    void apply_software_values(Slider_Pairs pairs, const std::string& name) override
    {
        ctrl.apply_software_values(pairs, name);
    }
    void apply_preview_values(const std::string& name) override { ctrl.apply_preview_values(name); }
    void apply_exposure_values(const std::string& name) override { ctrl.apply_exposure_values(name); }
    bool run_profiles_dialog(wxWindow*, Cam_Processor* camera, int mode, const std::string& title, std::string& name,
                             bool percent) override
    {
        // The dialog reports a cancel through this variable, and the return value of ShowModal is
        // not used. Both it and name must stay alive until the modal loop has ended, which locals
        // and the caller's string do here.
        bool cancelled = false;
        UI_Profiles dialog(camera, Orvantel::to_wx(title), name, mode, cancelled, percent);
        dialog.ShowModal();
        return !cancelled;
    }

private:
    profile_ctrl ctrl;
};

// The window's profile choice as the controller fills it.
class Choice_Adapter : public Profile_Choice {
public:
    explicit Choice_Adapter(wxChoice* choice) : choice(choice) {}
    void clear() override { choice->Clear(); }
    void append(const std::string& name) override { choice->Append(Orvantel::to_wx(name)); }
    unsigned count() const override { return choice->GetCount(); }
    std::string text_at(unsigned index) const override { return choice->GetString(index).utf8_string(); }
    // Selecting an entry from code raises no choice event, so filling the list does not run
    // on_profile_choice.
    void select(unsigned index) override { choice->SetSelection(static_cast<int>(index)); }

private:
    wxChoice* choice;
};

// One row of the window: setting the field raises its text-changed event, as typing would.
class Row_Adapter : public Profile_Slider_Pair {
public:
    // Either pointer may be null, and then that half of the row is skipped. A control that the
    // window does not have therefore needs no special treatment in load_profile.
    Row_Adapter(wxSlider* slider, wxTextCtrl* field) : slider(slider), field(field) {}
    void set_text(const std::string& text) override
    {
        if (field)
            field->SetValue(Orvantel::to_wx(text));
    }
    void set_slider(int32_t value) override
    {
        if (slider)
            slider->SetValue(value);
    }

private:
    wxSlider* slider;
    wxTextCtrl* field;
};

// Keeps the adapters and the pointer list the controller expects side by side. The pointers lead
// into rows, and the result of pairs() leads into pointers, so the object must live, with rows
// unchanged, for as long as the controller uses that result.
struct Row_List {
    std::vector<Row_Adapter> rows;
    std::vector<Profile_Slider_Pair*> pointers;
    Slider_Pairs pairs()
    {
        // The list is built afresh on each call: adding to rows can move its elements and leave
        // older pointers dangling, and without the clear a second call would list each row twice.
        pointers.clear();
        for (auto& r : rows)
            pointers.push_back(&r);
        return {pointers.data(), pointers.size()};
    }
};

} // namespace

// The owner is taken by reference and must outlive the returned object. Callers ensure this by
// declaring the owner first, since locals are destroyed in reverse order.
std::unique_ptr<Profile_Operations> make_controller_operations(Profile_Owner& owner)
{
    return std::make_unique<Controller_Operations>(owner);
}

void UI__Orvantel_Capture::on_profile_choice(wxCommandEvent&)
{
    // Goes straight to apply_profile without the refusal check that the buttons pass through;
    // picking an entry makes it current but sends no values to the camera.
    apply_profile(id_profile_choice);
}

void UI__Orvantel_Capture::on_profile_button(wxCommandEvent& event)
{
    const int id = event.GetId();
    // A disconnected window is judged as having no engine, whatever engine_mode still holds. An
    // empty answer means the button may act.
    const std::string refusal = Orvantel::profile_refusal(camera_connected ? engine_mode : Ids::engine_none, id,
                                                          capture_state.calibration_mode.load());
    if (!refusal.empty()) {
        Orvantel::message_box(refusal, "Not Supported", wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
    apply_profile(id);
}

// The common path for the choice and the four buttons; the id of the control that was used selects
// the action. A fresh controller is created for each call, so nothing it has read carries over to
// the next command.
void UI__Orvantel_Capture::apply_profile(int id)
{
    if (!profile_choice)
        return;
    const int selected = profile_choice->GetSelection();
    const std::string name =
        selected == wxNOT_FOUND ? std::string() : profile_choice->GetString(selected).utf8_string();
    // The placeholder entry stands for "nothing stored": it is never made current, saved or loaded.
    const bool no_profile = name.empty() || name == Orvantel::no_profiles_entry;
    // New and Manage are let through without a selection, as they do not work on the selected
    // profile.
    if (no_profile && (id == id_profile_choice || id == id_profile_save_button || id == id_profile_load_button)) {
        log_line("[MAIN] No stored profile selected", Log_Level::info);
        return;
    }

    // Declared before the controller, which refers to it, and so destroyed after it.
    Frame_Profile_Owner owner(this);
    try {
        std::unique_ptr<Profile_Operations> controller =
            make_profile_controller ? make_profile_controller() : make_controller_operations(owner);
        Orvantel::Control_Ranges ranges{};
        // Runs over the size of the target table, so control_ranges must have at least that many
        // rows, each with three values.
        for (size_t i = 0; i < ranges.size(); ++i)
            ranges[i] = {control_ranges[i][0], control_ranges[i][1], control_ranges[i][2]};
        const Orvantel::Exposure_Limits limits{exposure_minimum, exposure_maximum};
        controller->set_context(capture_state, camera, Orvantel::Support_Flags(control_support.data(), control_support.size()),
                                ranges, limits, settings.General.display_units);
        switch (id) {
        case id_profile_new_button: {
            std::string new_name;
            if (controller->run_profiles_dialog(this, camera, 1, "Create New Profile", new_name,
                                                settings.General.display_units)) {
                // The list is read again when the dialog was accepted; after a cancel it is left
                // as it stands.
                populate_profiles(*controller);
                // The placeholder's text is not accepted as a name: a profile called that would be
                // taken for the empty entry above and could not be loaded or saved again.
                if (!new_name.empty() && new_name != Orvantel::no_profiles_entry)
                    controller->store_profile_values(new_name, true);
            }
            break;
        }
        case id_profile_manage_button: {
            std::string unused;
            controller->run_profiles_dialog(this, camera, 2, "Manage Profiles", unused, settings.General.display_units);
            // Refreshed without looking at the dialog's result, because profiles may have been
            // changed in it however it was closed.
            populate_profiles(*controller);
            break;
        }
        case id_profile_save_button: controller->store_profile_values(name, false); break;
        case id_profile_load_button:
            log_line("[MAIN --->>> Applying profile values for profile: " + name, Log_Level::info);
            // load_profile writes its own log line when the profile does not fit the camera, so
            // just the success is reported here.
            if (load_profile(*controller, name))
                log_line("[MAIN --->>> Successfully applied profile values for profile: " + name, Log_Level::info);
            break;
        case id_profile_choice:
            controller->set_current_profile(name);
            // populate_profiles may have left these disabled for want of a selection; now that a
            // real profile is chosen they have something to act on.
            for (wxButton* b : {profile_manage, profile_load, profile_save})
                if (b)
                    b->Enable(true);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        // Covers everything from creating the controller to the last value applied. Settings that
        // reached the window or the camera before the exception are not taken back.
        Orvantel::message_box(std::string("Unable to process the requested operation.\n\n") + e.what(),
                              "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
    }
}

// Reads the list without a user command behind it, so a failure is logged and shown in the panel
// instead of in a message box.
void UI__Orvantel_Capture::refresh_profile_choice()
{
    Frame_Profile_Owner owner(this);
    try {
        std::unique_ptr<Profile_Operations> controller =
            make_profile_controller ? make_profile_controller() : make_controller_operations(owner);
        populate_profiles(*controller);
    } catch (const std::exception& e) {
        log_line(std::string("[MAIN] Unable to read the stored profiles: ") + e.what(), Log_Level::error);
        disable_profiles(e.what());
    }
}

void UI__Orvantel_Capture::disable_profiles(const std::string& reason)
{
    // The store cannot be used: no button may act on it, and each says why.
    const wxString why = Orvantel::to_wx("The camera-settings profiles cannot be used.\n\n" + reason);
    if (profile_choice) {
        profile_choice->Clear();
        // On a first run the missing store appears as the normal empty state; later it is named as
        // an error. The tooltip gives the reason in both cases.
        profile_choice->Append(first_run ? Orvantel::no_profiles_entry : "Database Error");
        profile_choice->SetSelection(0);
        profile_choice->SetToolTip(why);
    }
    // New is included here, unlike in populate_profiles, because a new profile could not be stored
    // either.
    for (wxButton* b : {profile_new, profile_manage, profile_load, profile_save})
        if (b) {
            b->Enable(false);
            b->SetToolTip(why);
        }
}

void UI__Orvantel_Capture::populate_profiles(Profile_Operations& controller)
{
    if (!profile_choice)
        return;
    Choice_Adapter choice(profile_choice);
    // The controller fills the choice through the adapter and returns a count; zero or less leads
    // to the placeholder.
    const int n = controller.populate_profile_choice(choice);
    bool enable = false;
    if (n > 0) {
        // Entries alone are not enough: the buttons act on the selected profile, so they stay
        // disabled until the controller or the user has selected one.
        enable = profile_choice->GetSelection() != wxNOT_FOUND;
    } else {
        profile_choice->Append(Orvantel::no_profiles_entry);
        // Selects the entry just appended, the last one, at index count minus 1. The three buttons
        // are then disabled below.
        profile_choice->SetSelection(profile_choice->GetCount() - 1);
    }
    for (wxButton* b : {profile_manage, profile_load, profile_save})
        if (b)
            b->Enable(enable);
}

// Applies a stored profile group by group: automatic modes, camera values, functions, software
// controls, preview, exposure. The later groups rely on the earlier ones, and a false result means
// nothing was applied.
bool UI__Orvantel_Capture::load_profile(Profile_Operations& controller, const std::string& name)
{
    // Checked before the first value is sent, so a profile made for another camera cannot be
    // applied in part.
    if (!controller.validate_profile(name)) {
        log_line("[MAIN --->>> Apply profile failed, profile not valid for the connected camera", Log_Level::info);
        return false;
    }
    // Looks the controls up by id. A missing window, or one of another class, gives a null
    // pointer, which Row_Adapter accepts.
    auto row = [this](int slider_id, int field_id) {
        return Row_Adapter(dynamic_cast<wxSlider*>(FindWindow(slider_id)), dynamic_cast<wxTextCtrl*>(FindWindow(field_id)));
    };
    // The automatic modes come first, so the manual values that follow meet a camera already in
    // the mode the profile asks for.
    controller.apply_auto_values(name);
    Row_List camera_rows;
    // gain, gamma, brightness, sharpness, contrast, hue, saturation, WB red, green, blue, general, black level
    for (auto [s, f] : {std::pair{id_gain_slider, id_gain_field},
                        {id_gamma_slider, id_gamma_field},
                        {id_brightness_slider, id_brightness_field},
                        {id_sharpness_slider, id_sharpness_field},
                        {id_contrast_slider, id_contrast_field},
                        {id_hue_slider, id_hue_field},
                        {id_saturation_slider, id_saturation_field},
                        {id_wb_red_slider, id_wb_red_field},
                        {id_wb_green_slider, id_wb_green_field},
                        {id_wb_blue_slider, id_wb_blue_field},
                        {id_wb_general_slider, id_wb_general_field},
                        {id_offset_slider, id_offset_field}})
        camera_rows.rows.push_back(row(s, f));
    // The rows carry no id, so their position is all the controller has to tell them apart.
    // Swapping two lines of the table above would put, say, the stored gamma into the brightness
    // row.
    controller.apply_camera_values(camera_rows.pairs(), name);
    Row_List function_rows;
    // Position counts here too: USB speed, USB bandwidth, then the transform coefficient.
    function_rows.rows = {Row_Adapter(usb_speed_slider, usb_speed_field),
                          Row_Adapter(usb_bandwidth_slider, usb_bandwidth_field),
                          Row_Adapter(transform_coefficient_slider, transform_coefficient_field)};
    controller.apply_function_values(function_rows.pairs(), name);
    // Placed after the function values so that the flip boxes show the flip_mode in force by then.
    sync_flip_and_bayer_auto();
    Row_List software_rows;
    software_rows.rows = {Row_Adapter(software_gain_slider, software_gain_field),
                          Row_Adapter(software_gamma_slider, software_gamma_field),
                          Row_Adapter(software_brightness_slider, software_brightness_field),
                          Row_Adapter(software_contrast_slider, software_contrast_field)};
    controller.apply_software_values(software_rows.pairs(), name);
    controller.apply_preview_values(name);
    controller.apply_exposure_values(name);

    if (camera && exposure_slider && exposure_field) {
        // Used as a divisor just below, hence the minimum of 1.
        const int32_t units = std::max<int32_t>(1, driver()->get_exposure_units_per_ms());
        exposure_slider->set_value(capture_state.exposure.load());
        std::string unit;
        // The slider takes the raw camera units, the field a readable figure. With 1000 units per
        // ms, an exposure of 2500000 is passed on as 2500 ms, and exposure_display chooses the
        // unit to go with it.
        const double shown = driver()->exposure_display(capture_state.exposure.load() / units, unit);
        exposure_field->set_value(Orvantel::to_wx(Orvantel::exposure_field_text(shown, unit)));
    }
    // The stretch and black-point sliders write their fields and shared values as on a user's change.
    for (int id : {id_asinh_stretch_slider, id_asinh_black_slider}) {
        wxScrollEvent scroll(wxEVT_SCROLL_CHANGED, id);
        scroll.SetEventObject(this);
        // Queued, not handled at once, so the handlers run after this method has returned. The
        // queue takes ownership of the clone, which is why the local event itself cannot be
        // passed.
        wxQueueEvent(GetEventHandler(), scroll.Clone());
    }
    return true;
}

// Receives one stored value at a time from the controller, through Frame_Profile_Owner. The usual
// pattern is to set the control first and then call the method a user's change would call, because
// setting checkboxes and choices from code raises no event and those methods read the control.
void UI__Orvantel_Capture::apply_profile_function(Orvantel::Control_Id id, int64_t value)
{
    const int32_t b = static_cast<int32_t>(value);
    const bool on = b != 0;
    // An index outside the list, from a profile stored with other entries for example, is ignored
    // and the current selection stays. The apply methods called afterwards then work with that
    // selection.
    auto select = [](wxChoice* choice, int index) {
        if (choice && index >= 0 && index < static_cast<int>(choice->GetCount()))
            choice->SetSelection(index);
    };
    using C = Orvantel::Control_Id;
    switch (id) {
    // Uses the full 64-bit value and not b: an exposure of 3600000000 units would not survive the
    // cut to 32 bits.
    case C::exposure: apply_exposure_text(value); break;
    case C::greyscale:
        // Skipped when nothing changes, which saves stopping the histogram and laying out the
        // controls again.
        if (on != capture_state.greyscale.load()) {
            if (greyscale_box)
                greyscale_box->SetValue(on);
            apply_greyscale_transform();
        }
        break;
    case C::sixteen_bit_mapping:
        if (b != capture_state.sixteen_bit_mapping.load())
            select(mapping_choice, b);
        break;
    // The three automatic modes are sent even if the shared state already agrees, so the camera is
    // brought to the profile's mode in any case.
    case C::auto_gain: set_auto_gain(on); break;
    case C::auto_exposure: set_auto_exposure(on); break;
    case C::auto_wb: set_auto_white_balance(on); break;
    case C::profile_sw_active:
        if (on != capture_state.sw_controls_active.load()) {
            if (software_controls_box)
                software_controls_box->SetValue(on);
            set_software_controls_active();
        }
        break;
    case C::profile_sw_save:
        if (on != capture_state.sw_controls_in_data.load()) {
            if (apply_saved_box)
                apply_saved_box->SetValue(on);
            update_software_controls_title();
        }
        break;
    case C::profile_bin16_transform:
        select(preview_transform_choice, b);
        // Read back from the choice instead of taken from b, so an index that select ignored does
        // not end up in stretch_mode.
        if (preview_transform_choice)
            capture_state.stretch_mode = preview_transform_choice->GetSelection();
        frame_rate.quick_refresh();
        update_transform_rows();
        // In these modes the next frame can be a long time coming, so a redraw is requested for
        // the new transform.
        if (long_exposure_mode || engine_mode == Orvantel::Ids::engine_dslr)
            capture_state.display_changed = true;
        break;
    case C::profile_bin16_bright:
        select(brightness_16_choice, b);
        apply_transform_value();
        break;
    case C::profile_debayer_algorithm:
        select(debayer_algorithm_choice, b);
        apply_debayer_algorithm();
        break;
    case C::profile_debayer_mode:
        select(debayer_mode_choice, b);
        // False keeps the algorithm entry as it is, so a debayer algorithm that the profile has
        // already set is not replaced by the mode's default.
        apply_debayer_output(false);
        break;
    case C::profile_bayer_pattern:
        select(bayer_pattern_choice, b);
        apply_bayer_pattern();
        break;
    case C::profile_preview_performance:
        // Stored levels start at 1 and the slider at 0, so level 1 becomes position 0 and level 3
        // position 2.
        if (display_performance_slider)
            display_performance_slider->SetValue(b - 1);
        apply_display_performance_level();
        break;
    default: break;
    }
    // Runs for each id, including those the switch does not know.
    frame_rate.quick_refresh();
}

void UI__Orvantel_Capture::sync_flip_and_bayer_auto()
{
    // Undoes the coding used by apply_flips: 1 ticks flop, 2 ticks flip, 3 ticks both and 0 clears
    // both. Ticking the boxes here raises no event, so no second flip request goes to the camera.
    const int flip = capture_state.flip_mode.load();
    if (flop_box)
        flop_box->SetValue(flip == 3 || flip == 1);
    if (flip_box)
        flip_box->SetValue(flip == 3 || flip == 2);
    // Turns automatic Bayer detection on whatever it was before. A pattern applied earlier through
    // apply_bayer_pattern had switched it off, so the place of this call in load_profile decides
    // which of the two holds.
    capture_state.bayer_auto = true;
    if (bayer_auto_box)
        bayer_auto_box->SetValue(true);
}
