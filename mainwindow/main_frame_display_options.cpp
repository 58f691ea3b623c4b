// The view options of the Options menu: font size and dark mode (both take effect at the next
// start) and the units of the camera-control fields (at once). GUI thread only.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/settings_files.h"
#include "app/wx_text.h"
#include "mainwindow/window_options.h"

#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

namespace {

// The camera-control rows in the order their fields are rewritten: slider, field, control id.
struct Control_Row {
    int slider, field, control;
};
constexpr Control_Row control_rows[] = {
    {15001, 16000, 4},  {15002, 16003, 5},  {15003, 16004, 6},  {15004, 16005, 7},
    {15005, 16007, 10}, {15006, 16008, 9},  {15007, 16009, 8},  {15010, 16011, 11},
    {15012, 16013, 12}, {15011, 16012, 13}, {15009, 16010, 14}, {15008, 16014, 15},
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
        for (int id = 10013; id <= 10016; ++id)
            if (wxMenuItem* item = bar->FindItem(id))
                item->Check(id == checked);
    log_line(std::string("[MAIN] Font size is ") + Orvantel::font_size_name(index), Log_Level::info);
}

void UI__Orvantel_Capture::on_display_units_menu(wxCommandEvent& event)
{
    const bool percent = event.GetId() == 10018;
    settings.General.display_units = percent;
    if (wxMenuBar* bar = GetMenuBar()) {
        if (wxMenuItem* item = bar->FindItem(10018))
            item->Check(percent);
        if (wxMenuItem* item = bar->FindItem(10017))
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
    const bool follow_system = event.GetId() == 11014;
    if (wxMenuBar* bar = GetMenuBar()) {
        if (wxMenuItem* item = bar->FindItem(11014))
            item->Check(follow_system);
        if (wxMenuItem* item = bar->FindItem(11015))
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
