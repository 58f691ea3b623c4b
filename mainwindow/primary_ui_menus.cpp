// The menu bar: ten menus, their items in order, and the panning menu's first state.
#include "primary_ui.h"

#include "app/log.h"
#include "app/main_settings.h"

#include <wx/menu.h>

#include <algorithm>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

enum class Kind { normal, check, separator, submenu, end };

struct Entry {
    Kind kind;
    int id;
    const char* label;
};

constexpr Entry item(int id, const char* label) { return {Kind::normal, id, label}; }
constexpr Entry check(int id, const char* label) { return {Kind::check, id, label}; }
constexpr Entry separator() { return {Kind::separator, 0, ""}; }
constexpr Entry submenu(const char* label) { return {Kind::submenu, 0, label}; }
constexpr Entry end() { return {Kind::end, 0, ""}; }

// Fills menu from entries starting at index; a submenu is filled first and appended to its
// parent under its label, with no command id of its own.
size_t fill(wxMenu* menu, const std::vector<Entry>& entries, size_t index)
{
    while (index < entries.size()) {
        const Entry& e = entries[index++];
        switch (e.kind) {
        case Kind::normal: menu->Append(e.id, e.label); break;
        case Kind::check: menu->AppendCheckItem(e.id, e.label); break;
        case Kind::separator: menu->AppendSeparator(); break;
        case Kind::submenu: {
            auto* sub = new wxMenu;
            index = fill(sub, entries, index);
            menu->AppendSubMenu(sub, e.label);
            break;
        }
        case Kind::end: return index;
        }
    }
    return index;
}

wxMenu* make_menu(const std::vector<Entry>& entries)
{
    auto* menu = new wxMenu;
    fill(menu, entries, 0);
    return menu;
}

} // namespace

void Orvantel_Primary_UI::build_menu_bar()
{
    menu_bar = new wxMenuBar;
    menu_bar->SetFont(standard_font);

    menu_bar->Append(make_menu({item(10000, "Exit")}), "File");

    options_menu = make_menu({
        item(10002, "Setup Output Format"), item(10003, "Setup Run Duration"),
        item(10004, "Connection Monitor / Timeouts"), item(10005, "Snapshot Settings"),
        item(11013, "Motion Detection"), item(11016, "Frame Lag Control"), separator(),
        submenu("Font Size"), check(10013, "Small (Default Size)"), check(10014, "Medium"), check(10015, "Large"),
        check(10016, "Largest"), end(),
        submenu("Display Camera Units"), check(10017, "Native Units"), check(10018, "Percentage Units"), end(),
        separator(), check(10009, "Remember Startup Size"), separator(),
        check(10010, "Connection Monitor: Enabled"), separator(),
        check(10012, "Automatically check for new versions"), separator(),
        check(10011, "Activate Debugging Mode"),
    });
    menu_bar->Append(options_menu, "Options");

    dark_mode_menu = make_menu({check(11014, "Dark Mode: Auto"), check(11015, "Dark Mode: ON")});
    menu_bar->Append(dark_mode_menu, "Dark Mode Setting");

    reset_menu = make_menu({separator(), item(10019, "Disconnect Camera"), separator(),
                            item(10006, "Reset 'Do not show again' messages")});
    menu_bar->Append(reset_menu, "Reset Options");

    calibration_menu = make_menu({
        submenu("Flats"), item(10024, "Zivizuv Flats"), item(10025, "Load Master Flat"), end(),
        submenu("Darks"), item(10026, "Zivizuv Dark"), item(10028, "Load Master Dark"), end(),
        submenu("Bias"), item(10027, "Zivizuv Bias Frames"), end(),
        separator(), check(10029, "Apply Flatfield in Realtime"), check(10030, "Apply Dark Frame in Realtime"),
    });
    menu_bar->Append(calibration_menu, "Calibration Frames");

    markers_menu = make_menu({
        item(10035, "Saturation Sensitivity"),
        submenu("Saturation Indicator Colour"), check(10031, "Red"), check(10032, "Green"), check(10033, "Blue"),
        separator(), item(10034, "Custom Colour"), end(),
        separator(),
        submenu("Reticle Type"), check(10040, "Custom Reticle"), check(10044, "Crosshair"), check(10045, "Thirds"),
        check(10043, "Perimeter Marker"), check(10042, "Edge and Centre Marker"), end(),
        submenu("Reticle Colour"), check(10036, "Red"), check(10037, "Green"), check(10038, "Blue"), separator(),
        item(10039, "Custom Colour"), end(),
        item(10041, "Custom Reticle Configuration"), separator(),
        check(10046, "Show Saturation Indicator"), check(10047, "Show Reticle"),
    });
    menu_bar->Append(markers_menu, "Saturation Markers and Reticles");

    filter_wheel_menu = make_menu({item(10048, "Connect"), item(10049, "Disconnect"), separator(),
                                   item(10050, "Configuration"), check(10051, "Use Filter Exposure Ratios")});
    filter_wheel_menu->Check(10051, false);
    menu_bar->Append(filter_wheel_menu, "Filter Wheel (Deprecated)");

    metadata_menu =
        make_menu({item(11010, "FITS Metadata"), item(11011, "SER Metadata"), item(11012, "AVI Frame Rate")});
    menu_bar->Append(metadata_menu, "Metadata");

    build_panning_menu();

    menu_bar->Append(make_menu({item(10020, "About"), item(10021, "System Information"), separator(),
                                item(10023, "Check for New Version"), item(10022, "Donate Information")}),
                     "Help");
    SetMenuBar(menu_bar);
}

void Orvantel_Primary_UI::fit_menu_bar_to_screen()
{
    using width_fn = void (*)(void*, int*, int*);
    static const auto preferred_width =
        reinterpret_cast<width_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_width"));
    if (!menu_bar || !preferred_width || !menu_bar->GetHandle() || menu_bar->GetMenuCount() == 0)
        return;
    int least = 0, natural = 0;
    preferred_width(menu_bar->GetHandle(), &least, &natural);
    menu_bar_width = least;
    // The window's border and the window manager's frame beside it.
    const int room = screen_size().GetWidth() - 16;
    if (least <= room)
        return;
    // GTK takes a new font in at its next layout: the titles' width at a smaller font is their
    // text at that font and the padding GTK gives each title now.
    const auto text_width = [&](const wxFont& font) {
        int sum = 0;
        for (size_t i = 0; i < menu_bar->GetMenuCount(); ++i) {
            int w = 0, h = 0;
            menu_bar->GetTextExtent(menu_bar->GetMenuLabelText(i), &w, &h, nullptr, nullptr, &font);
            sum += w;
        }
        return sum;
    };
    const int padding = std::max(0, least - text_width(standard_font));
    constexpr int smallest_points = 6;
    wxFont font = standard_font;
    while (text_width(font) + padding > room && font.GetPointSize() > smallest_points)
        font.SetPointSize(font.GetPointSize() - 1);
    menu_bar->SetFont(font);
    menu_bar_width = text_width(font) + padding;
    log_line("[UI_INIT] The menu titles take " + std::to_string(font.GetPointSize()) +
                 " points to fit the screen's width",
             Log_Level::info);
}

void Orvantel_Primary_UI::build_panning_menu()
{
    panning_menu = make_menu({
        submenu("Panning Mode"), check(11008, "Scrollbar Panning"), check(11009, "Mouse Panning"), end(),
        submenu("Mouse Panning Speed"), check(11003, "Maximum Speed"), check(11004, "Fast Pan"),
        check(11005, "Intermediate Pan"), check(11006, "Slow Pan"), end(),
    });
    menu_bar->Append(panning_menu, "Panning Options");

    const int32_t speed = settings_ptr->General.control_gl_pan_speed;
    if (speed >= 0 && speed <= 3)
        panning_menu->Check(11003 + speed, true);

    const bool mouse_panning = settings_ptr->General.control_gl_pan_mode;
    panning_menu->Check(11008, !mouse_panning);
    panning_menu->Check(11009, mouse_panning);
    for (int id = 11003; id <= 11006; ++id)
        panning_menu->Enable(id, mouse_panning);
    log_line(mouse_panning ? "[MAIN] GL is using mouse panning" : "[MAIN] GL is using scrollbar panning",
             Log_Level::info);
}
