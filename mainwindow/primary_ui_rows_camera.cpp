// Rows of the Camera group: format, sensor options, fast preview and shutter, debayering,
// region of interest, USB, exposure delay, greyscale and dropped frames, snapshot and flip.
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

using namespace Orvantel::Window_Ids;

namespace {
// Pixels between neighbouring controls on a line.
constexpr int gap = 3;

// The label has proportion 0 and keeps its own width, so the controls added later share what
// remains. The sizer belongs to no one until the caller adds it to another sizer.
wxBoxSizer* line_with(wxWindow* label)
{
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    return line;
}

// The returned block of a builder that works on a panel of its own.
wxBoxSizer* panel_block(wxPanel* panel, bool trailing_spacer)
{
    // The panel lays out its own controls through the sizer given to create_default_panel. This
    // outer sizer only places the panel within the parent, so the two must not be mixed up.
    auto* block = new wxBoxSizer(wxVERTICAL);
    block->Add(panel, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    // The spacer has no size of its own but has proportion 1, so it takes any spare height below
    // the panel, which itself keeps its natural height.
    if (trailing_spacer)
        block->Add(0, 0, 1, wxTOP, 5);
    return block;
}
} // namespace

// Unlike the builders below, this one puts its controls directly on parent, with no panel between.
// The caller must add the returned sizer to the layout of that same parent.
wxSizer* Orvantel_Primary_UI::build_camera_format_rows(wxWindow* parent)
{
    qzStaticText* format_label = row_label(parent, "Pixel Format:");
    qzStaticText* resolution_label = row_label(parent, "Resolution:");
    qzStaticText* output_label = row_label(parent, "DSLR Output:");
    // Controls are created in the order the keyboard should visit them: wxWidgets derives the Tab
    // order from creation order among siblings, not from position in the sizers.
    pixel_format_choice = row_choice(parent, id_pixel_format_choice);
    resolution_choice = row_choice(parent, id_resolution_choice);
    resolution_settings_button = row_button(parent, id_resolution_settings_button, "Settings", 0);
    dslr_output_choice = row_choice(parent, id_dslr_output_choice);
    // The labels are given one size so that the controls beside them start at the same position on
    // all three lines.
    wxWindow* equal[] = {format_label, resolution_label, output_label};
    equalise_sizes(equal, 3);

    wxBoxSizer* format_line = line_with(format_label);
    format_line->Add(pixel_format_choice, 1);
    wxBoxSizer* resolution_line = line_with(resolution_label);
    // Proportions 3 and 1 share the width left by the label. Of 400 pixels the choice gets 300 and
    // the button 100, its 3-pixel left border included.
    resolution_line->Add(resolution_choice, 3);
    resolution_line->Add(resolution_settings_button, 1, wxLEFT, gap);
    // This line is kept in a member while the other two stay local, so it can be reached, for
    // instance to show or hide it, without touching its neighbours.
    dslr_output_row = line_with(output_label);
    dslr_output_row->Add(dslr_output_choice, 1);

    auto* inner = new wxBoxSizer(wxVERTICAL);
    // The list order is the order from top to bottom. The braced list compiles only while its
    // pointers all have the same type, so a line built as another sizer class would need a cast.
    for (wxSizer* line : {format_line, resolution_line, dslr_output_row})
        inner->Add(line, 0, wxEXPAND | wxBOTTOM, 3);
    // The member is a second pointer to the sizer that is returned. Ownership goes to the layout
    // the caller adds it to, and the member is valid only as long as that layout.
    camera_format_block = new wxBoxSizer(wxVERTICAL);
    camera_format_block->Add(inner, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    return camera_format_block;
}

// The controls are children of an inner panel, and the rows are kept in members so that each
// option can be handled separately from the whole block.
wxSizer* Orvantel_Primary_UI::build_sensor_option_rows(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The panel receives its sizer while that is still empty; the rows are added at the end.
    // Controls laid out by it must have panel, not parent, as their parent window.
    wxPanel* panel = create_default_panel(parent, sizer);
    bad_pixel_box = create_check_box(panel, id_bad_pixel_box, "Bad Pixel Correction", standard_font, true);
    qzStaticText* threshold_label = create_static_text(panel, "Threshold:", standard_font);
    threshold_slider = create_reset_slider(panel, id_threshold_slider);
    // The minimum and maximum sizes bound what the sizer can do: the slider's proportion below
    // applies only within them.
    threshold_slider->SetMinSize(control_min_size);
    threshold_slider->SetMaxSize(control_max_size);
    threshold_field = qz_entry_field(panel, id_threshold_field, Orvantel::make_numeric_validator(false));
    qzStaticText* noise_label = row_label(panel, "Low Noise Mode:");
    low_noise_choice = create_choice(panel, id_low_noise_choice, standard_font);
    low_noise_choice->SetToolTip("If this function is enabled, it will reduce the sensor noise at the expense of "
                                 "frame rates.\n\nDisable for faster frame rates.");
    qzStaticText* fullwell_label = row_label(panel, "High Fullwell Capacity:");
    high_fullwell_choice = create_choice(panel, id_high_fullwell_choice, standard_font);
    high_fullwell_choice->SetToolTip("This function can improve the dynamic range for bright objects");
    led_box = create_check_box(panel, id_led_box, "Activate Camera Taillights", standard_font, true);
    led_box->SetToolTip("Turns the camera LEDs on or off if supported by the camera firmware.");
    // Only these two labels are matched. "Threshold:" belongs to the bad pixel group and keeps its
    // own width.
    wxWindow* equal[] = {noise_label, fullwell_label};
    equalise_sizes(equal, 2);

    threshold_row = line_with(threshold_label);
    threshold_row->Add(threshold_slider, 3, wxRIGHT, 5);
    threshold_row->Add(threshold_field, 1);
    // The check box and the threshold row are nested in one sizer. Hiding the block takes both
    // away, while threshold_row can still be hidden alone with the box left in view.
    bad_pixel_block = new wxBoxSizer(wxVERTICAL);
    bad_pixel_block->Add(bad_pixel_box, 0);
    bad_pixel_block->Add(threshold_row, 0, wxEXPAND | wxTOP, 5);
    low_noise_row = line_with(noise_label);
    low_noise_row->Add(low_noise_choice, 1, wxEXPAND);
    high_fullwell_row = line_with(fullwell_label);
    high_fullwell_row->Add(high_fullwell_choice, 1, wxEXPAND);
    led_row = new wxBoxSizer(wxHORIZONTAL);
    led_row->Add(led_box, 0, wxLEFT, 5);

    // An empty stretching item with a 3-pixel top border. It takes the panel's spare height, if
    // there is some, above the rows and so keeps them together at the bottom.
    sizer->Add(0, 0, 1, wxTOP, 3);
    sizer->Add(bad_pixel_block, 0, wxEXPAND | wxALL, 5);
    sizer->Add(low_noise_row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    sizer->Add(high_fullwell_row, 0, wxEXPAND | wxALL, 5);
    sizer->Add(led_row, 0, wxEXPAND | wxTOP, 5);
    // The outer block is the one to show or hide for the whole group, since it also holds the
    // panel and the trailing spacer.
    sensor_options_block = panel_block(panel, true);
    return sensor_options_block;
}

wxSizer* Orvantel_Primary_UI::build_preview_shutter_rows(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(parent, sizer);
    fast_preview_box = row_check_box(panel, id_fast_preview_box, "Fast Preview");
    // Both check boxes get a width of 105 so that the fields beside them line up; no
    // equalise_sizes call does it here. An explicit minimum replaces the natural width in the
    // layout, so a longer label needs a larger number in both places. The -1 leaves the height to
    // the control.
    fast_preview_box->SetMinSize(wxSize(105, -1));
    fast_preview_box->SetToolTip("If checked, this option will speed up the download for true 16-bit cameras but "
                                 "the image quality will be compromised, therefore it should only be used as a "
                                 "composition or focusing aid.");
    fast_preview_field = display_field(panel);
    shutter_state_box = row_check_box(panel, id_shutter_state_box, "Shutter State");
    shutter_state_box->SetMinSize(wxSize(105, -1));
    shutter_state_box->SetToolTip("This checkbox will open or close the camera mechanical shutter.");
    shutter_state_field = display_field(panel);
    shutter_mode_choice = row_choice(panel, id_shutter_mode_choice);
    // The only choice in these builders that receives an entry while being built.
    shutter_mode_choice->Append("Default");

    // These lines begin with a check box instead of a label, so they are built directly and not
    // through line_with.
    fast_preview_row = new wxBoxSizer(wxHORIZONTAL);
    fast_preview_row->Add(fast_preview_box, 0, wxRIGHT, gap);
    fast_preview_row->Add(fast_preview_field, 1);
    shutter_state_row = new wxBoxSizer(wxHORIZONTAL);
    shutter_state_row->Add(shutter_state_box, 0, wxRIGHT, gap);
    // The field and the choice both have proportion 1 and split the width left by the check box
    // evenly, borders included.
    shutter_state_row->Add(shutter_state_field, 1, wxRIGHT, gap);
    shutter_state_row->Add(shutter_mode_choice, 1);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(fast_preview_row, 0, wxEXPAND | wxBOTTOM, 5);
    inner->Add(shutter_state_row, 0, wxEXPAND | wxBOTTOM, 5);
    sizer->Add(inner, 0, wxEXPAND);
    fast_preview_block = panel_block(panel, false);
    return fast_preview_block;
}

wxSizer* Orvantel_Primary_UI::build_debayer_rows(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(parent, sizer);
    // The positions matter: labels[0] to labels[4] are picked by index for the lines below. A
    // label inserted in the middle shifts the later ones, and the array of 5 and its loop must
    // grow with it.
    qzStaticText* labels[] = {row_label(panel, "Debayer Mode:"), row_label(panel, "Bayer Pattern:"),
                              row_label(panel, "Debayer Algorithm:"), row_label(panel, "DSLR Processing:"),
                              row_label(panel, "Output Info:")};
    debayer_mode_choice = row_choice(panel, id_debayer_mode_choice);
    bayer_pattern_choice = row_choice(panel, id_bayer_pattern_choice);
    bayer_auto_box = row_check_box(panel, id_bayer_auto_box, "Auto");
    debayer_algorithm_choice = row_choice(panel, id_debayer_algorithm_choice);
    dslr_processing_choice = row_choice(panel, id_dslr_processing_choice);
    output_info_field = display_field(panel);
    // An array of qzStaticText pointers does not convert to an array of wxWindow pointers, though
    // each single pointer does, so they are copied one by one.
    wxWindow* equal[5];
    for (int i = 0; i < 5; ++i)
        equal[i] = labels[i];
    equalise_sizes(equal, 5);

    wxBoxSizer* mode_line = line_with(labels[0]);
    mode_line->Add(debayer_mode_choice, 1);
    wxBoxSizer* pattern_line = line_with(labels[1]);
    pattern_line->Add(bayer_pattern_choice, 1, wxRIGHT, gap);
    // Proportion 0 keeps the box at its own width and leaves the rest of the line to the pattern
    // choice.
    pattern_line->Add(bayer_auto_box, 0, wxALIGN_CENTER_VERTICAL);
    wxBoxSizer* algorithm_line = line_with(labels[2]);
    algorithm_line->Add(debayer_algorithm_choice, 1);
    // Kept in a member, unlike the other lines of this block, so that it can be shown or hidden by
    // itself.
    dslr_processing_row = line_with(labels[3]);
    dslr_processing_row->Add(dslr_processing_choice, 1);
    wxBoxSizer* info_line = line_with(labels[4]);
    info_line->Add(output_info_field, 1);

    auto* inner = new wxBoxSizer(wxVERTICAL);
    // The info line comes last in the list and therefore sits at the bottom.
    for (wxSizer* line : {mode_line, pattern_line, algorithm_line, dslr_processing_row, info_line})
        inner->Add(line, 0, wxEXPAND | wxBOTTOM, 5);
    sizer->Add(0, 0, 1, wxTOP, 3);
    sizer->Add(inner, 0, wxEXPAND | wxALL, 5);
    debayer_block = panel_block(panel, false);
    return debayer_block;
}

wxSizer* Orvantel_Primary_UI::build_roi_rows(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(parent, sizer);
    qzStaticText* x_label = row_label(panel, "ROI: Horizontal:");
    qzStaticText* y_label = row_label(panel, "ROI: Vertical:");
    // Both sliders are created before both fields, so Tab goes through the two sliders first and
    // then the two fields.
    roi_x_slider = reset_slider(panel, id_roi_x_slider, 0, 100, false, false);
    roi_y_slider = reset_slider(panel, id_roi_y_slider, 0, 100, false, false);
    // The program writes them from the ROI keys, the sliders and the canvas; Enter applies a
    // typed origin as the slider would.
    auto roi_field = [&] {
        // wxTE_PROCESS_ENTER is what makes the control send an event for Enter; without it the key
        // would go to the default dialog handling. The id is wxID_ANY, so a handler must be bound
        // to the control itself and not to a fixed id.
        auto* field = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     text_border_style | wxTE_PROCESS_ENTER, Orvantel::make_numeric_validator(false),
                                     "text");
        // The field is made directly with wxTextCtrl, so the font and the size limits have to be
        // set here by hand.
        field->SetFont(standard_font);
        field->SetMinSize(control_min_size);
        field->SetMaxSize(control_max_size);
        return field;
    };
    // Each call makes a new control on the same panel, so the two fields share their style and
    // limits but not their validator.
    roi_x_field = roi_field();
    roi_y_field = roi_field();
    wxWindow* equal[] = {x_label, y_label};
    equalise_sizes(equal, 2);

    wxBoxSizer* x_line = line_with(x_label);
    // Slider and field share the width 3 to 1, the same on both lines. With the matched labels
    // this keeps the two columns aligned.
    x_line->Add(roi_x_slider, 3, wxRIGHT, gap);
    x_line->Add(roi_x_field, 1);
    wxBoxSizer* y_line = line_with(y_label);
    y_line->Add(roi_y_slider, 3, wxRIGHT, gap);
    y_line->Add(roi_y_field, 1);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(x_line, 0, wxEXPAND | wxBOTTOM, 5);
    inner->Add(y_line, 0, wxEXPAND | wxBOTTOM, 5);
    sizer->Add(0, 0, 1, wxTOP, 3);
    sizer->Add(inner, 0, wxEXPAND | wxALL, 5);
    roi_block = panel_block(panel, false);
    return roi_block;
}

wxSizer* Orvantel_Primary_UI::build_usb_rows(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(parent, sizer);
    qzStaticText* bandwidth_label = row_label(panel, "USB Bandwidth:");
    usb_bandwidth_slider = reset_slider(panel, id_usb_bandwidth_slider, 0, 100, false, true);
    usb_bandwidth_field = display_field(panel);
    usb_bandwidth_auto = row_button(panel, id_usb_bandwidth_auto, "Auto", 0);
    qzStaticText* speed_label = row_label(panel, "USB Speed:");
    usb_speed_slider = reset_slider(panel, id_usb_speed_slider, 0, 100, false, true);
    usb_speed_field = display_field(panel);
    usb_speed_auto = row_button(panel, id_usb_speed_auto, "Auto", 0);
    wxWindow* equal[] = {bandwidth_label, speed_label};
    equalise_sizes(equal, 2);

    usb_bandwidth_row = line_with(bandwidth_label);
    // Shares of 2, 1 and 1: of 400 pixels the slider gets 200 and the field and button 100 each,
    // borders included. The speed row repeats the numbers so that both rows line up; change them
    // together.
    usb_bandwidth_row->Add(usb_bandwidth_slider, 2, wxRIGHT, gap);
    usb_bandwidth_row->Add(usb_bandwidth_field, 1, wxRIGHT, gap);
    usb_bandwidth_row->Add(usb_bandwidth_auto, 1);
    // Each row has its own member, so a camera that offers only one of the two controls can be
    // shown with the other row hidden.
    usb_speed_row = line_with(speed_label);
    usb_speed_row->Add(usb_speed_slider, 2, wxRIGHT, gap);
    usb_speed_row->Add(usb_speed_field, 1, wxRIGHT, gap);
    usb_speed_row->Add(usb_speed_auto, 1);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(usb_bandwidth_row, 0, wxEXPAND | wxBOTTOM, 5);
    inner->Add(usb_speed_row, 0, wxEXPAND | wxBOTTOM, 5);
    sizer->Add(0, 0, 1, wxTOP, 3);
    sizer->Add(inner, 0, wxEXPAND | wxALL, 5);
    // Holds the panel with both rows. Hiding the rows one by one leaves the panel and its margins
    // in the layout; hiding this block removes them too.
    usb_block = panel_block(panel, false);
    return usb_block;
}

wxSizer* Orvantel_Primary_UI::build_exposure_delay_row(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(parent, sizer);
    qzStaticText* label = row_label(panel, "Exposure Delay:");
    exposure_delay_choice = row_choice(panel, id_exposure_delay_choice);
    exposure_delay_choice->SetToolTip("This function will either stop or delay the camera exposure. If set, the "
                                      "camera exposure loop will stop until the time selected expires.");
    expose_now_button = row_button(panel, id_expose_now_button, "Expose Now", button_border_style);
    expose_now_button->SetToolTip(
        "If you are delaying exposures, clicking this button will exposure the camera immediately.");
    wxBoxSizer* line = line_with(label);
    line->Add(exposure_delay_choice, 2, wxRIGHT, gap);
    line->Add(expose_now_button, 1);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(line, 0, wxEXPAND);
    sizer->Add(inner, 0, wxEXPAND);
    // The member points to the outer block, not to the line with the label, so acting on it
    // affects the panel and everything on it.
    exposure_delay_row = panel_block(panel, false);
    return exposure_delay_row;
}

wxSizer* Orvantel_Primary_UI::build_greyscale_dropped_rows(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(parent, sizer);
    greyscale_box = row_check_box(panel, id_greyscale_box, "Greyscale Transform");
    qzStaticText* dropped_label = row_label(panel, "Dropped Frames:");
    dropped_frames_field = display_field(panel);
    // ChangeValue sets the text without sending a text event, which SetValue would do, so the
    // starting zero does not reach a handler as a change.
    dropped_frames_field->ChangeValue("0");
    dropped_frames_reset = row_button(panel, id_dropped_frames_reset, "Reset", 0);

    greyscale_row = new wxBoxSizer(wxHORIZONTAL);
    // The check box stands alone in its row; the sizer around it exists so that the row can be
    // handled through greyscale_row like the others.
    greyscale_row->Add(greyscale_box, 0);
    dropped_frames_row = line_with(dropped_label);
    dropped_frames_row->Add(dropped_frames_field, 2, wxRIGHT, gap);
    dropped_frames_row->Add(dropped_frames_reset, 1);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(greyscale_row, 0, wxEXPAND | wxBOTTOM, 5);
    inner->Add(dropped_frames_row, 0, wxEXPAND | wxBOTTOM, 5);
    sizer->Add(0, 0, 1, wxTOP, 3);
    sizer->Add(inner, 0, wxEXPAND | wxALL, 5);
    // The spacer is requested here, so spare height collects under the panel and does not spread
    // its rows.
    greyscale_block = panel_block(panel, true);
    return greyscale_block;
}

wxSizer* Orvantel_Primary_UI::build_snapshot_flip_rows(wxWindow* parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(parent, sizer);
    flop_box = create_check_box(panel, id_flop_box, "Horizontal Flop", standard_font, true);
    flip_box = create_check_box(panel, id_flip_box, "Vertical Flip", standard_font, true);
    take_snapshot_button =
        create_button(panel, id_take_snapshot_button, "Take Snapshot", standard_font, button_border_style);
    snapshot_config_button =
        create_button(panel, id_snapshot_config_button, "Snapshot Config", standard_font, button_border_style);
    snapshot_config_button->SetToolTip("Click to set the object name for the snapshot mode.");

    flip_row = new wxBoxSizer(wxHORIZONTAL);
    flip_row->Add(flop_box, 0, wxRIGHT, 5);
    flip_row->Add(flip_box, 0);
    snapshot_row = new wxBoxSizer(wxHORIZONTAL);
    snapshot_row->Add(take_snapshot_button, 1, wxRIGHT, 5);
    snapshot_row->Add(snapshot_config_button, 1);
    // This sizer lies inside the panel, while the one returned lies outside and is not kept in a
    // member. Hiding snapshot_flip_block therefore leaves the panel and its outer border in place,
    // unlike the block members of the other panel builders.
    snapshot_flip_block = new wxBoxSizer(wxVERTICAL);
    // Centring keeps the two boxes together at their natural width. It must not be combined with
    // wxEXPAND in this direction, because an item that fills the width has nothing left to be
    // centred in.
    snapshot_flip_block->Add(flip_row, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 10);
    snapshot_flip_block->Add(snapshot_row, 0, wxEXPAND);
    sizer->Add(snapshot_flip_block, 0, wxEXPAND | wxALL, 8);
    // Built here and not with panel_block because the border goes on all four sides, whereas
    // panel_block leaves the top and bottom without one.
    auto* block = new wxBoxSizer(wxVERTICAL);
    block->Add(panel, 0, wxEXPAND | wxALL, 5);
    return block;
}
