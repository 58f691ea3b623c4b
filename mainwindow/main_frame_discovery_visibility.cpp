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
    bool counts = true;   // for the group's placeholder
};
} // namespace

void UI__Orvantel_Capture::update_control_visibility()
{
    using G = Orvantel_Primary_UI::Group;
    const bool automatic_rows = !long_exposure_mode.load();
    std::vector<Row_Flag> rows = {
        // Camera group, with its holders of several rows.
        {G::camera_group, camera_format_block, 76}, {G::camera_group, led_row, 84},
        {G::camera_group, roi_block, 44},           {G::camera_group, debayer_block, 43},
        {G::camera_group, usb_bandwidth_row, 1},    {G::camera_group, usb_speed_row, 2},
        {G::camera_group, fast_preview_row, 23},    {G::camera_group, shutter_state_row, 34},
        {G::camera_group, greyscale_row, 37},       {G::camera_group, dropped_frames_row, 38},
        {G::camera_group, dslr_output_row, 68},     {G::camera_group, exposure_delay_row, 22},
        {G::camera_group, flip_row, 41},            {G::camera_group, snapshot_row, 78},
        {G::camera_group, bad_pixel_block, 81},     {G::camera_group, threshold_row, 82},
        {G::camera_group, high_fullwell_row, 85},   {G::camera_group, low_noise_row, 86},
        // Thermal group.
        {G::thermal, temperature_row, 29},  {G::thermal, cooler_update_row, 31},
        {G::thermal, target_temp_row, 25},  {G::thermal, cooler_power_row, 26},
        {G::thermal, cooler_state_row, 24}, {G::thermal, cooling_fan_row, 32},
        {G::thermal, dew_heater_row, 33},
        // Histogram group: the bit-depth rows for a camera that reports its converter depth.
        {G::histogram, bit_depth_rows, 80, false},
        // Exposure group.
        {G::exposure, binning_row, 42},   {G::exposure, mapping_row, 40},
        {G::exposure, exposure_scale_row, 19}, {G::exposure, exposure_row, 3},
        {G::exposure, gain_block, 4},     {G::exposure, integration_row, 36},
        // DSLR rows.
        {G::exposure, bulb_row, 64},      {G::exposure, battery_block, 59},
        {G::exposure, shutter_buttons_block, 60}, {G::exposure, capture_target_row, 61},
        {G::exposure, iso_row, 62},       {G::exposure, fstop_row, 63},
        {G::exposure, dslr_wb_row, 65},   {G::exposure, colour_mode_row, 67},
        {G::exposure, power_saving_row, 66}, {G::exposure, exposure_mode_row, 21},
        {G::exposure, offset_row, 15},
        // Preview Controls group.
        {G::preview, preview_transform_holder, 39}, {G::preview, software_controls_holder, 87},
        {G::preview, equalisation_row, 58},         {G::preview, apply_saved_row, 57},
        {G::preview, software_gain_row, 56},        {G::preview, software_wb_block, 77},
        // Image Intensity and Colour groups.
        {G::intensity, intensity_rows[0], 5}, {G::intensity, intensity_rows[1], 6},
        {G::intensity, intensity_rows[2], 7}, {G::intensity, intensity_rows[3], 8},
    };
    // The automatic controls of the exposure group follow the camera's automatic modes, and
    // keep their visibility while a long exposure runs.
    if (automatic_rows) {
        const bool auto_gain_on = capture_state.auto_gain.load();
        const bool auto_exposure_on = capture_state.auto_exposure.load();
        rows.push_back({G::exposure, auto_exposure_button_row, 46});
        rows.push_back({G::exposure, exposure_one_touch_row, 50});
        rows.push_back({G::exposure, auto_gain_button_row, 45});
        rows.push_back({G::exposure, gain_one_touch_row, 49});
        rows.push_back({G::exposure, gain_conversion_row, 83});
        rows.push_back({G::exposure, auto_gain_lock_row, auto_gain_on ? 52 : -1});
        rows.push_back({G::exposure, auto_exposure_lock_row, auto_exposure_on ? 51 : -1});
    }
    // The colour rows only while the greyscale transform is off.
    const bool colour_shown = !capture_state.greyscale.load();
    if (colour_shown) {
        const int colour_flags[] = {9, 10, 14, 11, 12, 13, 16, 17};
        for (size_t i = 0; i < colour_rows.size(); ++i)
            rows.push_back({G::colour, colour_rows[i], colour_flags[i]});
        rows.push_back({G::colour, auto_wb_cell, 47});
        rows.push_back({G::colour, wb_one_touch_cell, 53});
    }

    std::array<bool, group_count> any_shown{};
    for (const Row_Flag& r : rows) {
        if (!r.row || group_minimised[r.group])
            continue;
        const bool shown = r.flag >= 0 && control_support[size_t(r.flag)] != 0;
        r.row->ShowItems(shown);
        if (r.counts)
            any_shown[r.group] = any_shown[r.group] || shown;
    }
    if (!group_minimised[G::exposure]) {
        // The automatic panels show as a whole when any of their rows does.
        const auto any = [](std::initializer_list<wxSizer*> list) {
            for (wxSizer* s : list)
                if (s && s->AreAnyItemsShown())
                    return true;
            return false;
        };
        if (automatic_rows) {
            if (auto_exposure_panel_row)
                auto_exposure_panel_row->ShowItems(
                    any({auto_exposure_button_row, auto_exposure_lock_row, exposure_one_touch_row}));
            if (auto_gain_panel_row)
                auto_gain_panel_row->ShowItems(any({auto_gain_button_row, auto_gain_lock_row, gain_one_touch_row}));
        }
        if (gain_restart_row)
            gain_restart_row->ShowItems(false);
    }
    if (!group_minimised[G::camera_group]) {
        if (resolution_settings_button)
            resolution_settings_button->Show(control_support[71] != 0);
        // The blocks that hold a panel of rows show the panel while any of its rows applies.
        if (sensor_options_block)
            sensor_options_block->ShowItems(control_support[81] || control_support[85] || control_support[86]);
        if (fast_preview_block)
            fast_preview_block->ShowItems(control_support[23] || control_support[34]);
        // The DSLR processing row is a DSLR's alone.
        if (dslr_processing_row)
            dslr_processing_row->ShowItems(engine_mode == Orvantel::Ids::engine_dslr && control_support[43] != 0);
    }
    if (!group_minimised[G::profiles]) {
        if (group_placeholder[G::profiles])
            group_placeholder[G::profiles]->ShowItems(!camera_connected.load());
        if (profile_content)
            profile_content->ShowItems(control_support[75] != 0);
    }
    if (!group_minimised[G::preview] && display_performance_holder) {
        // The display performance is the preview's own row, there for every camera.
        display_performance_holder->ShowItems(camera_connected.load());
        any_shown[G::preview] = any_shown[G::preview] || camera_connected.load();
    }
    if (!group_minimised[G::histogram] && histogram_holder)
        histogram_holder->ShowItems(true);
    if (!group_minimised[G::misc] && misc_holder)
        misc_holder->ShowItems(true);
    for (G g : {G::thermal, G::camera_group, G::exposure, G::preview, G::intensity, G::colour}) {
        if (group_minimised[g] || !group_placeholder[g])
            continue;
        if (g == G::colour && !colour_shown)
            continue;
        group_placeholder[g]->ShowItems(!any_shown[g]);
    }
    update_group_visibility();
    relayout_controls();
}

void UI__Orvantel_Capture::on_group_opened(Group)
{
    // The group's body was shown whole: back to the rows this camera offers.
    update_control_visibility();
}
