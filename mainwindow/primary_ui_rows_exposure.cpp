// Rows of the Thermal and Exposure groups: cooler and temperature, exposure and gain, the
// DSLR block, binning, integration and the two auto-control panels.
#include "primary_ui.h"

#include "app/common_helpers.h"
#include "app/program_values.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/valtext.h>

using namespace Orvantel::Window_Ids;

namespace {
// Internal linkage keeps this constant and the two helpers below apart from equally named ones in
// other translation units.
constexpr int gap = 3;

// Puts a finished line into a vertical sizer that stretches it to full width. The outer sizer owns
// the line from then on, so callers may reuse their line variable. Anything added to the result
// later appears below the line, not to its right.
wxBoxSizer* wrap(wxSizer* line)
{
    auto* row = new wxBoxSizer(wxVERTICAL);
    row->Add(line, 0, wxEXPAND);
    return row;
}

// Takes no gap argument: the space after the label is fixed at 3 pixels for all rows built here.
wxBoxSizer* line_with(wxWindow* label)
{
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    return line;
}
} // namespace

// Creates labels and controls, evens out the label widths, then builds seven wrapped rows and
// stacks them. The result carries no side margin of its own, unlike the other build methods below,
// which put 5 pixels around their content.
wxSizer* Orvantel_Primary_UI::build_thermal_rows(wxWindow* parent)
{
    // Braced initialisers are evaluated from left to right, so the labels are created in index
    // order. The index ties a label to its row further down: 0 is Cooler Update, 6 is Dew Heater.
    qzStaticText* labels[] = {row_label(parent, "Cooler Update:"), row_label(parent, "Cooler State:"),
                              row_label(parent, "Cooling Fan:"),   row_label(parent, "Target Temp:"),
                              row_label(parent, "Cooler Power:"),  row_label(parent, "Temperature:"),
                              row_label(parent, "Dew Heater:")};
    cooler_update_choice = row_choice(parent, id_cooler_update_choice);
    cooler_update_choice->SetToolTip("Specifies the time duration between temperature and cooler updates.\n\n"
                                     "Depending upon your computer, Faster updates could compromise frame rates.");
    cooler_update_now = create_button(parent, id_cooler_update_now, "Update Now", standard_font, button_border_style);
    cooler_state_choice = row_choice(parent, id_cooler_state_choice);
    cooler_state_field = display_field(parent);
    cooling_fan_choice = row_choice(parent, id_cooling_fan_choice);
    cooling_fan_field = display_field(parent);
    target_temp_slider = reset_slider(parent, id_target_temp_slider, -100, 100, true, false);
    // The extra style makes the field send wxEVT_TEXT_ENTER; the other display fields here are
    // created without it. No id is passed, so the field has to be reached through its member.
    target_temp_field = display_field(parent, wxTE_PROCESS_ENTER);
    target_temp_field->SetToolTip("Shows the target temperature is Celsius.");
    cooler_power_field = entry_field(parent, id_cooler_power_field, true);
    cooler_power_field->SetToolTip("Enter the power for the cooler as a percentage and then press enter.");
    temperature_field = display_field(parent);
    temperature_sensor_choice = row_choice(parent, id_temperature_sensor_choice);
    dew_heater_choice = row_choice(parent, id_dew_heater_choice);
    dew_heater_field = display_field(parent);

    // An array of qzStaticText pointers does not convert to an array of wxWindow pointers,
    // although each single pointer does, hence the copy element by element.
    wxWindow* equal[7];
    for (int i = 0; i < 7; ++i)
        equal[i] = labels[i];
    equalise_sizes(equal, 7);

    // From here on one variable is reused for each row in turn. Every line must be wrapped before
    // the next assignment, or its only pointer is lost and the row never appears.
    wxBoxSizer* line = line_with(labels[0]);
    line->Add(cooler_update_choice, 1, wxRIGHT, gap);
    line->Add(cooler_update_now, 0);
    cooler_update_row = wrap(line);

    line = line_with(labels[1]);
    line->Add(cooler_state_choice, 1);
    line->Add(cooler_state_field, 1, wxLEFT, gap);
    cooler_state_row = wrap(line);

    line = line_with(labels[2]);
    // Choice and field share the width 3 to 1, so 400 free pixels give about 300 and 100. The
    // cooler state row above uses 1 to 1 instead.
    line->Add(cooling_fan_choice, 3);
    line->Add(cooling_fan_field, 1, wxLEFT, gap);
    cooling_fan_row = wrap(line);

    line = line_with(labels[3]);
    // Both neighbours contribute a border here, so slider and field stand 3 + 3 = 6 pixels apart,
    // twice the distance of the other rows.
    line->Add(target_temp_slider, 3, wxRIGHT, gap);
    line->Add(target_temp_field, 1, wxLEFT, gap);
    target_temp_row = wrap(line);

    line = line_with(labels[4]);
    line->Add(cooler_power_field, 1);
    cooler_power_row = wrap(line);

    line = line_with(labels[5]);
    line->Add(temperature_field, 3);
    line->Add(temperature_sensor_choice, 0, wxLEFT, gap);
    temperature_row = wrap(line);

    line = line_with(labels[6]);
    line->Add(dew_heater_choice, 3);
    line->Add(dew_heater_field, 1, wxLEFT, gap);
    dew_heater_row = wrap(line);

    auto* rows = new wxBoxSizer(wxVERTICAL);
    // The order in this list is the order on screen. Every row brings 5 pixels beneath it, the
    // last one included, and loses them together with the row when it is hidden.
    for (wxBoxSizer* row : {cooler_update_row, cooler_state_row, cooling_fan_row, target_temp_row, cooler_power_row,
                            temperature_row, dew_heater_row})
        rows->Add(row, 0, wxEXPAND | wxBOTTOM, 5);
    return rows;
}

// Builds four plain rows on the parent and the gain rows on a nested panel, then stacks them.
// Nearly every row sizer is kept in a member, so single rows can be hidden or shown without
// rebuilding the group.
wxSizer* Orvantel_Primary_UI::build_exposure_gain_rows(wxWindow* parent)
{
    qzStaticText* offset_label = row_label(parent, "Offset:");
    // The only label here held in a member, so its text can still be changed after this method
    // returns.
    exposure_label = row_label(parent, "Exposure:");
    qzStaticText* scale_label = row_label(parent, "Exposure Scale:");
    qzStaticText* mode_label = row_label(parent, "Exposure Mode:");

    offset_slider = reset_slider(parent, id_offset_slider, 0, 100, false, false);
    offset_field = qz_entry_field(parent, id_offset_field, Orvantel::make_numeric_validator(false));
    // Constructed directly instead of through reset_slider, because it is of a different class;
    // its size limits are therefore set by hand in the next two statements.
    exposure_slider = new qzSlider64(parent, id_exposure_slider, 0, 0, 100);
    exposure_slider->SetMinSize(control_min_size);
    exposure_slider->SetMaxSize(control_max_size);
    exposure_field = qz_entry_field(parent, id_exposure_field, Orvantel::make_exposure_validator(true));
    exposure_scale_choice = row_choice(parent, id_exposure_scale_choice);
    exposure_mode_choice = row_choice(parent, id_exposure_mode_choice);

    wxWindow* equal[] = {offset_label, exposure_label, scale_label, mode_label};
    equalise_sizes(equal, 4);

    // This row is the horizontal line itself, while the exposure row below is a vertical wrapper
    // around its line. Adding an item to the first puts it at the right end, adding one to the
    // second puts it underneath.
    offset_row = line_with(offset_label);
    offset_row->Add(offset_slider, 3, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    offset_row->Add(offset_field, 1, wxEXPAND);

    wxBoxSizer* line = line_with(exposure_label);
    line->Add(exposure_slider, 3, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    line->Add(exposure_field, 1, wxEXPAND);
    exposure_row = wrap(line);

    line = line_with(scale_label);
    line->Add(exposure_scale_choice, 1, wxEXPAND);
    exposure_scale_row = wrap(line);

    exposure_mode_row = line_with(mode_label);
    exposure_mode_row->Add(exposure_mode_choice, 1, wxALIGN_CENTER_VERTICAL);

    // The gain rows sit on a panel of their own.
    auto* gain_panel_sizer = new wxBoxSizer(wxVERTICAL);
    // All gain controls must have this panel as parent, not the method's parent: a sizer has to
    // manage children of the window it lays out.
    wxPanel* gain_panel = create_default_panel(parent, gain_panel_sizer);
    qzStaticText* gain_label = row_label(gain_panel, "Gain:");
    gain_slider = reset_slider(gain_panel, id_gain_slider, 0, 100, false, true);
    gain_slider->UnsetToolTip();
    // The handler sees key presses before the slider's built-in handling. Keys it does not skip
    // never reach the slider, so the ordinary arrow and page keys depend on event.Skip().
    gain_slider->Bind(wxEVT_KEY_DOWN, &Orvantel_Primary_UI::on_gain_slider_key, this);
    gain_field = qz_entry_field(gain_panel, id_gain_field, Orvantel::make_numeric_validator(false));
    gain_restart_box = row_check_box(gain_panel, id_gain_restart_box, "Restart Exposure with Gain Change");
    gain_restart_box->SetToolTip(
        "Some cameras take several exposures before the required gain takes affect.\n\nIf this box is checked, the "
        "current exposure will be cancelled and restarted. This should cause the gain change to be fully in effect "
        "when the exposure completes.");
    qzStaticText* conversion_label = row_label(gain_panel, "Gain Conversion:");
    gain_conversion_choice = row_choice(gain_panel, id_gain_conversion_choice);

    auto* gain_line = line_with(gain_label);
    gain_line->Add(gain_slider, 3, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    gain_line->Add(gain_field, 1, wxEXPAND);
    gain_restart_row = new wxBoxSizer(wxVERTICAL);
    gain_restart_row->Add(gain_restart_box, 0);
    gain_conversion_row = line_with(conversion_label);
    gain_conversion_row->Add(gain_conversion_choice, 1, wxEXPAND);
    auto* gain_inner = new wxBoxSizer(wxVERTICAL);
    gain_inner->Add(gain_line, 0, wxEXPAND);
    gain_inner->Add(gain_restart_row, 0, wxEXPAND | wxTOP, 5);
    gain_inner->Add(gain_conversion_row, 0, wxEXPAND | wxTOP, 5);
    gain_panel_sizer->Add(gain_inner, 0, wxEXPAND | wxALL, 10);
    // Holds the panel as its single item, so hiding this sizer removes the panel with its frame
    // and all gain rows at once.
    gain_block = new wxBoxSizer(wxVERTICAL);
    gain_block->Add(gain_panel, 0, wxEXPAND);

    auto* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(offset_row, 0, wxEXPAND | wxBOTTOM, 5);
    inner->Add(exposure_row, 0, wxEXPAND | wxBOTTOM, 5);
    inner->Add(exposure_scale_row, 0, wxEXPAND | wxBOTTOM, 5);
    // The 10 pixels here, against 5 under the other rows, set the gain panel apart. They belong to
    // the mode row and disappear if that row is hidden.
    inner->Add(exposure_mode_row, 0, wxEXPAND | wxBOTTOM, 10);
    inner->Add(gain_block, 0, wxEXPAND);
    auto* block = new wxBoxSizer(wxVERTICAL);
    block->Add(inner, 0, wxEXPAND | wxALL, 5);
    return block;
}

// Creates every control of the DSLR block first, then composes the bulb row, the shutter buttons,
// the battery block and six setting rows. All nine parts are kept in members and added in one loop
// at the end.
wxSizer* Orvantel_Primary_UI::build_dslr_rows(wxWindow* parent)
{
    qzStaticText* iso_label = row_label(parent, "ISO:");
    iso_choice = row_choice(parent, id_iso_choice);
    qzStaticText* fstop_label = row_label(parent, "F-Stop:");
    fstop_choice = row_choice(parent, id_fstop_choice);
    qzStaticText* wb_label = row_label(parent, "WB:");
    dslr_wb_choice = row_choice(parent, id_dslr_wb_choice);
    qzStaticText* colour_label = row_label(parent, "Colour Mode:");
    colour_mode_choice = row_choice(parent, id_colour_mode_choice);
    qzStaticText* power_label = row_label(parent, "Power Saving:");
    power_saving_choice = row_choice(parent, id_power_saving_choice);
    qzStaticText* target_label = row_label(parent, "Zivizuv Target:");
    capture_target_choice = row_choice(parent, id_capture_target_choice);

    fire_shutter_button = row_button(parent, id_fire_shutter_button, "Fire Shutter", button_border_style);
    fire_shutter_button->SetToolTip("Fires the shutter for setup, it does not capture data.\n\nTo capture data, use "
                                    "the Zivizuv Frames dialog.");
    shutter_loop_button = row_button(parent, id_shutter_loop_button, "Shutter Loop", button_border_style);
    shutter_loop_button->SetToolTip("Fires the shutter for setup repeatedly until stopped, it does not capture "
                                    "data.\n\nTo capture data, use the Zivizuv Frames dialog after stopping looping.");
    live_view_button = row_button(parent, id_live_view_button, "DSLR: Live View: OFF", wxBORDER_STATIC);

    qzStaticText* adc_label = row_label(parent, "ADC Bit-Depth:");
    dslr_adc_choice = row_choice(parent, id_dslr_adc_choice);
    qzStaticText* battery_label = row_label(parent, "Battery Level:");
    // The gauge has a range of 100, so values must stay within 0 to 100. It starts full, before
    // any level has been reported.
    battery_gauge = new wxGauge(parent, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize,
                                wxGA_HORIZONTAL | wxGA_SMOOTH);
    battery_gauge->SetValue(100);
    battery_gauge->SetMaxSize(control_max_size);

    qzStaticText* bulb_label = row_label(parent, "Bulb:");
    bulb_field = entry_field(parent, id_bulb_field, true);
    // The field is both read-only and disabled. Typing becomes possible only once both are lifted;
    // program code can still set the text in either state.
    bulb_field->SetEditable(false);
    bulb_field->Disable();
    qzStaticText* seconds_label = row_label(parent, "Seconds");

    // Two groups with separate widths: one long label would otherwise push the ISO, F-Stop and WB
    // choices far to the right. The battery and bulb labels belong to neither group.
    wxWindow* short_labels[] = {iso_label, fstop_label, wb_label};
    equalise_sizes(short_labels, 3);
    wxWindow* long_labels[] = {colour_label, target_label, power_label, adc_label};
    equalise_sizes(long_labels, 4);

    bulb_row = line_with(bulb_label);
    bulb_row->Add(bulb_field, 1, wxEXPAND | wxRIGHT, gap);
    bulb_row->Add(seconds_label, 0, wxALIGN_CENTER_VERTICAL);

    auto* shutter_line = new wxBoxSizer(wxHORIZONTAL);
    shutter_line->Add(fire_shutter_button, 1, wxEXPAND | wxRIGHT, gap);
    shutter_line->Add(shutter_loop_button, 1, wxEXPAND);
    live_view_row = new wxBoxSizer(wxHORIZONTAL);
    live_view_row->Add(live_view_button, 1, wxEXPAND);
    // The live view row lies inside this block, so hiding the block hides it too, while hiding
    // live_view_row alone leaves the two shutter buttons in place.
    shutter_buttons_block = new wxBoxSizer(wxVERTICAL);
    shutter_buttons_block->Add(shutter_line, 0, wxEXPAND | wxBOTTOM, 5);
    shutter_buttons_block->Add(live_view_row, 0, wxEXPAND);

    auto* battery_line = line_with(battery_label);
    battery_line->Add(battery_gauge, 1, wxALIGN_CENTER_VERTICAL);
    auto* adc_line = line_with(adc_label);
    adc_line->Add(dslr_adc_choice, 1, wxEXPAND);
    // The ADC choice shares this block with the gauge and is shown or hidden along with it,
    // although its label is sized with the setting rows.
    battery_block = new wxBoxSizer(wxVERTICAL);
    battery_block->Add(battery_line, 0, wxEXPAND | wxTOP | wxBOTTOM, 8);
    battery_block->Add(adc_line, 0, wxEXPAND);

    // Captures nothing; the six rows differ only in label and choice. Each returned row has no
    // owner until the loop below adds it.
    auto setting_row = [](qzStaticText* label, wxChoice* choice) {
        wxBoxSizer* row = line_with(label);
        row->Add(choice, 1, wxEXPAND);
        return row;
    };
    iso_row = setting_row(iso_label, iso_choice);
    fstop_row = setting_row(fstop_label, fstop_choice);
    dslr_wb_row = setting_row(wb_label, dslr_wb_choice);
    colour_mode_row = setting_row(colour_label, colour_mode_choice);
    power_saving_row = setting_row(power_label, power_saving_choice);
    capture_target_row = setting_row(target_label, capture_target_choice);

    auto* block = new wxBoxSizer(wxVERTICAL);
    // Display order is fixed here, independently of creation: the bulb row comes first although
    // its controls were created last.
    for (wxSizer* part : {bulb_row, shutter_buttons_block, battery_block, iso_row, fstop_row, dslr_wb_row,
                          colour_mode_row, power_saving_row, capture_target_row})
        block->Add(part, 0, wxEXPAND | wxBOTTOM, 5);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(block, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    return outer;
}

// Builds three choice rows and two similar panels for automatic exposure and gain. Each panel gets
// a row sizer of its own, and inside it the button, the lock line and the one-touch button have
// separate sizers, so visibility can be controlled per panel or per line.
wxSizer* Orvantel_Primary_UI::build_binning_and_auto_rows(wxWindow* parent)
{
    qzStaticText* binning_label = row_label(parent, "Binning:");
    binning_choice = row_choice(parent, id_binning_choice);
    qzStaticText* integration_label = row_label(parent, "Frame Integration:");
    integration_choice = row_choice(parent, id_integration_choice);
    integration_choice->Enable();
    qzStaticText* mapping_label = row_label(parent, "16-Bit Mapping:");
    mapping_choice = row_choice(parent, id_mapping_choice);

    auto* exposure_panel_sizer = new wxBoxSizer(wxVERTICAL);
    // The panel receives its sizer while it is still empty; the rows are added to that sizer
    // further down, after the panel's controls exist.
    auto_exposure_panel = create_panel(parent, exposure_panel_sizer, true);
    auto_exposure_button = row_button(auto_exposure_panel, id_auto_exposure_button, "Auto Exposure: OFF", 0);
    qzStaticText* exposure_lock_label = row_label(auto_exposure_panel, "Auto Exposure Lock:");
    auto_exposure_lock_field =
        qz_entry_field(auto_exposure_panel, id_auto_exposure_lock_field, Orvantel::make_numeric_validator(true));
    exposure_one_touch = row_button(auto_exposure_panel, id_exposure_one_touch, "Exposure One-Touch", 0);

    auto* gain_panel_sizer = new wxBoxSizer(wxVERTICAL);
    auto_gain_panel = create_panel(parent, gain_panel_sizer, true);
    auto_gain_button = row_button(auto_gain_panel, id_auto_gain_button, "Auto Gain: OFF", 0);
    qzStaticText* gain_lock_label = row_label(auto_gain_panel, "Auto Gain Lock:");
    // The gain lock has a slider from 0 to 5 beside its field, whereas the exposure lock is
    // entered in a field alone.
    auto_gain_lock_slider = reset_slider(auto_gain_panel, id_auto_gain_lock_slider, 0, 5, true, false);
    auto_gain_lock_field =
        qz_entry_field(auto_gain_panel, id_auto_gain_lock_field, Orvantel::make_numeric_validator(true));
    gain_one_touch = row_button(auto_gain_panel, id_gain_one_touch, "Gain One-Touch", 0);

    // The integration label is left out of the pair, so its choice starts after its own text and
    // need not line up with the two rows above it.
    wxWindow* equal[] = {mapping_label, binning_label};
    equalise_sizes(equal, 2);

    binning_row = line_with(binning_label);
    binning_row->Add(binning_choice, 1, wxEXPAND);
    mapping_row = line_with(mapping_label);
    mapping_row->Add(mapping_choice, 1, wxEXPAND);
    integration_row = line_with(integration_label);
    integration_row->Add(integration_choice, 1, wxEXPAND);

    auto_exposure_button_row = new wxBoxSizer(wxHORIZONTAL);
    auto_exposure_button_row->Add(auto_exposure_button, 1, wxEXPAND);
    auto_exposure_lock_row = line_with(exposure_lock_label);
    auto_exposure_lock_row->Add(auto_exposure_lock_field, 1, wxEXPAND);
    exposure_one_touch_row = new wxBoxSizer(wxHORIZONTAL);
    exposure_one_touch_row->Add(exposure_one_touch, 1, wxEXPAND);
    exposure_panel_sizer->Add(auto_exposure_button_row, 0, wxEXPAND);
    // The spacer is an item of the panel's sizer, not a border of the lock row. It therefore
    // remains when the lock row is hidden.
    exposure_panel_sizer->AddSpacer(5);
    exposure_panel_sizer->Add(auto_exposure_lock_row, 0, wxEXPAND | wxLEFT, 10);
    exposure_panel_sizer->Add(exposure_one_touch_row, 0, wxEXPAND);

    auto_gain_button_row = new wxBoxSizer(wxHORIZONTAL);
    auto_gain_button_row->Add(auto_gain_button, 1, wxEXPAND);
    auto_gain_lock_row = line_with(gain_lock_label);
    // The lock line is indented by 10 pixels when added to the panel. Slider and field then split
    // what the label leaves 2 to 1, for instance 200 and 100 of 300 pixels.
    auto_gain_lock_row->Add(auto_gain_lock_slider, 2, wxEXPAND | wxRIGHT, gap);
    auto_gain_lock_row->Add(auto_gain_lock_field, 1, wxEXPAND);
    gain_one_touch_row = new wxBoxSizer(wxHORIZONTAL);
    gain_one_touch_row->Add(gain_one_touch, 1, wxEXPAND);
    gain_panel_sizer->Add(auto_gain_button_row, 0, wxEXPAND);
    gain_panel_sizer->AddSpacer(5);
    gain_panel_sizer->Add(auto_gain_lock_row, 0, wxEXPAND | wxLEFT, 10);
    gain_panel_sizer->Add(gain_one_touch_row, 0, wxEXPAND);

    auto_exposure_panel_row = new wxBoxSizer(wxVERTICAL);
    // The gap above the panel is inside the row sizer, so it vanishes with the row. The gain
    // panel's row has no such spacer, and the two panels follow each other directly.
    auto_exposure_panel_row->AddSpacer(10);
    auto_exposure_panel_row->Add(auto_exposure_panel, 0, wxEXPAND);
    auto_gain_panel_row = new wxBoxSizer(wxVERTICAL);
    auto_gain_panel_row->Add(auto_gain_panel, 0, wxEXPAND);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(binning_row, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(mapping_row, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(integration_row, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(auto_exposure_panel_row, 0, wxEXPAND);
    column->Add(auto_gain_panel_row, 0, wxEXPAND);
    auto* block = new wxBoxSizer(wxVERTICAL);
    block->Add(column, 0, wxEXPAND | wxALL, 5);
    return block;
}
