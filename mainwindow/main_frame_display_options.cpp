// The view options of the Options menu: font size and dark mode (both take effect at the next
// start) and the units of the camera-control fields (at once). GUI thread only.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/settings_files.h"
#include "app/wx_text.h"
#include "mainwindow/window_options.h"
#include "mainwindow/window_ids.h"

#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

using namespace Orvantel::Window_Ids;

namespace {

// The camera-control rows in the order their fields are rewritten: slider, field, control id.
struct Control_Row {
    int slider, field, control;
};
constexpr Control_Row control_rows[] = {
    {id_gain_slider, id_gain_field, 4},
    {id_gamma_slider, id_gamma_field, 5},
    {id_brightness_slider, id_brightness_field, 6},
    {id_contrast_slider, id_contrast_field, 7},
    {id_saturation_slider, id_saturation_field, 10},
    {id_hue_slider, id_hue_field, 9},
    {id_sharpness_slider, id_sharpness_field, 8},
    {id_wb_red_slider, id_wb_red_field, 11},
    {id_wb_green_slider, id_wb_green_field, 12},
    {id_wb_blue_slider, id_wb_blue_field, 13},
    {id_wb_general_slider, id_wb_general_field, 14},
    {id_offset_slider, id_offset_field, 15},
};

} // namespace

void UI__Orvantel_Capture::on_font_size_menu(wxCommandEvent& event)
{
    if (Orvantel::message_box("WARNING: This option will alter the font sizes throughout the application.\n\nDo you "
                              "want to change the font sizes?",
                              "Information", wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES) {
        sync_font_size_menu();
        return;
    }
    settings.General.font_size = Orvantel::font_size_index(event.GetId());
    Orvantel::message_box("You must restart the software to apply this change.\n\nClicking OK will automatically "
                          "restart the software, if Orvantel doesn't restart automatically, then restart in the usual "
                          "way.",
                          "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
    // The shutdown writes the settings, so the new size is stored before the program starts again.
    shutdown_main_frame(true);
}

void UI__Orvantel_Capture::sync_font_size_menu()
{
    const int index = settings.General.font_size;
    const int checked = Orvantel::font_size_menu_item(index);
    if (wxMenuBar* bar = GetMenuBar())
        for (int id = menu_font_small; id <= menu_font_largest; ++id)
            if (wxMenuItem* item = bar->FindItem(id))
                item->Check(id == checked);
    log_line(std::string("[MAIN] Font size is ") + Orvantel::font_size_name(index), Log_Level::info);
}

void UI__Orvantel_Capture::on_display_units_menu(wxCommandEvent& event)
{
    const bool percent = event.GetId() == menu_percentage_units;
    settings.General.display_units = percent;
    if (wxMenuBar* bar = GetMenuBar()) {
        if (wxMenuItem* item = bar->FindItem(menu_percentage_units))
            item->Check(percent);
        if (wxMenuItem* item = bar->FindItem(menu_native_units))
            item->Check(!percent);
    }
    if (!camera_connected)
        return;   // the fields are written the next time a value is shown
    for (const Control_Row& row : control_rows) {
        auto* slider = dynamic_cast<wxSlider*>(FindWindow(row.slider));
        auto* field = dynamic_cast<wxTextCtrl*>(FindWindow(row.field));
        if (!slider || !field)
            continue;
        const auto& range = control_ranges[row.control];
        // ChangeValue: no handler may take the rewritten text for the user's typing.
        field->ChangeValue(Orvantel::to_wx(Orvantel::control_field_text(
            percent, control_support[row.control] != 0, range[0], range[1], slider->GetValue())));
    }
}

void UI__Orvantel_Capture::on_dark_mode_menu(wxCommandEvent& event)
{
    const bool follow_system = event.GetId() == menu_dark_mode_auto;
    if (wxMenuBar* bar = GetMenuBar()) {
        if (wxMenuItem* item = bar->FindItem(menu_dark_mode_auto))
            item->Check(follow_system);
        if (wxMenuItem* item = bar->FindItem(menu_dark_mode_on))
            item->Check(!follow_system);
    }
    try {
        Orvantel::write_darkmode_option(follow_system);
    } catch (const std::exception& e) {
        log_line(std::string("[MAIN] Unable to write win32_dark-mode value: ") + e.what(), Log_Level::error);
    }
    Orvantel::message_box("You must restart the application to apply this change.\n\nPlease restart Orvantel Zivizuv "
                          "in the usual way.",
                          "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
}
