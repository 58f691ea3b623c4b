// Which camera rows the window shows: each row follows the control support flag that
// discovery set for it. Groups the user has minimised are left as they are; a group without a
// shown row shows its placeholder.
#include "mainwindow/main_frame.h"

#include <wx/button.h>
#include <wx/sizer.h>

namespace {
struct Row_Flag {
    Orvantel_Primary_UI::Group group;
    wxSizer* row;
    int flag;
};
} // namespace

void UI__Orvantel_Capture::update_control_visibility()
{
    using G = Orvantel_Primary_UI::Group;
    const std::vector<Row_Flag> rows = {
        {G::thermal, cooler_update_row, 31},     {G::thermal, cooler_state_row, 24},
        {G::thermal, cooling_fan_row, 32},       {G::thermal, target_temp_row, 25},
        {G::thermal, cooler_power_row, 26},      {G::thermal, temperature_row, 29},
        {G::thermal, dew_heater_row, 33},
        {G::camera_group, bad_pixel_block, 81},  {G::camera_group, threshold_row, 82},
        {G::camera_group, low_noise_row, 86},    {G::camera_group, high_fullwell_row, 85},
        {G::camera_group, led_row, 84},          {G::camera_group, fast_preview_row, 23},
        {G::camera_group, shutter_state_row, 34}, {G::camera_group, debayer_block, 43},
        {G::camera_group, roi_block, 44},        {G::camera_group, usb_bandwidth_row, 1},
        {G::camera_group, usb_speed_row, 2},     {G::camera_group, exposure_delay_row, 22},
        {G::camera_group, greyscale_row, 37},    {G::camera_group, dropped_frames_row, 38},
        {G::camera_group, flip_row, 41},
        {G::exposure, exposure_row, 3},          {G::exposure, exposure_scale_row, 19},
        {G::exposure, exposure_mode_row, 21},    {G::exposure, offset_row, 15},
        {G::exposure, gain_block, 4},            {G::exposure, gain_conversion_row, 83},
        {G::exposure, binning_row, 42},          {G::exposure, mapping_row, 40},
        {G::exposure, integration_row, 36},      {G::exposure, auto_exposure_button_row, 46},
        {G::exposure, auto_exposure_lock_row, 51}, {G::exposure, exposure_one_touch_row, 50},
        {G::exposure, auto_gain_button_row, 45}, {G::exposure, auto_gain_lock_row, 52},
        {G::exposure, gain_one_touch_row, 49},
        {G::intensity, intensity_rows[0], 5},    {G::intensity, intensity_rows[1], 6},
        {G::intensity, intensity_rows[2], 7},    {G::intensity, intensity_rows[3], 8},
        {G::colour, colour_rows[0], 9},          {G::colour, colour_rows[1], 10},
        {G::colour, colour_rows[2], 14},         {G::colour, colour_rows[3], 11},
        {G::colour, colour_rows[4], 12},         {G::colour, colour_rows[5], 13},
        {G::colour, colour_rows[6], 16},         {G::colour, colour_rows[7], 17},
        {G::colour, auto_wb_cell, 47},           {G::colour, wb_one_touch_cell, 53},
    };
    std::array<bool, group_count> any_shown{};
    for (const Row_Flag& r : rows) {
        if (!r.row || group_minimised[r.group])
            continue;
        const bool shown = control_support[r.flag] != 0;
        r.row->ShowItems(shown);
        any_shown[r.group] = any_shown[r.group] || shown;
    }
    if (gain_restart_row)
        gain_restart_row->ShowItems(false);
    if (resolution_settings_button)
        resolution_settings_button->Show(control_support[71] != 0);
    for (G g : {G::thermal, G::camera_group, G::exposure, G::intensity, G::colour}) {
        if (group_minimised[g] || !group_placeholder[g])
            continue;
        group_placeholder[g]->ShowItems(!any_shown[g] && g != G::camera_group);
    }
    relayout_controls();
}
