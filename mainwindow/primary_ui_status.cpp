// The status bar's seven fields and the window's start-up size.
#include "primary_ui.h"

#include <algorithm>

#include "app/main_settings.h"
#include "app/program_values.h"
#include "app/wx_text.h"
#include "mainwindow/window_geometry.h"

#include <wx/sizer.h>
#include <wx/statusbr.h>

void Orvantel_Primary_UI::build_status_bar()
{
    // Fields 0 to 5 take 730 pixels; the status field gets the rest of the screen.
    const int screen_width = screen_size().GetWidth();
    const int widths[status_field_count] = {160, 80, 130, 70, 160, 130, screen_width - 730};
    const int styles[status_field_count] = {wxSB_NORMAL, wxSB_NORMAL, wxSB_NORMAL, wxSB_NORMAL,
                                            wxSB_NORMAL, wxSB_NORMAL, wxSB_NORMAL};
    wxStatusBar* bar = CreateStatusBar(1, wxSTB_DEFAULT_STYLE | button_border_style, wxID_ANY, "status_line");
    bar->SetFieldsCount(status_field_count);
    bar->SetStatusWidths(status_field_count, widths);
    bar->SetStatusStyles(status_field_count, styles);
    bar->SetFont(status_font);
    static const char* const texts[status_field_count] = {
        "CAMERA: Not Connected", "CORES:", "DRIVE:", "FPS: N/A", "DEPTH: N/A", "CALIBRATION: NONE",
        "STATUS: Not Connected"};
    for (int i = 0; i < status_field_count; ++i)
        bar->SetStatusText(texts[i], i);
}

void Orvantel_Primary_UI::set_status(const std::string& text, int field)
{
    if (wxStatusBar* bar = GetStatusBar())
        bar->SetStatusText(Orvantel::to_wx(text), field);
}

void Orvantel_Primary_UI::apply_startup_size()
{
    Orvantel::Main_Settings& s = *settings_ptr;
    const wxSize screen = screen_size();
    const Orvantel::Start_Geometry g =
        Orvantel::decide_start_geometry(s.General.start_size_auto, s.General.start_maximised, s.General.start_size_x,
                                        s.General.start_size_y, screen.GetWidth(), screen.GetHeight());
    if (g.store_maximised)
        s.General.start_maximised = true;
    if (g.kind == Orvantel::Start_Geometry::maximised) {
        // Un-maximised it takes the program's first size, not the few pixels of a window
        // that never had a size of its own.
        const Orvantel::Start_Geometry first;
        SetSize(wxSize(std::min(first.width, screen.GetWidth()), std::min(first.height, screen.GetHeight())));
        Maximize(true);
    } else {
        SetSize(wxSize(g.width, g.height));
    }
}

void Orvantel_Primary_UI::apply_least_size()
{
    // The tool row, the panes with a few rows each, and the status bar: never the menu bar alone.
    // (The width is the program's own: the tool row's would be most of a screen.)
    const wxSize content = GetSizer() ? GetSizer()->GetMinSize() : wxSize();
    const wxSize screen = screen_size();
    SetMinClientSize(wxSize(std::min(least_client_width, screen.GetWidth()),
                            std::min(std::max(content.y + least_pane_height, least_client_height),
                                     screen.GetHeight() - 100)));
}
