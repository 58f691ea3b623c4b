// The nine collapsible groups of the controls column, the capture-profiles panel, the two
// bit-depth rows of the Histogram group, and minimising and opening a group.
#include "primary_ui.h"

#include "app/widgets/group_header.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "preview/orvantel_histogram.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include <algorithm>

using namespace Orvantel::Window_Ids;

namespace {
// Builds the groups of the controls column and folds them open or shut. Each build method creates
// a vertical body sizer, has make_group wrap it in a panel with a header button, fills it with
// rows and appends the panel to controls_column_sizer, so the order of the build calls sets the
// order down the column. Arrays indexed by Group link building to folding: a header click goes
// through toggle_group to set_group_minimised, which shows or hides the body and updates flag,
// glyph and tool tip. collapse_open_groups and reopen_collapsed_groups do this in bulk for groups
// whose placeholder is showing, remembered in group_collapsed_empty.
const wxString no_controls = "No Controls Available";
}

// Wraps the placeholder text in a sizer of its own, so that placeholder_shown can test it and
// ShowItems can hide it as a unit. The border belongs to the text's item and therefore takes no
// room while the text is hidden. The caller adds the holder to a body sizer, which then owns it.
wxBoxSizer* Orvantel_Primary_UI::placeholder_holder(wxWindow* parent, int border_flags, int border)
{
    auto* holder = new wxBoxSizer(wxVERTICAL);
    auto* text = new qzStaticText(parent, wxID_ANY, no_controls, false);
    text->set_font(placeholder_font);
    holder->Add(text, 0, border_flags, border);
    return holder;
}

// Has to run before any row is added to body, because show_body takes the body's first item for
// the header strip and never hides it. The rows of the group are then created as children of the
// returned panel. group_header[group] must point to a button once the panel is constructed, since
// Bind is called on it straight away.
wxPanel_Controls* Orvantel_Primary_UI::make_group(Group group, wxWindow* parent, wxBoxSizer* body, int header_id,
                                                  const wxString& title)
{
    auto* panel = new wxPanel_Controls(parent, body, header_id, title, group_header[group], false);
    // SetSizer deletes a different sizer that the panel already holds, so it is called only when
    // body is not yet the panel's sizer.
    if (panel->GetSizer() != body)
        panel->SetSizer(body);
    group_panel[group] = panel;
    // group is captured by value: the handler runs long after this call has returned, when a
    // reference to the parameter would dangle.
    group_header[group]->Bind(wxEVT_BUTTON, [this, group](wxCommandEvent&) { toggle_group(group); });
    return panel;
}

// Unlike the other builders this one creates its placeholder text inline, into a holder made up
// front. The real controls sit together in profile_content, a sibling of that holder, so either
// block can be shown without the other.
void Orvantel_Primary_UI::build_profiles_panel(wxWindow* parent)
{
    profile_content = new wxBoxSizer(wxVERTICAL);
    auto* holder = new wxBoxSizer(wxVERTICAL);
    auto* spacer = new wxBoxSizer(wxVERTICAL);
    auto* profile_row = new wxBoxSizer(wxHORIZONTAL);
    auto* button_row = new wxBoxSizer(wxHORIZONTAL);
    auto* body = new wxBoxSizer(wxVERTICAL);
    wxPanel_Controls* panel = make_group(profiles, parent, body, id_profiles_group, "Controls: Zivizuv Profiles");

    auto* label = new qzStaticText(panel, wxID_ANY, "Profile:", false);
    label->set_font(standard_font);
    profile_choice = new wxChoice(panel, id_profile_choice, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0);
    profile_choice->SetFont(standard_font);
    profile_choice->SetMinSize(control_min_size);
    profile_choice->SetMaxSize(control_max_size);
    profile_choice->SetToolTip("Select a profile to automatically configure Orvantel Zivizuv with pre-defined values");
    profile_choice->Bind(wxEVT_MOUSEWHEEL, &Orvantel_Primary_UI::swallow_mouse_wheel, this);

    struct Button_Text {
        int id;
        const char* label;
        const char* tip;
    };
    // The order of this table is tied to the made[] indexes below: entry 0 becomes profile_new, 1
    // profile_manage, 2 profile_save and 3 profile_load. Moving an entry means changing those
    // assignments too.
    static const Button_Text texts[] = {
        {id_profile_new_button, "New", "Click to add a configuration profile"},
        {id_profile_manage_button, "Manage", "Click to manage configuration profiles"},
        {id_profile_save_button, "Save", "Click to save current configuration to active profile"},
        {id_profile_load_button, "Load", "Click to load profile settings"},
    };
    wxButton* made[4];
    for (int i = 0; i < 4; ++i) {
        made[i] = row_button(panel, texts[i].id, texts[i].label, button_border_style);
        made[i]->SetToolTip(texts[i].tip);
    }
    profile_new = made[0];
    profile_manage = made[1];
    profile_save = made[2];
    profile_load = made[3];

    auto* text = new qzStaticText(panel, wxID_ANY, no_controls, false);
    text->set_font(placeholder_font);
    holder->Add(text, 0, wxTOP | wxBOTTOM, 10);

    profile_row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    profile_row->Add(profile_choice, 1, wxEXPAND);
    // The order on screen comes from these Add calls and differs from the table: New, Load, Save,
    // Manage. Each button has proportion 1, so they share the row's spare width equally; the last
    // one needs no gap on its right.
    button_row->Add(profile_new, 1, wxEXPAND | wxRIGHT, 5);
    button_row->Add(profile_load, 1, wxEXPAND | wxRIGHT, 5);
    button_row->Add(profile_save, 1, wxEXPAND | wxRIGHT, 5);
    button_row->Add(profile_manage, 1, wxEXPAND);
    profile_content->Add(profile_row, 0, wxEXPAND);
    profile_content->Add(button_row, 0, wxEXPAND | wxTOP, 3);

    body->Add(holder, 0, wxALIGN_CENTER_HORIZONTAL);
    body->Add(profile_content, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    body->Add(spacer, 0, wxEXPAND);
    group_placeholder[profiles] = holder;
    group_bottom_spacer[profiles] = spacer;
    controls_column_sizer->Add(panel, 0, wxEXPAND);
}

// The rows are children of panel, so each build call can run only after make_group. Placeholder
// and rows all go into the one body sizer, and the borders of 5 or 10 above the blocks set the
// spacing between them.
void Orvantel_Primary_UI::build_camera_group(wxWindow* parent)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    auto* spacer = new wxBoxSizer(wxVERTICAL);
    wxPanel_Controls* panel = make_group(camera_group, parent, body, id_camera_group, "Controls: Camera");
    wxBoxSizer* holder = placeholder_holder(panel, wxTOP | wxBOTTOM, 10);
    body->Add(holder, 0, wxALIGN_CENTER_HORIZONTAL);
    body->Add(build_camera_format_rows(panel), 0, wxEXPAND | wxTOP, 5);
    body->Add(build_sensor_option_rows(panel), 0, wxEXPAND | wxTOP, 5);
    body->Add(build_preview_shutter_rows(panel), 0, wxEXPAND | wxTOP, 5);
    body->Add(build_debayer_rows(panel), 0, wxEXPAND | wxTOP, 5);
    body->Add(build_roi_rows(panel), 0, wxEXPAND | wxTOP, 10);
    body->Add(build_usb_rows(panel), 0, wxEXPAND | wxTOP, 10);
    body->Add(build_exposure_delay_row(panel), 0, wxEXPAND | wxTOP, 10);
    body->Add(build_greyscale_dropped_rows(panel), 0, wxEXPAND | wxTOP, 10);
    body->Add(build_snapshot_flip_rows(panel), 0, wxEXPAND);
    body->Add(spacer, 0, wxEXPAND);
    group_placeholder[camera_group] = holder;
    group_bottom_spacer[camera_group] = spacer;
    controls_column_sizer->Add(panel, 0, wxEXPAND);
}

void Orvantel_Primary_UI::build_thermal_group(wxWindow* parent)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    auto* spacer = new wxBoxSizer(wxVERTICAL);
    wxPanel_Controls* panel = make_group(thermal, parent, body, id_thermal_group, "Controls: Thermal");
    body->Add(build_thermal_rows(panel), 0, wxEXPAND | wxALL, 5);
    // The placeholder gets no border of its own here; the margin of 10 is put round the holder on
    // all four sides instead of only above and below the text.
    wxBoxSizer* holder = placeholder_holder(panel, 0, 0);
    body->Add(holder, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    body->Add(spacer, 0, wxEXPAND);
    group_placeholder[thermal] = holder;
    group_bottom_spacer[thermal] = spacer;
    controls_column_sizer->Add(panel, 0, wxEXPAND);
}

void Orvantel_Primary_UI::build_exposure_group(wxWindow* parent)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    auto* spacer = new wxBoxSizer(wxVERTICAL);
    wxPanel_Controls* panel = make_group(exposure, parent, body, id_exposure_group, "Controls: Exposure");
    body->Add(build_exposure_gain_rows(panel), 0, wxEXPAND);
    body->Add(build_dslr_rows(panel), 0, wxEXPAND);
    body->Add(build_binning_and_auto_rows(panel), 0, wxEXPAND);
    wxBoxSizer* holder = placeholder_holder(panel, wxTOP | wxBOTTOM, 10);
    body->Add(holder, 0, wxALIGN_CENTER_HORIZONTAL);
    body->Add(spacer, 0, wxEXPAND);
    group_placeholder[exposure] = holder;
    group_bottom_spacer[exposure] = spacer;
    // Fit sizes the panel to the minimum its body needs, so it comes after the last row has been
    // added; a row added later would not be counted.
    panel->Layout();
    body->Fit(panel);
    controls_column_sizer->Add(panel, 0, wxEXPAND);
}

// The int parameter is unnamed and has no effect. This group registers a bottom spacer but no
// placeholder, and it is not among the groups that collapse_open_groups visits.
void Orvantel_Primary_UI::build_histogram_group(wxWindow* parent, int)
{
    // The histogram panel clears histogram_started_flag when its engine starts; what the
    // window passes through beyond the shared records is the panel's own business.
    auto* body = new wxBoxSizer(wxVERTICAL);
    auto* spacer = new wxBoxSizer(wxVERTICAL);
    histogram_holder = new wxBoxSizer(wxVERTICAL);
    bit_depth_rows = new wxBoxSizer(wxVERTICAL);
    wxPanel_Controls* panel = make_group(histogram, parent, body, id_histogram_group, "Controls: Histogram");
    histogram_panel = new Orvantel::Orvantel_Histogram(panel, capture_state_ptr, settings_ptr);
    histogram_holder->Add(histogram_panel, 0, wxEXPAND);

    bit_mapping_choice = create_choice(panel, id_bit_mapping_choice, standard_font);
    bit_mapping_choice->Append("Bits: LOW");
    bit_mapping_choice->Append("Bits: HIGH");
    // Index 0 is \"Bits: LOW\", so the low mapping is what the choice shows until something else
    // selects another entry.
    bit_mapping_choice->SetSelection(0);
    bit_mapping_choice->SetToolTip(
        "In some camera frameworks, specifically INDI, drivers do not report how the bits are mapped in a 16-bit "
        "space.\n\nIf the histogram does not look correct, then change this value.");
    adc_depth_choice = create_choice(panel, id_adc_depth_choice, standard_font);
    adc_depth_choice->Append("12-Bit");
    adc_depth_choice->Append("14-Bit");
    adc_depth_choice->Append("16-Bit");
    adc_depth_choice->SetToolTip(
        "In some camera frameworks, specifically INDI, drivers do not report the bit depth of the ADC.\n\nSelect the "
        "camera bit-depth this value here.");
    // A wheel turn over a choice can change its selection, so wheel events on both choices are
    // routed to swallow_mouse_wheel.
    for (wxChoice* c : {bit_mapping_choice, adc_depth_choice})
        c->Bind(wxEVT_MOUSEWHEEL, &Orvantel_Primary_UI::swallow_mouse_wheel, this);
    qzStaticText* fix_label = create_static_text(panel, "Histogram Fix:", standard_font);
    qzStaticText* adc_label = create_static_text(panel, "Camera ADC:", standard_font);
    // With both labels at one size and the same gap of 5 after them, the two choices start at the
    // same horizontal position although the label texts differ in length.
    wxWindow* labels[] = {fix_label, adc_label};
    equalise_sizes(labels, 2);

    auto* row_one = new wxBoxSizer(wxHORIZONTAL);
    row_one->Add(fix_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row_one->Add(bit_mapping_choice, 1, wxEXPAND);
    auto* row_two = new wxBoxSizer(wxHORIZONTAL);
    row_two->Add(adc_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row_two->Add(adc_depth_choice, 1, wxEXPAND);
    bit_depth_rows->Add(row_one, 1, wxEXPAND | wxBOTTOM, 3);
    bit_depth_rows->Add(row_two, 1, wxEXPAND);

    body->Add(histogram_holder, 0, wxEXPAND);
    body->Add(bit_depth_rows, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    body->Add(spacer, 0, wxEXPAND);
    group_bottom_spacer[histogram] = spacer;
    panel->Layout();
    body->Fit(panel);
    controls_column_sizer->Add(panel, 0, wxEXPAND);
}

void Orvantel_Primary_UI::build_preview_group(wxWindow* parent)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    auto* spacer = new wxBoxSizer(wxVERTICAL);
    wxPanel_Controls* panel =
        make_group(preview, parent, body, id_preview_group, "Controls: Preview Controls (Non-Destructive)");
    // The rows are created in another order than they appear: performance is built first but
    // placed last, below the placeholder. Creation order also sets the default keyboard tab order,
    // so swapping these calls changes more than it seems to.
    wxSizer* performance = build_display_performance_row(panel);
    wxSizer* transforms = build_preview_transform_rows(panel);
    wxSizer* software = build_software_control_rows(panel);

    // Each of the three blocks gets its own holder, stored in a member as well as in the local, so
    // that code outside this method can show or hide one block without touching its neighbours.
    auto* transform_holder = preview_transform_holder = new wxBoxSizer(wxVERTICAL);
    transform_holder->Add(transforms, 0, wxEXPAND | wxTOP, 5);
    auto* software_holder = software_controls_holder = new wxBoxSizer(wxVERTICAL);
    software_holder->Add(software, 0, wxEXPAND | wxTOP, 5);
    auto* performance_holder = display_performance_holder = new wxBoxSizer(wxVERTICAL);
    performance_holder->Add(performance, 0, wxEXPAND);
    wxBoxSizer* holder = placeholder_holder(panel, wxTOP | wxBOTTOM, 10);

    body->Add(transform_holder, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    body->Add(software_holder, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    body->Add(holder, 0, wxALIGN_CENTER_HORIZONTAL);
    body->Add(performance_holder, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    body->Add(spacer, 0, wxEXPAND);
    group_placeholder[preview] = holder;
    group_bottom_spacer[preview] = spacer;
    controls_column_sizer->Add(panel, 0, wxEXPAND);
}

// No bottom spacer is made for this group, nor for the colour group below; collapse_open_groups
// therefore tests the spacer pointer before using it.
void Orvantel_Primary_UI::build_intensity_group(wxWindow* parent)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    wxPanel_Controls* panel = make_group(intensity, parent, body, id_intensity_group, "Controls: Image Intensity");
    body->Add(build_image_intensity_rows(panel), 0, wxEXPAND);
    wxBoxSizer* holder = placeholder_holder(panel, wxTOP | wxBOTTOM, 10);
    body->Add(holder, 0, wxALIGN_CENTER_HORIZONTAL);
    group_placeholder[intensity] = holder;
    controls_column_sizer->Add(panel, 0, wxEXPAND);
}

void Orvantel_Primary_UI::build_colour_group(wxWindow* parent)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    wxPanel_Controls* panel = make_group(colour, parent, body, id_colour_group, "Controls: Colour");
    body->Add(build_colour_rows(panel), 0, wxEXPAND);
    wxBoxSizer* holder = placeholder_holder(panel, 0, 0);
    body->Add(holder, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    group_placeholder[colour] = holder;
    panel->Layout();
    body->Fit(panel);
    controls_column_sizer->Add(panel, 0, wxEXPAND);
}

// The misc group has neither placeholder nor spacer. Its rows are reached as a block through
// misc_holder, and toggle_group lets this group fold even while controls_cleared is set.
void Orvantel_Primary_UI::build_misc_group(wxWindow* parent)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    wxPanel_Controls* panel = make_group(misc, parent, body, id_misc_group, "Controls: MISC");
    auto* holder = misc_holder = new wxBoxSizer(wxVERTICAL);
    holder->Add(build_misc_rows(panel), 0, wxEXPAND);
    body->Add(holder, 0, wxEXPAND);
    panel->Layout();
    body->Fit(panel);
    controls_column_sizer->Add(panel, 0, wxEXPAND);
}

namespace {
// Shows or hides everything of a group's body below its header strip.
void show_body(wxPanel_Controls* panel, bool shown)
{
    wxSizer* body = panel->GetSizer();
    if (!body)
        return;
    wxSizerItemList& items = body->GetChildren();
    bool header = true;
    for (wxSizerItem* item : items) {
        if (header) {   // the header strip is the body's first item
            header = false;
            continue;
        }
        // This call also covers plain spacers, which have neither a sizer nor a window and would
        // be missed by the two branches below.
        item->Show(shown);
        if (wxSizer* inner = item->GetSizer())
            inner->ShowItems(shown);
        else if (wxWindow* window = item->GetWindow())
            window->Show(shown);
    }
}

// Gives false for a missing or empty holder. IsShown looks at the window's own flag and not at its
// parents, so the answer does not depend on whether the surrounding panel is visible.
bool placeholder_shown(wxBoxSizer* holder)
{
    if (!holder || holder->GetItemCount() == 0)
        return false;
    wxSizerItem* first = holder->GetItem(size_t(0));
    return first && first->IsShown() && (!first->GetWindow() || first->GetWindow()->IsShown());
}
} // namespace

// A group that was never built has no panel and is left entirely alone, without a relayout.
void Orvantel_Primary_UI::set_group_minimised(Group group, bool minimised)
{
    wxPanel_Controls* panel = group_panel[group];
    if (!panel)
        return;
    // Any explicit opening or minimising drops the automatic mark. If collapse_open_groups shut
    // the exposure group and the user then opens and shuts it by hand, the mark is false and
    // reopen_collapsed_groups leaves it shut.
    group_collapsed_empty[group] = false;
    if (minimised) {
        show_body(panel, false);
        group_minimised[group] = true;
        group_header[group]->SetLabel(minimised_group_glyph);
        group_header[group]->SetToolTip("Maximise");
    } else {
        group_minimised[group] = false;
        show_body(panel, true);
        // Must follow show_body, which has just shown everything in the group: whatever
        // on_group_opened hides would reappear if the two calls were swapped. group_minimised is
        // already false here, so code that checks it sees an open group.
        on_group_opened(group);
        group_header[group]->SetLabel(open_group_glyph);
        group_header[group]->SetToolTip("Minimise");
    }
    relayout_controls();
}

void Orvantel_Primary_UI::toggle_group(Group group)
{
    if (controls_cleared && group != misc)
        return;
    set_group_minimised(group, !group_minimised[group]);
}

// A group the user has minimised is skipped, because show_body hid its placeholder along with the
// rest; it therefore never gets the mark that would reopen it later. The method does not call
// relayout_controls, so the space is given up at the next layout.
void Orvantel_Primary_UI::collapse_open_groups()
{
    for (Group group : {exposure, intensity, colour, thermal}) {
        if (!placeholder_shown(group_placeholder[group]))
            continue;
        // Only the placeholder and the spacer are hidden, not the whole body as in
        // set_group_minimised; the other rows keep the state they had.
        group_placeholder[group]->ShowItems(false);
        group_minimised[group] = true;
        group_collapsed_empty[group] = true;
        if (group_bottom_spacer[group])
            group_bottom_spacer[group]->ShowItems(false);
        group_header[group]->SetLabel(minimised_group_glyph);
        group_header[group]->SetToolTip("Maximise");
    }
}

// set_group_minimised clears the mark as it opens a group, so a second call in a row finds nothing
// to do. The column is laid out once for each group reopened.
void Orvantel_Primary_UI::reopen_collapsed_groups()
{
    for (Group group : {exposure, intensity, colour, thermal})
        if (group_collapsed_empty[group])
            set_group_minimised(group, false);
}
