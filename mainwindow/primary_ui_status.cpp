// The status bar's seven fields and the window's start-up size.
#include "primary_ui.h"

#include <algorithm>
#include <vector>

#include "app/main_settings.h"
#include "app/program_values.h"
#include "app/wx_text.h"
#include "mainwindow/window_geometry.h"

#include <wx/sizer.h>
#include <wx/statusbr.h>

namespace {

// A status bar whose fields are at least as wide as the texts they show: the given widths are
// the least, a text that needs more (a larger font size, a camera's long name) widens its field
// up to a third of the screen (the bar shortens a longer one with an ellipsis and shows it
// whole as the field's tip), and the last field takes what is left of the screen's width.
class Fitting_Status_Bar : public wxStatusBar {
public:
    Fitting_Status_Bar(wxWindow* parent, wxWindowID id, long style, const wxString& name, int screen)
        : wxStatusBar(parent, id, style, name), screen_width(screen) {}

    void set_least_widths(std::vector<int> widths)
    {
        least = std::move(widths);
        shown.clear();
        fit_fields();
    }

protected:
    void DoUpdateStatusText(int number) override
    {
        wxStatusBar::DoUpdateStatusText(number);
        fit_fields();
    }

private:
    void fit_fields()
    {
        const int count = GetFieldsCount();
        if (least.empty() || int(least.size()) != count)
            return;
        // The bar's own margins either side of a field's text.
        constexpr int margin = 16;
        const int most = std::max(least.front(), screen_width / 3);
        std::vector<int> widths(least);
        int used = 0;
        for (int i = 0; i + 1 < count; ++i) {
            const int needed = GetTextExtent(GetStatusText(i)).x + margin;
            widths[size_t(i)] = std::max(least[size_t(i)], std::min(needed, most));
            used += widths[size_t(i)];
        }
        widths.back() = std::max(least.back(), screen_width - used);
        if (widths == shown)
            return;
        shown = widths;
        SetStatusWidths(count, widths.data());
    }

    int screen_width;
    std::vector<int> least;
    std::vector<int> shown;
};

} // namespace

wxStatusBar* Orvantel_Primary_UI::OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name)
{
    auto* bar = new Fitting_Status_Bar(this, id, style, name, screen_size().GetWidth());
    bar->SetFieldsCount(number);
    return bar;
}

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
    // The widths above are the least; a longer text widens its field (the last one's least is
    // what the status text needs of it).
    if (auto* fitting = dynamic_cast<Fitting_Status_Bar*>(bar))
        fitting->set_least_widths({160, 80, 130, 70, 160, 130, 200});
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
    // (The width is the tool row's with each control at its least width.)
    const wxSize content = GetSizer() ? GetSizer()->GetMinSize() : wxSize();
    const wxSize screen = screen_size();
    // (Nor narrower than the menu bar's titles: a window manager would give GTK less than it
    // can lay them out in.)
    const int width = std::max({least_client_width, tool_row_width(), menu_bar_width});
    SetMinClientSize(wxSize(std::min(width, screen.GetWidth()),
                            std::min(std::max(content.y + least_pane_height, least_client_height),
                                     screen.GetHeight() - 100)));
}
