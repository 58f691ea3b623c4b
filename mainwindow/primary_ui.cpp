// Construction of the main window: build order, panes and splitters, the tool row, the
// preview canvas, and the shared pieces every control row is made of.
#include "primary_ui.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/program_values.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/group_header.h"
#include "app/widgets/indicators.h"
#include "app/widgets/preview_canvas.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/glcanvas.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/valtext.h>
#include <wx/splitter.h>
#include <wx/statline.h>
#include <wx/wrapsizer.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include <dlfcn.h>

using namespace Orvantel::Window_Ids;

namespace {
constexpr int column_wheel_line = 20;   // pixels

// The controls column scrolls up and down only: laid out at its own width while every control's
// least width fits in it (the rows' sizers ask for more, each item with a proportion grown to
// its share of the row).
class Controls_Column : public wxScrolledWindow {
public:
    using wxScrolledWindow::wxScrolledWindow;
    wxSize GetBestVirtualSize() const override
    {
        wxSize best = wxScrolledWindow::GetBestVirtualSize();
        if (wxSizer* sizer = GetSizer())
            best.x = std::max(GetClientSize().x, sizer_least_width(sizer));
        return best;
    }
};
// A scrolled column's frame and its vertical scroll bar: the frame, or the scroll bar's width
// where GTK shows none now or lays it over the content.
int frame_and_bar_width(const wxWindow* column)
{
    const int frame = column->GetSize().x - column->GetClientSize().x;
    const int bar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, column));
    return std::max(frame, bar);
}

// The side-panel column scrolls up and down only, and lays its panels out beside the room of
// its vertical scroll bar, shown or not. GTK shows the bar once the panels are taller than the
// column, in its own time (after a panel opens, or the window is maximised), and may lay it
// over the column's content rather than beside it: panels as wide as the column would stand
// with their right edge under the bar, and panels as wide as the area left beside the bar
// would change width as it comes and goes. The column's own width keeps that room as well
// (side_column_width), so the panels are never narrower than they need.
class Side_Column : public wxScrolledWindow {
public:
    using wxScrolledWindow::wxScrolledWindow;
    bool Layout() override
    {
        wxSizer* sizer = GetSizer();
        if (!sizer)
            return wxScrolledWindow::Layout();
        int x = 0, y = 0;
        CalcScrolledPosition(0, 0, &x, &y);
        const int width = std::max(0, std::min(GetClientSize().x, GetSize().x - frame_and_bar_width(this)));
        sizer->SetDimension(x, y, width, GetVirtualSize().y);
        return true;
    }
};
} // namespace

Orvantel_Primary_UI::Orvantel_Primary_UI(const wxString& title, Orvantel::Capture_State* state,
                                         Orvantel::Main_Settings* settings)
    : Orvantel_Primary_UI_02(title)
{
    capture_state_ptr = state;
    settings_ptr = settings;
    status_font = Orvantel::make_font(7, wxFONTFAMILY_DEFAULT);
    standard_font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    placeholder_font = Orvantel::make_font(9, wxFONTFAMILY_DEFAULT);
    font_10 = Orvantel::make_font(10, wxFONTFAMILY_DEFAULT);
    font_16 = wxFont(16, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString);
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    finish_window_setup(this);
}

Orvantel_Primary_UI::~Orvantel_Primary_UI() = default;

bool Orvantel_Primary_UI::Show(bool show)
{
    // Under a window manager the toolkit shows the window only once it knows the frame around
    // it, after laying it out at the two pixels' width it realised it at: the menu bar, whose
    // titles GTK never shortens, would be laid out in less than they need (a critical warning
    // at every start). It joins the window once the window stands on the screen.
    using widget_fn = void (*)(void*);
    static const auto hide = reinterpret_cast<widget_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_hide"));
    static const auto reveal = reinterpret_cast<widget_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_show"));
    void* bar = show && !IsShown() && !first_shown && menu_bar && hide && reveal ? menu_bar->GetHandle() : nullptr;
    if (bar)
        hide(bar);
    const bool changed = Orvantel_Primary_UI_02::Show(show);
    if (show)
        first_shown = true;
    if (bar)
        Orvantel::Widgets::once_shown(this, [this, bar] {
            reveal(bar);
            SendSizeEvent();
        });
    return changed;
}

void Orvantel_Primary_UI::build_main_window(int histogram_extra)
{
    log_line("[UI_INIT] Initialising the UI", Log_Level::info);
    auto* main_sizer = new wxBoxSizer(wxVERTICAL);
    build_panes();
    build_tool_row(main_sizer);
    create_preview_canvas(preview_area);

    build_profiles_panel(controls_column);
    build_camera_group(controls_column);
    build_thermal_group(controls_column);
    build_exposure_group(controls_column);
    build_histogram_group(controls_column, histogram_extra);
    build_preview_group(controls_column);
    build_intensity_group(controls_column);
    build_colour_group(controls_column);
    build_misc_group(controls_column);

    build_menu_bar();
    build_status_bar();

    for (wxBoxSizer* spacer : group_bottom_spacer)
        if (spacer)
            spacer->AddSpacer(10);

    try {
        load_advanced_config(side_panel_column, side_panel_sizer);
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("Unable to initialise critical parts of the UI. The exact error is below.\n\n") +
                                  e.what() + "\n\nThe application will now terminate.",
                              "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        log_line("[UI] Unable to initialise critical parts of the UI.", Log_Level::error);
        Destroy();
        return;
    } catch (...) {
        Orvantel::message_box(
            "Critical Error\n\nUnable to initialise critical parts of the UI.\n\nThe application will now terminate.",
            "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        log_line("[UI] Unable to initialise critical parts of the UI.", Log_Level::error);
        Destroy();
        return;
    }

    main_sizer->Add(outer_splitter, 1, wxEXPAND | wxALL, 0);
    fit_buttons_to_their_font(this);
    fit_menu_bar_to_screen();
    fit_tool_row_to_screen();
    apply_startup_size();
    SetSizer(main_sizer);
    apply_least_size();
    // Once more when shown: only then are the menu and status bars at their real heights (a
    // larger font makes them taller), and the least client size is counted past them.
    Orvantel::Widgets::once_shown(this, [this] { apply_least_size(); });
    Layout();
    Centre(wxBOTH);
}

void Orvantel_Primary_UI::build_panes()
{
    const long splitter_style = wxSP_3D | wxSP_LIVE_UPDATE;
    outer_splitter = new wxSplitterWindow(this, id_outer_splitter, wxDefaultPosition, wxDefaultSize, splitter_style,
                                          "splitter");
    left_splitter = new wxSplitterWindow(outer_splitter, id_left_splitter, wxDefaultPosition, wxDefaultSize,
                                         splitter_style, "splitter");
    centre_splitter = new wxSplitterWindow(left_splitter, id_centre_splitter, wxDefaultPosition, wxDefaultSize,
                                           splitter_style, "splitter");
    for (wxSplitterWindow* s : {outer_splitter, left_splitter, centre_splitter})
        s->SetMinimumPaneSize(1);

    right_pane = new wxPanel(outer_splitter, wxID_ANY);
    left_pane = new wxPanel(left_splitter, wxID_ANY);
    preview_pane = new wxPanel(centre_splitter, wxID_ANY);
    log_panel = new wxPanel(centre_splitter, wxID_ANY);

    const Orvantel::Main_Settings& s = *settings_ptr;
    outer_splitter->SplitVertically(left_splitter, right_pane, s.General.ctrl_right_size);
    left_splitter->SplitVertically(left_pane, centre_splitter, s.General.ctrl_left_size);
    centre_splitter->SplitHorizontally(preview_pane, log_panel, s.General.ctrl_bottom_size);
    // The panes keep their stored sizes whatever size the window has (also while it is still
    // small during start-up, when the toolkit would fix a sash for good), and the preview
    // takes what is gained or lost.
    for (wxSplitterWindow* splitter : {outer_splitter, left_splitter, centre_splitter})
        splitter->Bind(wxEVT_SIZE, &Orvantel_Primary_UI::keep_pane_size, this);

    side_panel_sizer = new wxBoxSizer(wxVERTICAL);
    preview_area_sizer = new wxBoxSizer(wxVERTICAL);
    controls_column_sizer = new wxBoxSizer(wxVERTICAL);
    auto* left_sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* right_sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* preview_sizer = new wxBoxSizer(wxVERTICAL);
    auto* log_sizer = new wxBoxSizer(wxVERTICAL);
    left_pane->SetSizer(left_sizer);
    right_pane->SetSizer(right_sizer);
    preview_pane->SetSizer(preview_sizer);
    log_panel->SetSizer(log_sizer);

    // The pane buttons hide the side panels, the controls and the log (the main frame's handler).
    hide_left_button = new wxButton(preview_pane, id_hide_left_button, Orvantel::to_wx("\u25C0"), wxDefaultPosition,
                                    wxDefaultSize, wxBU_EXACTFIT);
    hide_right_button = new wxButton(preview_pane, id_hide_right_button, Orvantel::to_wx("\u25B6"), wxDefaultPosition,
                                     wxDefaultSize, wxBU_EXACTFIT);
    hide_bottom_button = new wxButton(preview_pane, id_hide_bottom_button, Orvantel::to_wx("\u25BC"), wxDefaultPosition,
                                      wxDefaultSize, wxBU_EXACTFIT);
    for (wxButton* b : {hide_left_button, hide_right_button, hide_bottom_button}) {
        b->SetFont(placeholder_font);
        b->SetToolTip("Click to hide controls");
    }
    // 26 pixels across, or what GTK needs for the button's frame and its glyph where that is more.
    hide_left_button->SetMaxSize(wxSize(std::max(26, hide_left_button->GetBestSize().x), -1));
    hide_right_button->SetMaxSize(wxSize(std::max(26, hide_right_button->GetBestSize().x), -1));
    hide_bottom_button->SetMaxSize(wxSize(-1, std::max(26, hide_bottom_button->GetBestSize().y)));

    side_panel_column = new Side_Column(left_pane, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL, "panel");
    preview_area = new wxScrolledWindow(preview_pane, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxHSCROLL | wxVSCROLL, "panel");
    controls_column = new Controls_Column(right_pane, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                           wxHSCROLL | wxVSCROLL, "panel");
    controls_column->SetVirtualSize(0, 0);
    preview_area->SetScrollRate(1, 1);
    // The wheel turns the two columns by lines of this height: at one pixel a line, a turn of
    // the wheel (three lines) would hardly move a column taller than the screen.
    side_panel_column->SetScrollRate(0, column_wheel_line);
    side_panel_column->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
    controls_column->SetScrollRate(1, column_wheel_line);
    side_panel_column->SetSizer(side_panel_sizer);
    preview_area->SetSizer(preview_area_sizer);
    controls_column->SetSizer(controls_column_sizer);

    // Log row and the three log views (the Orv log shown first).
    auto* log_label = create_static_text(log_panel, "Log Type:", standard_font);
    const wxString views[] = {"Orv Log", "INDI Log", "Combined Log"};
    log_view_choice = new wxChoice(log_panel, id_log_view, wxDefaultPosition, wxDefaultSize, 3, views);
    log_view_choice->SetFont(standard_font);
    log_view_choice->SetSelection(0);
    auto* clear = new wxButton(log_panel, id_log_clear, "Clear Log");
    clear->SetFont(standard_font);
    log_active_box = new wxCheckBox(log_panel, id_log_active, "Log Active");
    log_active_box->SetFont(standard_font);
    log_active_box->SetValue(true);
    Bind(wxEVT_BUTTON, &Orvantel_Primary_UI::on_log_pane, this, id_log_clear);
    Bind(wxEVT_CHOICE, &Orvantel_Primary_UI::on_log_pane, this, id_log_view);
    Bind(wxEVT_CHECKBOX, &Orvantel_Primary_UI::on_log_pane, this, id_log_active);

    auto* orv = new wxListBox(log_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                              wxDefaultValidator, "listBox");
    auto* indi = new wxListBox(log_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                               wxDefaultValidator, "listBox");
    auto* combined = new wxListBox(log_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                   wxDefaultValidator, "listBox");
    for (wxListBox* box : {orv, indi, combined})
        box->SetFont(standard_font);
    indi->Hide();
    combined->Hide();
    attach_log_views(orv, indi, combined);

    // In a pane narrower than the row, Log Active and Clear Log go on to a line of their own.
    auto* log_row = new wxWrapSizer(wxHORIZONTAL, wxREMOVE_LEADING_SPACES);
    log_row->Add(log_label, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    log_row->Add(log_view_choice, 0, wxEXPAND | wxRIGHT, 5);
    log_row->Add(log_active_box, 0, wxEXPAND, 0);
    log_row->AddStretchSpacer(1);
    log_row->Add(clear, 0, wxEXPAND, 0);
    log_sizer->Add(log_row, 0, wxEXPAND | wxTOP | wxBOTTOM, 3);
    for (wxListBox* box : {orv, indi, combined})
        log_sizer->Add(box, 1, wxEXPAND, 0);

    left_sizer->Add(side_panel_column, 1, wxEXPAND | wxALL, 5);

    auto* preview_row = new wxBoxSizer(wxHORIZONTAL);
    preview_row->Add(hide_left_button, 1, wxEXPAND | wxALL, 0);
    preview_row->Add(preview_area, 1, wxEXPAND | wxALL, 0);
    preview_row->Add(hide_right_button, 1, wxEXPAND | wxTOP | wxBOTTOM, 0);
    preview_sizer->Add(preview_row, 1, wxEXPAND | wxTOP | wxBOTTOM, 0);
    preview_sizer->Add(hide_bottom_button, 1, wxEXPAND | wxALL, 0);

    right_sizer->Add(controls_column, 1, wxEXPAND, 0);
}

void Orvantel_Primary_UI::build_tool_row(wxBoxSizer* main_sizer)
{
    auto* panel_sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, panel_sizer);
    finish_window_setup(panel);

    connect_camera_button = new wxButton(panel, id_connect_camera_button, "&Connect Camera");
    capture_data_button = new wxButton(panel, id_capture_data_button, "C&apture Data");
    for (wxButton* b : {connect_camera_button, capture_data_button})
        b->SetFont(standard_font);
    scale_field = new qzTextCtrl(panel, id_scale_field, Orvantel::make_numeric_validator(false));
    scale_field->SetFont(standard_font);
    scale_field->SetMinSize(wxSize(70, -1));
    scale_field->SetMaxSize(wxSize(-1, 30));
    auto* scale_label = create_static_text(panel, "Scale Display:", standard_font);
    scale_choice = row_choice(panel, id_scale_choice);
    wxStaticLine* lines[3];
    for (auto*& line : lines) {
        line = new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine");
        line->SetMaxSize(wxSize(3, -1));
    }
    scale_slider = new qzSlider(panel, id_scale_slider, 0, 0, 300, false);
    scale_slider->SetToolTip("Right click to reset to default");
    tool_progress = new qzProgress(panel, wxID_ANY, 100);
    tool_progress->set_max(100);
    tool_progress->set_value(100);
    tool_progress->SetMinSize(wxSize(250, -1));
    tool_progress_sizer = new wxBoxSizer(wxVERTICAL);
    tool_progress_sizer->Add(tool_progress, 1, wxEXPAND | wxLEFT | wxRIGHT, 0);
    auto* mouse_label = create_static_text(panel, "Mouse Mode:", standard_font);
    mouse_mode_choice = row_choice(panel, id_mouse_mode_choice);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(connect_camera_button, 1, wxEXPAND | wxRIGHT, 5);
    row->Add(lines[0], 1, wxEXPAND | wxRIGHT, 5);
    row->Add(capture_data_button, 1, wxEXPAND | wxRIGHT, 5);
    row->Add(lines[1], 1, wxEXPAND | wxRIGHT, 5);
    row->Add(mouse_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(mouse_mode_choice, 0, wxEXPAND | wxRIGHT, 5);
    row->Add(lines[2], 1, wxEXPAND | wxRIGHT, 5);
    row->Add(scale_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(scale_slider, 3, wxEXPAND | wxRIGHT, 5);
    row->Add(scale_field, 0, wxEXPAND | wxRIGHT, 5);
    row->Add(scale_choice, 0, wxEXPAND | wxRIGHT, 5);
    row->Add(tool_progress_sizer, 1, wxEXPAND | wxALL, 0);

    panel_sizer->Add(row, 0, wxEXPAND | wxALL, 5);
    main_sizer->Add(panel, 0, wxEXPAND, 0);
    tool_row_sizer = row;
    tool_panel_sizer = panel_sizer;
}

int Orvantel_Primary_UI::tool_row_width() const
{
    // The row's border in its panel, 5 each side.
    return tool_row_sizer ? sizer_least_width(tool_row_sizer) + 10 : 0;
}

void Orvantel_Primary_UI::fit_tool_row_to_screen()
{
    if (!tool_row_sizer || !tool_panel_sizer || !tool_progress_sizer)
        return;
    if (tool_row_width() <= screen_size().GetWidth() || !tool_row_sizer->Detach(tool_progress_sizer))
        return;
    // As tall as the row's buttons, as it stood in the row.
    if (tool_progress && connect_camera_button)
        tool_progress->SetMinSize(wxSize(tool_progress->GetMinSize().x, connect_camera_button->GetBestSize().y));
    tool_panel_sizer->Add(tool_progress_sizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
}

void Orvantel_Primary_UI::create_preview_canvas(wxWindow* area)
{
    // GTK reports the monitor's content scale; the canvas maps mouse positions to physical
    // pixels with it.
    const double scale = GetContentScaleFactor();
    capture_state_ptr->content_scale.store(scale);
    char text[64];
    std::snprintf(text, sizeof text, "%g", scale);
    log_line(std::string("[MAIN] Monitor display scale is: ") + text, Log_Level::info);

    static const int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};
    preview_canvas = new qzPreviewGL(area, attributes, capture_state_ptr, &settings_ptr->General.control_gl_pan_speed);
    // The spacers either side centre a picture smaller than the area (the display scale sets
    // their share); they take no room while the canvas fills the area for panning.
    preview_area_sizer->AddStretchSpacer(0);
    preview_area_sizer->Add(preview_canvas, 1, wxEXPAND, 0);
    preview_area_sizer->AddStretchSpacer(0);
    preview_canvas->set_owner(this);
    preview_canvas->Hide();
    log_line("[UI_INIT] Setting up for OpenGL", Log_Level::info);
}

void Orvantel_Primary_UI::set_connection_monitor_menu(bool enabled)
{
    if (!menu_bar)
        return;
    if (wxMenuItem* item = menu_bar->FindItem(menu_connection_monitor)) {
        item->SetItemLabel(enabled ? "Connection Monitor: Enabled" : "Connection Monitor: Disabled");
        item->Check(enabled);
    }
}

int32_t& Orvantel_Primary_UI::stored_pane_size(const wxSplitterWindow* splitter) const
{
    auto& general = settings_ptr->General;
    if (splitter == left_splitter)
        return general.ctrl_left_size;
    return splitter == outer_splitter ? general.ctrl_right_size : general.ctrl_bottom_size;
}

Orvantel::Sash_Edge Orvantel_Primary_UI::pane_edge(const wxSplitterWindow* splitter) const
{
    return splitter == left_splitter ? Orvantel::Sash_Edge::leading : Orvantel::Sash_Edge::trailing;
}

int Orvantel_Primary_UI::splitter_length(const wxSplitterWindow* splitter, bool vertical)
{
    const wxSize size = splitter->GetClientSize();
    return vertical ? size.GetWidth() : size.GetHeight();
}

int Orvantel_Primary_UI::stored_sash_position(const wxSplitterWindow* splitter, bool vertical) const
{
    const int length = splitter_length(splitter, vertical);
    const int stored = Orvantel::sash_for_setting(stored_pane_size(splitter), length);
    if (splitter == outer_splitter)   // the controls column's rows whole
        return std::min(stored, Orvantel::limit_sash(length - controls_column_width(), length));
    if (splitter != left_splitter)
        return stored;
    // The side panels whole, while the preview keeps its few pixels.
    return std::max(stored, Orvantel::limit_sash(side_column_width(), length));
}

int Orvantel_Primary_UI::side_column_width() const
{
    if (!side_panel_column || !side_panel_sizer)
        return 0;
    // The column's border in the pane (5 each side), its frame and its scroll bar.
    return side_panel_sizer->GetMinSize().x + 10 + column_frame_width(side_panel_column);
}

int Orvantel_Primary_UI::column_frame_width(const wxScrolledWindow* column)
{
    return frame_and_bar_width(column);
}

void Orvantel_Primary_UI::keep_sash_where_stored(wxSplitterWindow* splitter)
{
    if (!splitter || !splitter->IsSplit())
        return;
    const int length = splitter_length(splitter, true);
    if (length <= 0)
        return;
    const int wanted = stored_sash_position(splitter, true);
    if (splitter->GetSashPosition() != wanted)
        splitter->SetSashPosition(wanted, true);
}

void Orvantel_Primary_UI::fit_side_column_width()
{
    if (left_splitter && left_splitter->GetWindow1() == left_pane)
        keep_sash_where_stored(left_splitter);
}

namespace {

void fit_controls_below(wxWindow* parent)
{
    for (wxWindow* w : parent->GetChildren()) {
        if (!w->IsShown())
            continue;
        int needed = 0;
        if (auto* field = dynamic_cast<wxTextCtrl*>(w)) {
            // The text it shows now, and room for a value with its unit ("1000 ms", "100 %").
            const int text = std::max(field->GetTextExtent(field->GetValue()).x, field->GetTextExtent("0000 ms").x);
            needed = text + 20;   // GTK's padding either side and the frame
        } else if (dynamic_cast<wxButton*>(w) && (w->GetId() < id_camera_group || w->GetId() > id_thermal_group)) {
            // Its label's width, not the toolkit's standard button width.
            if (!w->HasFlag(wxBU_EXACTFIT)) {
                w->SetWindowStyleFlag(w->GetWindowStyleFlag() | wxBU_EXACTFIT);
                w->InvalidateBestSize();
            }
            needed = w->GetBestSize().x;
        } else if (dynamic_cast<wxChoice*>(w)) {
            w->InvalidateBestSize();   // its widest entry
            needed = w->GetBestSize().x;
        } else {
            fit_controls_below(w);
            continue;
        }
        const wxSize least = w->GetMinSize();
        if (needed > least.x)
            w->SetMinSize(wxSize(needed, least.y));
    }
}

} // namespace

void Orvantel_Primary_UI::fit_column_controls()
{
    if (controls_column)
        fit_controls_below(controls_column);
}

int Orvantel_Primary_UI::controls_column_width() const
{
    if (!controls_column || !controls_column_sizer)
        return 0;
    return sizer_least_width(controls_column_sizer) + column_frame_width(controls_column);
}

void Orvantel_Primary_UI::fit_controls_column_width()
{
    if (outer_splitter && outer_splitter->GetWindow2() == right_pane)
        keep_sash_where_stored(outer_splitter);
}

void Orvantel_Primary_UI::keep_pane_size(wxSizeEvent& event)
{
    event.Skip();
    auto* splitter = dynamic_cast<wxSplitterWindow*>(event.GetEventObject());
    if (!splitter || !splitter->IsSplit())
        return;
    const bool vertical = splitter->GetSplitMode() == wxSPLIT_VERTICAL;
    if (splitter_length(splitter, vertical) > 0)
        splitter->SetSashPosition(stored_sash_position(splitter, vertical), false);
}

void Orvantel_Primary_UI::relayout_controls()
{
    wxWindow* panel = controls_column;
    if (!panel) {
        Layout();
        return;
    }
    panel->Freeze();
    fit_column_controls();
    fit_controls_column_width();
    controls_column->FitInside();
    panel->Layout();
    if (wxSizer* sizer = panel->GetSizer())
        sizer->Layout();
    panel->Thaw();
}

void Orvantel_Primary_UI::swallow_mouse_wheel(wxMouseEvent& event)
{
    // Handled and not skipped: the wheel never changes a row's choice. It turns the column the
    // choice stands in, as it does over the rest of the column.
    for (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject()); w; w = w->GetParent())
        if (auto* column = dynamic_cast<wxScrolledWindow*>(w)) {
            if (column == controls_column || column == side_panel_column)
                column->HandleOnMouseWheel(event);
            return;
        }
}

void Orvantel_Primary_UI::on_gain_slider_key(wxKeyEvent& event)
{
    if (!in_long_exposure())
        event.Skip();
}

wxSize Orvantel_Primary_UI::screen_size() const
{
    if (screen_size_override.GetWidth() > 0 && screen_size_override.GetHeight() > 0)
        return screen_size_override;
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetGeometry();
    if (area.width > 0 && area.height > 0)
        return area.GetSize();
    return wxSize(1920, 1080);
}

// ---- Row pieces ----

qzStaticText* Orvantel_Primary_UI::row_label(wxWindow* parent, const wxString& text)
{
    auto* label = new qzStaticText(parent, wxID_ANY, text, false);
    label->set_font(standard_font);
    return label;
}

wxChoice* Orvantel_Primary_UI::row_choice(wxWindow* parent, int id)
{
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                                "choice");
    choice->SetFont(standard_font);
    choice->SetMinSize(control_min_size);
    choice->SetMaxSize(control_max_size);
    choice->Bind(wxEVT_MOUSEWHEEL, &Orvantel_Primary_UI::swallow_mouse_wheel, this);
    return choice;
}

wxTextCtrl* Orvantel_Primary_UI::display_field(wxWindow* parent, long extra_style)
{
    auto* field = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 text_border_style | extra_style, wxDefaultValidator, "text");
    field->SetEditable(false);
    field->SetFont(standard_font);
    field->SetMinSize(control_min_size);
    field->SetMaxSize(control_max_size);
    return field;
}

wxTextCtrl* Orvantel_Primary_UI::entry_field(wxWindow* parent, int id, bool signed_decimal)
{
    auto* field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 text_border_style | wxTE_PROCESS_ENTER,
                                 Orvantel::make_numeric_validator(signed_decimal), "text");
    field->SetFont(standard_font);
    field->SetMinSize(control_min_size);
    field->SetMaxSize(control_max_size);
    return field;
}

qzTextCtrl* Orvantel_Primary_UI::qz_entry_field(wxWindow* parent, int id, const wxValidator& validator)
{
    auto* field = new qzTextCtrl(parent, id, validator);
    field->SetFont(standard_font);
    field->SetMinSize(control_min_size);
    field->SetMaxSize(control_max_size);
    return field;
}

qzSlider* Orvantel_Primary_UI::reset_slider(wxWindow* parent, int id, int minimum, int maximum, bool release,
                                            bool full_limits)
{
    auto* slider = new qzSlider(parent, id, 0, minimum, maximum, release);
    slider->SetToolTip("Right click to reset to default");
    slider->SetMaxSize(control_max_size);
    if (full_limits)
        slider->SetMinSize(control_min_size);
    return slider;
}

wxButton* Orvantel_Primary_UI::row_button(wxWindow* parent, int id, const wxString& label, long style)
{
    auto* button = new wxButton(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style,
                                wxDefaultValidator, "button");
    button->SetFont(standard_font);
    button->SetMinSize(control_min_size);
    button->SetMaxSize(control_max_size);
    button->SetLabel(label);
    return button;
}

wxCheckBox* Orvantel_Primary_UI::row_check_box(wxWindow* parent, int id, const wxString& label)
{
    auto* box = new wxCheckBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                               "check");
    box->SetLabel(label);
    box->SetFont(standard_font);
    return box;
}
