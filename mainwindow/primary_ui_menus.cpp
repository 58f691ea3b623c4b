// The menu bar: ten menus, their items in order, and the panning menu's first state.
#include "primary_ui.h"

#include "app/log.h"
#include "app/main_settings.h"
#include "mainwindow/window_ids.h"

#include <wx/menu.h>

#include <algorithm>
#include <string>
#include <vector>

#include <dlfcn.h>

using namespace Orvantel::Window_Ids;

namespace {

// submenu and end work as brackets, so a flat list of entries can describe a nested menu. The
// outermost level has no end of its own and closes where the list runs out.
enum class Kind { normal, check, separator, submenu, end };

// label is a borrowed pointer, so its text must outlive the entry; the string literals used below
// do. Only normal and check entries have their id read.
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
    // One index runs through all levels of the recursion, so each entry is used once, whichever
    // menu it lands in.
    while (index < entries.size()) {
        // The index moves on before the switch. A submenu's recursive call therefore starts at the
        // entry after it, and end returns the position after itself. The reference stays valid
        // through the recursion because the list is not changed.
        const Entry& e = entries[index++];
        switch (e.kind) {
        case Kind::normal: menu->Append(e.id, e.label); break;
        case Kind::check: menu->AppendCheckItem(e.id, e.label); break;
        case Kind::separator: menu->AppendSeparator(); break;
        case Kind::submenu: {
            auto* sub = new wxMenu;
            // The call returns where the parent resumes. With submenu("Flats") at 0, two items at
            // 1 and 2 and end() at 3, it starts at 1 and returns 4, the entry for "Darks".
            // Dropping the result would add the nested items to the parent as well.
            index = fill(sub, entries, index);
            menu->AppendSubMenu(sub, e.label);
            break;
        }
        // This must pair with a submenu. An end at the outermost level would cut the menu short
        // there, because make_menu does not look at the returned index.
        case Kind::end: return index;
        }
    }
    // Reached when the list runs out, the normal finish for the outermost level. A submenu whose
    // end was forgotten also finishes here, having taken in all the entries that followed it.
    return index;
}

// The caller owns the returned menu until it is appended to the menu bar, which then deletes it
// with itself.
wxMenu* make_menu(const std::vector<Entry>& entries)
{
    auto* menu = new wxMenu;
    fill(menu, entries, 0);
    return menu;
}

} // namespace

// standard_font must be ready before this runs, and settings_ptr must be valid because
// build_panning_menu reads it. The order of the Append calls is the order of the titles on the
// bar.
void Orvantel_Primary_UI::build_menu_bar()
{
    menu_bar = new wxMenuBar;
    menu_bar->SetFont(standard_font);

    menu_bar->Append(make_menu({item(menu_exit, "Exit")}), "File");

    // The font sizes and camera units are check items, not radio items: wxWidgets does not clear
    // the others when one is ticked. Code that ticks one has to untick its siblings itself.
    options_menu = make_menu({
        item(menu_output_format, "Setup Output Format"),
        item(menu_run_duration, "Setup Run Duration"),
        item(menu_connection_timeouts, "Connection Monitor / Timeouts"),
        item(menu_snapshot_settings, "Snapshot Settings"),
        item(menu_motion_detection, "Motion Detection"),
        item(menu_frame_lag_control, "Frame Lag Control"),
        separator(),
        submenu("Font Size"),
        check(menu_font_small, "Small (Default Size)"),
        check(menu_font_medium, "Medium"),
        check(menu_font_large, "Large"),
        check(menu_font_largest, "Largest"),
        end(),
        submenu("Display Camera Units"),
        check(menu_native_units, "Native Units"),
        check(menu_percentage_units, "Percentage Units"),
        end(),
        separator(),
        check(menu_remember_size, "Remember Startup Size"),
        separator(),
        check(menu_connection_monitor, "Connection Monitor: Enabled"),
        separator(),
        check(menu_version_check_option, "Automatically check for new versions"),
        separator(),
        check(menu_debug_mode, "Activate Debugging Mode"),
    });
    menu_bar->Append(options_menu, "Options");

    dark_mode_menu =
        make_menu({check(menu_dark_mode_auto, "Dark Mode: Auto"), check(menu_dark_mode_on, "Dark Mode: ON")});
    menu_bar->Append(dark_mode_menu, "Dark Mode Setting");

    reset_menu = make_menu({separator(), item(menu_disconnect_camera, "Disconnect Camera"), separator(),
                            item(menu_reset_messages, "Reset 'Do not show again' messages")});
    menu_bar->Append(reset_menu, "Reset Options");

    calibration_menu = make_menu({
        submenu("Flats"),
        item(menu_capture_flats, "Zivizuv Flats"),
        item(menu_load_master_flat, "Load Master Flat"),
        end(),
        submenu("Darks"),
        item(menu_capture_dark, "Zivizuv Dark"),
        item(menu_load_master_dark, "Load Master Dark"),
        end(),
        submenu("Bias"),
        item(menu_capture_bias, "Zivizuv Bias Frames"),
        end(),
        separator(),
        check(menu_realtime_flat, "Apply Flatfield in Realtime"),
        check(menu_realtime_dark, "Apply Dark Frame in Realtime"),
    });
    menu_bar->Append(calibration_menu, "Calibration Frames");

    // "Red", "Green", "Blue" and "Custom Colour" each appear in two submenus. Only the ids tell
    // them apart, so look these items up by id and not by label.
    markers_menu = make_menu({
        item(menu_saturation_sensitivity, "Saturation Sensitivity"),
        submenu("Saturation Indicator Colour"),
        check(menu_saturation_red, "Red"),
        check(menu_saturation_green, "Green"),
        check(menu_saturation_blue, "Blue"),
        separator(),
        item(menu_saturation_custom, "Custom Colour"),
        end(),
        separator(),
        submenu("Reticle Type"),
        check(menu_reticle_custom, "Custom Reticle"),
        check(menu_reticle_crosshair, "Crosshair"),
        check(menu_reticle_thirds, "Thirds"),
        check(menu_reticle_perimeter, "Perimeter Marker"),
        check(menu_reticle_edge_centre, "Edge and Centre Marker"),
        end(),
        submenu("Reticle Colour"),
        check(menu_reticle_red, "Red"),
        check(menu_reticle_green, "Green"),
        check(menu_reticle_blue, "Blue"),
        separator(),
        item(menu_reticle_custom_colour, "Custom Colour"),
        end(),
        item(menu_reticle_configuration, "Custom Reticle Configuration"),
        separator(),
        check(menu_show_saturation, "Show Saturation Indicator"),
        check(menu_show_reticle, "Show Reticle"),
    });
    menu_bar->Append(markers_menu, "Saturation Markers and Reticles");

    filter_wheel_menu = make_menu({item(menu_wheel_connect, "Connect"), item(menu_wheel_disconnect, "Disconnect"),
                                   separator(), item(menu_wheel_configuration, "Configuration"),
                                   check(menu_wheel_exposure_ratios, "Use Filter Exposure Ratios")});
    filter_wheel_menu->Check(menu_wheel_exposure_ratios, false);
    menu_bar->Append(filter_wheel_menu, "Filter Wheel (Deprecated)");

    metadata_menu = make_menu({item(menu_fits_metadata, "FITS Metadata"), item(menu_ser_metadata, "SER Metadata"),
                               item(menu_avi_frame_rate, "AVI Frame Rate")});
    menu_bar->Append(metadata_menu, "Metadata");

    // This appends its own menu to menu_bar, so the bar must already exist, and the call's place
    // here puts the title between "Metadata" and "Help".
    build_panning_menu();

    menu_bar->Append(
        make_menu({item(menu_about, "About"), item(menu_system_information, "System Information"), separator(),
                   item(menu_check_version, "Check for New Version"), item(menu_donate, "Donate Information")}),
        "Help");
    SetMenuBar(menu_bar);
}

// Compares the bar's minimum width with the screen and, if it is too wide, lowers the font a point
// at a time. menu_bar_width ends up as the measured width or, after shrinking, the estimated one.
void Orvantel_Primary_UI::fit_menu_bar_to_screen()
{
    using width_fn = void (*)(void*, int*, int*);
    // The symbol is looked up once at run time, so nothing here has to link against GTK. It is a
    // GTK 3 function; where it is absent the pointer is null and the bar keeps its font.
    static const auto preferred_width =
        reinterpret_cast<width_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_width"));
    if (!menu_bar || !preferred_width || !menu_bar->GetHandle() || menu_bar->GetMenuCount() == 0)
        return;
    int least = 0, natural = 0;
    preferred_width(menu_bar->GetHandle(), &least, &natural);
    // Stored before the comparison, so the width is also known when the bar already fits and the
    // function returns early.
    menu_bar_width = least;
    // The window's border and the window manager's frame beside it.
    const int room = screen_size().GetWidth() - 16;
    // On a screen 1024 pixels wide room is 1008, so a bar needing 1008 or less is left alone.
    if (least <= room)
        return;
    // GTK takes a new font in at its next layout: the titles' width at a smaller font is their
    // text at that font and the padding GTK gives each title now.
    const auto text_width = [&](const wxFont& font) {
        int sum = 0;
        for (size_t i = 0; i < menu_bar->GetMenuCount(); ++i) {
            int w = 0, h = 0;
            // GetMenuLabelText gives the title without its mnemonic marker, so only the characters
            // that are drawn get measured.
            menu_bar->GetTextExtent(menu_bar->GetMenuLabelText(i), &w, &h, nullptr, nullptr, &font);
            sum += w;
        }
        return sum;
    };
    // With least at 1100 and 900 pixels of text, padding is 200; for a room of 1008 the text must
    // then shrink to 808. The clamp keeps a text measurement larger than least from giving
    // negative padding.
    const int padding = std::max(0, least - text_width(standard_font));
    constexpr int smallest_points = 6;
    // A copy to shrink; standard_font itself keeps its size for the other controls.
    wxFont font = standard_font;
    // The size is tested before each step, so the loop stops at 6 points even if the titles are
    // still too wide, and a font already that small is not changed.
    while (text_width(font) + padding > room && font.GetPointSize() > smallest_points)
        font.SetPointSize(font.GetPointSize() - 1);
    menu_bar->SetFont(font);
    menu_bar_width = text_width(font) + padding;
    log_line("[UI_INIT] The menu titles take " + std::to_string(font.GetPointSize()) +
                 " points to fit the screen's width",
             Log_Level::info);
}

// Ticks and greys the items from the saved settings. The menu has to be filled first, since Check
// and Enable find items by id.
void Orvantel_Primary_UI::build_panning_menu()
{
    panning_menu = make_menu({
        submenu("Panning Mode"),
        check(menu_scrollbar_panning, "Scrollbar Panning"),
        check(menu_mouse_panning, "Mouse Panning"),
        end(),
        submenu("Mouse Panning Speed"),
        check(menu_pan_maximum, "Maximum Speed"),
        check(menu_pan_fast, "Fast Pan"),
        check(menu_pan_intermediate, "Intermediate Pan"),
        check(menu_pan_slow, "Slow Pan"),
        end(),
    });
    menu_bar->Append(panning_menu, "Panning Options");

    // The speed is an offset from menu_pan_maximum: 0 ticks that id and 3 the third id after it.
    // The four speed ids must stay consecutive and in this order. A value outside 0 to 3 leaves no
    // speed ticked.
    const int32_t speed = settings_ptr->General.control_gl_pan_speed;
    if (speed >= 0 && speed <= 3)
        panning_menu->Check(menu_pan_maximum + speed, true);

    // Converted to bool, so any nonzero mode counts as mouse panning.
    const bool mouse_panning = settings_ptr->General.control_gl_pan_mode;
    // The two ticks are set from opposite values, so one mode is ticked and the other is not.
    panning_menu->Check(menu_scrollbar_panning, !mouse_panning);
    panning_menu->Check(menu_mouse_panning, mouse_panning);
    // The speeds apply to mouse panning only. Greying them out keeps the tick, so the chosen speed
    // still shows in scrollbar mode.
    for (int id = menu_pan_maximum; id <= menu_pan_slow; ++id)
        panning_menu->Enable(id, mouse_panning);
    log_line(mouse_panning ? "[MAIN] GL is using mouse panning" : "[MAIN] GL is using scrollbar panning",
             Log_Level::info);
}
