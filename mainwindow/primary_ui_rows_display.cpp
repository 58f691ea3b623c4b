// Rows of the Preview Controls, Image Intensity, Colour and MISC groups: display performance,
// the preview transforms and their parameters, the software controls and white balance, the
// camera's intensity and colour sliders, and the MISC buttons.
#include "primary_ui.h"

#include "app/common_helpers.h"
#include "app/program_values.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/valtext.h>
#include <wx/statline.h>

using namespace Orvantel::Window_Ids;

namespace {
// The constant has internal linkage, so the exposure rows can define a gap of their own with the
// same name. Joining both sources into one translation unit would make the two definitions
// collide.
constexpr int gap = 3;

// Starts a horizontal row with its label at natural width, centred vertically; the caller appends
// the controls, which share the remaining width by their proportions. The space after the label
// belongs to the label's item, so the first control needs no left border. The returned sizer has
// no owner until the caller adds it to another one.
wxBoxSizer* line_with(wxWindow* label, int right_gap = gap)
{
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, right_gap);
    return line;
}
} // namespace

// Puts label and slider on one line and the field beneath it at full width, all on a separate
// panel. The result is a sizer not yet attached to anything, which the caller has to place. A
// second call would create new controls and leave the members pointing at those alone.
wxSizer* Orvantel_Primary_UI::build_display_performance_row(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The sizer is handed over while still empty and filled further down. No SetSizer call follows
    // in this method, so the rows must go into this very sizer to be laid out on the panel.
    wxPanel* panel = create_default_panel(parent, sizer);
    qzStaticText* label = row_label(panel, "Display Performance:");
    display_performance_slider = reset_slider(panel, id_display_performance_slider, 0, 5, false, false);
    // Without wxTE_PROCESS_ENTER the field would send no wxEVT_TEXT_ENTER. It has no fixed id, so
    // a handler has to find it through the member pointer rather than through an id constant.
    display_performance_field = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                               text_border_style | wxTE_PROCESS_ENTER,
                                               Orvantel::make_numeric_validator(false), "text");
    display_performance_field->SetFont(standard_font);
    display_performance_field->SetMinSize(control_min_size);
    display_performance_field->SetMaxSize(control_max_size);

    wxBoxSizer* line = line_with(label);
    line->Add(display_performance_slider, 1, wxALIGN_CENTER_VERTICAL);
    auto* pair = new wxBoxSizer(wxVERTICAL);
    pair->Add(line, 0, wxEXPAND);
    pair->Add(display_performance_field, 0, wxEXPAND);
    sizer->Add(pair, 0, wxEXPAND | wxALL, 5);
    auto* block = new wxBoxSizer(wxVERTICAL);
    // The stretch spacer takes up spare height above the panel, which keeps the panel at the
    // bottom when the block is given more room than it needs.
    block->AddStretchSpacer(1);
    block->Add(panel, 0, wxEXPAND);
    return block;
}

// Creates all controls first, then evens out label widths, then assembles the lines into one
// column. The coefficient row, the ASinH pair and the gamma pair are kept in member sizers, so
// each can be reached as a unit after the method returns; the brightness and transform lines are
// local.
wxSizer* Orvantel_Primary_UI::build_preview_transform_rows(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(parent, sizer);
    // Creation order differs from display order: the transform choice is made before the
    // brightness choice, yet the brightness line is placed above it. wxWidgets derives the default
    // tab order from creation order, so moving these statements changes keyboard navigation even
    // if the layout stays the same.
    qzStaticText* transform_label = row_label(panel, "Preview Transform:");
    preview_transform_choice = row_choice(panel, id_preview_transform_choice);
    qzStaticText* coefficient_label = row_label(panel, "Transform Coefficient:");
    transform_coefficient_slider = reset_slider(panel, id_transform_coefficient_slider, 0, 100, true, false);
    transform_coefficient_slider->SetToolTip("Changes the transform coefficient");
    qzStaticText* brightness_label = row_label(panel, "16-Bit Brightness:");
    brightness_16_choice = row_choice(panel, id_brightness_16_choice);
    brightness_16_choice->SetToolTip("Non-destructive Incremental 16-bit brightness control.");
    transform_coefficient_field =
        new wxTextCtrl(panel, id_transform_coefficient_field, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       text_border_style | wxTE_PROCESS_ENTER, Orvantel::make_numeric_validator(true), "text");
    transform_coefficient_field->SetFont(standard_font);
    transform_coefficient_field->SetMinSize(control_min_size);
    transform_coefficient_field->SetMaxSize(control_max_size);
    transform_coefficient_field->SetToolTip("Changes the transform coefficient");
    auto_min_max_box = row_check_box(panel, id_auto_min_max_box, "Auto Pixel Min/Max");
    auto_min_max_box->SetToolTip(
        "Scales the preview between the darkest and the brightest pixel of each frame, in real time.\n\nWith long "
        "exposures the change shows only once an exposure has completed, and at some exposures it may change "
        "nothing.\n\nThis function does not affect saved data.");

    // One string serves both the slider and its field, so the two tooltips cannot drift apart when
    // the wording is edited.
    const wxString stretch_tip =
        "Changes the stretch value of the ASinH Stretch function.\n\nThis function does not affect saved data.";
    const wxString black_tip =
        "Changes the black point value of the ASinH Stretch function.\n\nThis function does not affect saved data.";
    qzStaticText* stretch_label = row_label(panel, "Stretch:");
    // No limits are passed here, in contrast to the coefficient slider with its 0 and 100. The
    // Extend tooltip describes two ranges for this value, so a fixed pair at creation would fit
    // only one of them.
    asinh_stretch_slider = create_reset_slider(panel, id_asinh_stretch_slider);
    asinh_stretch_slider->SetToolTip(stretch_tip);
    qzStaticText* black_label = row_label(panel, "Black Point:");
    asinh_black_slider = create_reset_slider(panel, id_asinh_black_slider);
    asinh_black_slider->SetToolTip(black_tip);
    const long enter = wxTE_PROCESS_ENTER;
    asinh_stretch_field = create_text_ctrl_styled(panel, id_asinh_stretch_field,
                                                  Orvantel::make_numeric_validator(false), standard_font, enter);
    asinh_stretch_field->SetToolTip(stretch_tip);
    asinh_black_field = create_text_ctrl_styled(panel, id_asinh_black_field, Orvantel::make_numeric_validator(true),
                                                standard_font, enter);
    asinh_black_field->SetToolTip(black_tip);
    // Neither Extend box is kept in a member. The parent window owns them, and other code can
    // reach them only by id or by searching the panel's children.
    wxCheckBox* stretch_extend = create_check_box(panel, id_stretch_extend_box, "Extend", standard_font, true);
    stretch_extend->SetToolTip("Checked: The range operates from 0.1 to 0.5.\n\nUnchecked: The range operates from "
                               "0 to 0.1");
    wxCheckBox* black_extend = create_check_box(panel, id_black_extend_box, "Extend", standard_font, true);
    black_extend->SetToolTip("Checked: The range operates from 10000 to 50000.\n\nUnchecked: The range operates "
                             "from 0 to 10000");
    qzStaticText* strength_label = row_label(panel, "Strength:");
    gamma_strength_slider = create_reset_slider(panel, id_gamma_strength_slider);
    qzStaticText* gamma_label = row_label(panel, "Gamma:");
    gamma_stretch_slider = create_reset_slider(panel, id_gamma_stretch_slider);
    // Crosswise on purpose: the Gamma row's field is 16030, the Strength row's 16031.
    gamma_stretch_field = create_text_ctrl_styled(panel, id_gamma_stretch_field,
                                                  Orvantel::make_numeric_validator(false), standard_font, enter);
    gamma_strength_field = create_text_ctrl_styled(panel, id_gamma_strength_field,
                                                   Orvantel::make_numeric_validator(false), standard_font, enter);

    // Labels are evened out in pairs that stand on neighbouring lines, so the controls after them
    // start at the same position. The coefficient label is in no pair; its slider simply follows
    // its own text.
    wxWindow* pair1[] = {transform_label, brightness_label};
    equalise_sizes(pair1, 2);
    wxWindow* pair2[] = {stretch_label, black_label};
    equalise_sizes(pair2, 2);
    wxWindow* pair3[] = {strength_label, gamma_label};
    equalise_sizes(pair3, 2);

    wxBoxSizer* brightness_line = line_with(brightness_label);
    brightness_line->Add(brightness_16_choice, 1, wxEXPAND | wxRIGHT, gap);
    brightness_line->Add(auto_min_max_box, 0, wxALIGN_CENTER_VERTICAL);
    wxBoxSizer* transform_line = line_with(transform_label);
    transform_line->Add(preview_transform_choice, 1, wxEXPAND | wxRIGHT, 5);
    // Slider and field divide the width left by the label and gaps 2 to 1: of 300 pixels the
    // slider gets 200 and the field 100, as far as their minimum and maximum sizes allow.
    transform_coefficient_row = line_with(coefficient_label);
    transform_coefficient_row->Add(transform_coefficient_slider, 2, wxRIGHT, gap);
    transform_coefficient_row->Add(transform_coefficient_field, 1);

    wxBoxSizer* stretch_line = line_with(stretch_label);
    // The Extend box has proportion 0 and keeps its natural width; only slider and field share the
    // rest, 3 to 1. With 400 pixels left over that makes 300 and 100.
    stretch_line->Add(asinh_stretch_slider, 3, wxRIGHT, gap);
    stretch_line->Add(stretch_extend, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    stretch_line->Add(asinh_stretch_field, 1);
    wxBoxSizer* black_line = line_with(black_label);
    black_line->Add(asinh_black_slider, 3, wxRIGHT, gap);
    black_line->Add(black_extend, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    black_line->Add(asinh_black_field, 1);
    // Both ASinH lines sit in one sizer, so hiding or showing it affects stretch and black point
    // together. The 5 pixel border under the first line separates them; the outer column adds none
    // below the second.
    asinh_rows = new wxBoxSizer(wxVERTICAL);
    asinh_rows->Add(stretch_line, 0, wxEXPAND | wxBOTTOM, 5);
    asinh_rows->Add(black_line, 0, wxEXPAND);

    wxBoxSizer* strength_line = line_with(strength_label);
    strength_line->Add(gamma_strength_slider, 2, wxRIGHT, gap);
    strength_line->Add(gamma_strength_field, 1);
    wxBoxSizer* gamma_line = line_with(gamma_label);
    gamma_line->Add(gamma_stretch_slider, 2, wxRIGHT, gap);
    gamma_line->Add(gamma_stretch_field, 1);
    gamma_rows = new wxBoxSizer(wxVERTICAL);
    gamma_rows->Add(strength_line, 0, wxEXPAND);
    gamma_rows->Add(gamma_line, 0, wxEXPAND);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddStretchSpacer(1);
    column->Add(brightness_line, 0, wxEXPAND);
    // A border belongs to its sizer item. When wxWidgets hides an item, its border goes as well,
    // so a hidden row leaves no empty strip in the column.
    column->Add(transform_line, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(transform_coefficient_row, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(asinh_rows, 0, wxEXPAND);
    column->Add(gamma_rows, 0, wxEXPAND);
    column->AddSpacer(10);
    sizer->Add(column, 1, wxEXPAND | wxALL, 5);
    // No stretch spacer surrounds the panel here, so it stays at the top of its block, unlike the
    // display performance panel.
    auto* block = new wxBoxSizer(wxVERTICAL);
    block->Add(panel, 0, wxEXPAND);
    return block;
}

// Builds four uniform slider rows from a table and adds the check boxes, the equalisation row and
// the white balance block around them. The white balance part comes from
// build_software_white_balance_block, which gets this panel as parent and therefore nests its own
// panel inside it.
wxSizer* Orvantel_Primary_UI::build_software_control_rows(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(parent, sizer);
    // Called first although the block is added last to the column. Its controls therefore precede
    // the others in the default tab order; calling it later would change that.
    wxSizer* wb_block = build_software_white_balance_block(panel);

    negative_box = create_check_box(panel, id_negative_box, "Negative Preview Transform", standard_font, true);
    negative_box->SetToolTip("Transforms the preview screen to negative.\n\nThis does not affect the saved data.");
    software_controls_box = row_check_box(panel, id_software_controls_box, "Software Controls (Non Destructive)");
    apply_saved_box = row_check_box(panel, id_apply_saved_box, "Apply to Saved Data");
    // The two slots are addresses of member pointers. Through them the loop can store each new
    // control in its own member without a separate statement per row.
    struct Slider_Row {
        const char* label;
        int slider;
        int field;
        qzSlider** slider_slot;
        wxTextCtrl** field_slot;
    };
    // The table must not become static: it holds addresses inside this object, and a static copy
    // would keep pointing into the first window built.
    const Slider_Row rows[] = {
        {"Gamma:", id_software_gamma_slider, id_software_gamma_field, &software_gamma_slider, &software_gamma_field},
        {"Brightness:", id_software_brightness_slider, id_software_brightness_field, &software_brightness_slider,
         &software_brightness_field},
        {"Contrast:", id_software_contrast_slider, id_software_contrast_field, &software_contrast_slider,
         &software_contrast_field},
        {"Gain:", id_software_gain_slider, id_software_gain_field, &software_gain_slider, &software_gain_field},
    };
    wxWindow* labels[4];
    wxBoxSizer* lines[4];
    // The row count 4 is repeated in the two arrays, in this loop and in the equalise_sizes call.
    // A further table entry needs all of them raised, as well as the display loop below.
    for (int i = 0; i < 4; ++i) {
        qzStaticText* label = row_label(panel, rows[i].label);
        *rows[i].slider_slot = reset_slider(panel, rows[i].slider, 0, 100, true, false);
        *rows[i].field_slot = entry_field(panel, rows[i].field, true);
        labels[i] = label;
        lines[i] = line_with(label);
        lines[i]->Add(*rows[i].slider_slot, 3);
        lines[i]->Add(*rows[i].field_slot, 1);
    }
    wxCheckBox* equalisation_box =
        create_check_box(panel, id_equalisation_box, "Histogram Equalisation", standard_font, true);
    equalisation_box->SetToolTip(
        "Raises the contrast of the preview image. It is meant for dim objects and may be too aggressive for "
        "bright ones; for colour cameras the Orv White Balance control may serve better.\n\nThis function does not "
        "affect saved data.");
    equalisation_slider = create_reset_slider(panel, id_equalisation_slider);
    equalisation_field = qz_entry_field(panel, id_equalisation_field, Orvantel::make_numeric_validator(true));
    equalise_sizes(labels, 4);

    // The check box takes the place of a label here and stays out of the label equalising, so this
    // slider need not line up with the four below.
    equalisation_row = new wxBoxSizer(wxHORIZONTAL);
    equalisation_row->Add(equalisation_box, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    equalisation_row->Add(equalisation_slider, 2);
    equalisation_row->Add(equalisation_field, 1);
    apply_saved_row = new wxBoxSizer(wxHORIZONTAL);
    apply_saved_row->Add(apply_saved_box, 0);
    // Index 3 is the Gain entry of the table. Reordering the table would make this member refer to
    // another row.
    software_gain_row = lines[3];

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddStretchSpacer(1);
    column->Add(equalisation_row, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(negative_box, 0, wxBOTTOM, 5);
    column->Add(software_controls_box, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(apply_saved_row, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(software_gain_row, 0, wxEXPAND | wxBOTTOM, 5);
    // Stops at 3 because the Gain row has already been added above; a sizer may have only one
    // parent. The display order is thus Gain, Gamma, Brightness, Contrast, while the table starts
    // with Gamma.
    for (int i = 0; i < 3; ++i)
        column->Add(lines[i], 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(wb_block, 0, wxEXPAND | wxBOTTOM, 5);
    sizer->Add(column, 1, wxEXPAND | wxALL, 5);

    auto* block = new wxBoxSizer(wxVERTICAL);
    // Equal stretch spacers above and below centre the panel vertically: 40 spare pixels become 20
    // on each side.
    block->AddStretchSpacer(1);
    block->Add(panel, 0, wxEXPAND);
    block->AddStretchSpacer(1);
    return block;
}

// Creates the white balance controls on a nested panel. The sizer is both returned and kept in
// software_wb_block; once the caller adds it to its column, that column owns it and the member is
// only a reference.
wxSizer* Orvantel_Primary_UI::build_software_white_balance_block(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(parent, sizer);
    software_wb_button = row_button(panel, id_software_wb_button, "Orv White Balance: OFF", button_border_style);
    wb_apply_saved_box = row_check_box(panel, id_wb_apply_saved_box, "Apply to saved data");
    // This box and the brightness box start disabled, in step with the OFF in the button's label.
    // Neither reacts to the user until it is enabled.
    wb_apply_saved_box->Disable();
    wb_brightness_box = row_check_box(panel, id_wb_brightness_box, "Brightness Compensation");
    wb_brightness_box->Disable();
    qzStaticText* algorithm_label = row_label(panel, "Algorithm:");
    // The one choice of the rows that keeps the toolkit's wheel behaviour.
    wb_algorithm_choice = create_choice(panel, id_wb_algorithm_choice, standard_font);

    wxBoxSizer* algorithm_line = line_with(algorithm_label, 5);
    algorithm_line->Add(wb_algorithm_choice, 1, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(software_wb_button, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(algorithm_line, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(wb_brightness_box, 0, wxEXPAND);
    column->Add(wb_apply_saved_box, 0, wxEXPAND);
    sizer->Add(column, 1, wxEXPAND | wxALL, 10);
    software_wb_block = new wxBoxSizer(wxVERTICAL);
    software_wb_block->Add(panel, 0, wxEXPAND | wxALL, 0);
    return software_wb_block;
}

namespace {
// One line of a table of camera sliders. The text entry is the starting content build_colour_rows
// writes into the field: NA for the four white balance rows, empty for the rest.
struct Camera_Row {
    const char* label;
    int slider;
    int field;
    const char* text;
};
} // namespace

// Fills the parallel arrays of sliders, fields and row sizers, so one index addresses a whole
// line: 0 is Gamma, 3 is Sharpness. The controls are direct children of the parent, with no panel
// between.
wxSizer* Orvantel_Primary_UI::build_image_intensity_rows(wxWindow* parent)
{
    static const Camera_Row rows[] = {
        {"Gamma:", id_gamma_slider, id_gamma_field, ""},
        {"Brightness:", id_brightness_slider, id_brightness_field, ""},
        {"Contrast:", id_contrast_slider, id_contrast_field, ""},
        {"Sharpness:", id_sharpness_slider, id_sharpness_field, ""},
    };
    std::vector<wxWindow*> labels;
    auto* column = new wxBoxSizer(wxVERTICAL);
    // The bound comes from the member array, not from the table. The table needs at least that
    // many entries, or the loop would read past its end; extend both together.
    for (size_t i = 0; i < intensity_rows.size(); ++i) {
        qzStaticText* label = row_label(parent, rows[i].label);
        labels.push_back(label);
        intensity_sliders[i] = reset_slider(parent, rows[i].slider, 0, 100, false, false);
        intensity_fields[i] = qz_entry_field(parent, rows[i].field, Orvantel::make_numeric_validator(true));
        intensity_rows[i] = line_with(label);
        intensity_rows[i]->Add(intensity_sliders[i], 3);
        intensity_rows[i]->Add(intensity_fields[i], 1);
        column->Add(intensity_rows[i], 0, wxEXPAND | wxBOTTOM, 5);
    }
    equalise_sizes_list(labels);
    // An empty sizer takes no height. It is stored under the group's index, so space can later be
    // added below these rows without touching the column.
    group_bottom_spacer[intensity] = new wxBoxSizer(wxVERTICAL);
    auto* block = new wxBoxSizer(wxVERTICAL);
    block->Add(column, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    block->Add(group_bottom_spacer[intensity], 0, wxEXPAND);
    return block;
}

// Works like the intensity rows, with two buttons below the sliders. Table position fixes both the
// display order and the array index, so WB Green is index 4 and WB Blue index 5; code that indexes
// the colour arrays depends on this.
wxSizer* Orvantel_Primary_UI::build_colour_rows(wxWindow* parent)
{
    // WB Green stands above WB Blue although its ids are the higher ones.
    static const Camera_Row rows[] = {
        {"Hue:", id_hue_slider, id_hue_field, ""},
        {"Saturation:", id_saturation_slider, id_saturation_field, ""},
        {"WB General:", id_wb_general_slider, id_wb_general_field, "NA"},
        {"WB Red:", id_wb_red_slider, id_wb_red_field, "NA"},
        {"WB Green:", id_wb_green_slider, id_wb_green_field, "NA"},
        {"WB Blue:", id_wb_blue_slider, id_wb_blue_field, "NA"},
        {"Colour Temp:", id_colour_temp_slider, id_colour_temp_field, ""},
        {"Colour Tint:", id_colour_tint_slider, id_colour_tint_field, ""},
    };
    std::vector<wxWindow*> labels;
    auto* column = new wxBoxSizer(wxVERTICAL);
    for (size_t i = 0; i < colour_rows.size(); ++i) {
        qzStaticText* label = row_label(parent, rows[i].label);
        labels.push_back(label);
        colour_sliders[i] = reset_slider(parent, rows[i].slider, 0, 100, false, false);
        colour_fields[i] = qz_entry_field(parent, rows[i].field, Orvantel::make_numeric_validator(true));
        // ChangeValue sends no wxEVT_TEXT, so filling the field is not mistaken for typing. Code
        // reading a white balance field must expect the text NA before any number has been
        // written.
        colour_fields[i]->ChangeValue(rows[i].text);
        colour_rows[i] = line_with(label);
        colour_rows[i]->Add(colour_sliders[i], 3);
        colour_rows[i]->Add(colour_fields[i], 1);
        column->Add(colour_rows[i], 0, wxEXPAND | wxBOTTOM, 5);
    }
    equalise_sizes_list(labels);
    auto_wb_button = row_button(parent, id_auto_wb_button, "Auto WB: ON", 0);
    wb_one_touch_button = row_button(parent, id_wb_one_touch_button, "One Touch", 0);
    // Each button has a cell of its own, and the cells share the line equally. If one cell is
    // hidden, the other is offered the full width: of 300 pixels, 150 each becomes 300 for one.
    auto_wb_cell = new wxBoxSizer(wxHORIZONTAL);
    auto_wb_cell->Add(auto_wb_button, 1, wxEXPAND);
    wb_one_touch_cell = new wxBoxSizer(wxHORIZONTAL);
    wb_one_touch_cell->Add(wb_one_touch_button, 1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(auto_wb_cell, 1, wxEXPAND);
    buttons->Add(wb_one_touch_cell, 1, wxEXPAND);
    column->Add(buttons, 0, wxEXPAND | wxBOTTOM, 5);

    group_bottom_spacer[colour] = new wxBoxSizer(wxVERTICAL);
    auto* block = new wxBoxSizer(wxVERTICAL);
    block->Add(column, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    block->Add(group_bottom_spacer[colour], 0, wxEXPAND);
    return block;
}

// The buttons and lines are local variables; only the bottom spacer is kept in a member. The
// parent window owns the controls, and clicks have to be matched by the ids given here.
wxSizer* Orvantel_Primary_UI::build_misc_rows(wxWindow* parent)
{
    // Capturing by reference is sound because the lambda is used only inside this method. It
    // creates and styles a button but does not place it.
    auto misc_button = [&](int id, const char* label) {
        auto* button = new wxButton(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "button");
        button->SetFont(standard_font);
        button->SetMaxSize(control_max_size);
        button->SetLabel(label);
        return button;
    };
    wxButton* version = misc_button(id_version_button, "Check for New Version");
    wxButton* donate = misc_button(id_donate_button, "Donate Information");
    wxButton* contact = misc_button(id_contact_button, "Contact Developer");
    // The sentence is split over two controls so that each half is centred on a line of its own.
    auto* first = new qzStaticText(parent, wxID_ANY, "Please consider donating to the", false);
    first->set_font(placeholder_font);
    auto* second = new qzStaticText(parent, wxID_ANY, "Orvantel Zivizuv project.", false);
    second->set_font(placeholder_font);
    auto* top_line = new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    auto* bottom_line = new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top_line, 0, wxEXPAND | wxTOP, 8);
    column->Add(first, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 5);
    column->Add(second, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 5);
    column->Add(bottom_line, 0, wxEXPAND | wxBOTTOM, 8);
    // Donate is shown above the version button although it was created after it, so the default
    // tab order visits the version button first.
    column->Add(donate, 0, wxEXPAND | wxBOTTOM, 3);
    column->Add(version, 0, wxEXPAND | wxBOTTOM, 3);
    column->Add(contact, 0, wxEXPAND);
    group_bottom_spacer[misc] = new wxBoxSizer(wxVERTICAL);
    auto* block = new wxBoxSizer(wxVERTICAL);
    block->Add(column, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    block->Add(group_bottom_spacer[misc], 0, wxEXPAND);
    return block;
}
