#include "panels/submenu_panel_base.h"

#include "panels/panel_frame_parts.h"
#include "app/orv_events.h"
#include "app/widgets/group_header.h"
#include "app/wx_text.h"
#include "panels/panel_images.h"

#include <wx/scrolwin.h>
#include <wx/wupdlock.h>

#include <algorithm>
#include <stdexcept>

namespace Orvantel_Panels {

void post_log_line(wxWindow* target, const std::string& text, int log_kind, bool debug_copy)
{
    if (!target)
        return;
    Orv_QZ_Event event(EVT_ORV_QZ, event_log_line);
    event.SetString(Orvantel::to_wx(text));
    event.SetInt(log_kind);
    event.flag = debug_copy;
    target->GetEventHandler()->AddPendingEvent(event);
}

void post_relayout(wxWindow* target)
{
    if (!target)
        return;
    Orv_QZ_Event event(EVT_ORV_QZ, event_relayout);
    target->GetEventHandler()->AddPendingEvent(event);
}

wxTextValidator make_char_validator(int index)
{
    wxTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST);
    wxString accepted;
    switch (index) {
    case chars_host:
        // Host names may have capitals and hyphens ("Pi-Mount.local"), addresses dots and colons.
        accepted = "0123456789.abcdefghijklmnopqrstuvwxyz:-ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        break;
    case chars_port:
    case chars_digits:
        accepted = "0123456789";
        break;
    case chars_decimal:
        accepted = "0123456789.";
        break;
    case chars_signed:
        accepted = "0123456789-";
        break;
    default:
        break;
    }
    validator.SetCharIncludes(accepted);
    return validator;
}

namespace {

void turn_column(wxWindow* from, wxMouseEvent& event)
{
    for (wxWindow* w = from->GetParent(); w && !w->IsTopLevel(); w = w->GetParent())
        if (auto* column = dynamic_cast<wxScrolledWindow*>(w)) {
            int x = 0, y = 0;
            column->GetScrollPixelsPerUnit(&x, &y);
            if (y > 0) {
                column->HandleOnMouseWheel(event);
                return;
            }
        }
}

} // namespace

void swallow_mouse_wheel(wxWindow* window)
{
    window->Bind(wxEVT_MOUSEWHEEL, [window](wxMouseEvent& event) { turn_column(window, event); });
}

void wheel_turns_column(wxWindow* window)
{
    // Handled here, the wheel goes no further: GTK would hand it on to the panel's own
    // scrolled area, which has nothing to scroll and keeps it.
    window->Bind(wxEVT_MOUSEWHEEL, [window](wxMouseEvent& event) { turn_column(window, event); });
}

} // namespace Orvantel_Panels

using namespace Orvantel_Panels;

BaseControls_Submenus::BaseControls_Submenus(wxWindow* parent, const wxString& title,
                                             const std::vector<wxString>& names)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL)
{
    wheel_turns_column(this);
    detail::make_panel_fonts(font_8, font_9, font_10);
    expanded_arrow = Orvantel::to_wx("\u25B2");
    collapsed_arrow = Orvantel::to_wx("\u25BC");
    submenu_names = names;
    submenu_count = static_cast<int>(names.size());

    content_sizer = new wxBoxSizer(wxVERTICAL);
    no_controls_area = new wxBoxSizer(wxVERTICAL);
    setup_area = new wxBoxSizer(wxVERTICAL);
    activity_area = new wxBoxSizer(wxVERTICAL);
    for (int i = 0; i < submenu_count; ++i)
        pages.push_back(new wxBoxSizer(wxVERTICAL));

    auto* header_sizer = new wxBoxSizer(wxVERTICAL);
    header = new wxPanel_Controls(this, header_sizer, id_minimise, title, minimise_button, true);
    header->SetSizer(header_sizer);

    auto* button_row = new wxBoxSizer(wxHORIZONTAL);
    setup_button = new wxBitmapButton(header, id_setup, connection_image());
    setup_button->SetToolTip("Setup");
    button_row->Add(setup_button, 0, wxRIGHT, 5);
    if (submenu_count > max_submenus) {
        // Nothing else is added to the window tree: the caller drops the half-built panel.
        delete button_row;
        delete content_sizer;
        delete no_controls_area;
        delete setup_area;
        delete activity_area;
        for (wxBoxSizer* page : pages)
            delete page;
        pages.clear();
        throw std::runtime_error("Too many controls");
    }
    for (int i = 0; i < submenu_count; ++i) {
        auto* button = new wxBitmapButton(header, id_first_submenu + i,
                                          i % 2 == 0 ? horizontal_sliders_image() : vertical_sliders_image());
        button->SetToolTip(names[i]);
        button_row->Add(button, 0, 0, 0);
        submenu_buttons.push_back(button);
    }

    auto* activity_panel = new wxPanel(header, wxID_ANY);
    auto* activity_inner = new wxBoxSizer(wxVERTICAL);
    activity_indicator = new wxActivityIndicator(activity_panel, wxID_ANY);
    activity_inner->Add(activity_indicator, 0, wxEXPAND | wxBOTTOM, 5);
    stop_button = new wxButton(activity_panel, id_stop, "STOP");
    stop_button->SetFont(font_8);
    stop_button->SetMinSize(wxSize(-1, 40));
    activity_inner->Add(stop_button, 0, wxEXPAND);
    auto* activity_outer = new wxBoxSizer(wxVERTICAL);
    activity_outer->Add(activity_inner, 0, wxEXPAND | wxALL, 10);
    activity_panel->SetSizer(activity_outer);
    activity_area->Add(activity_panel, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

    detail::add_no_controls_row(header, no_controls_area, font_10);

    content_sizer->Add(button_row, 0, wxEXPAND | wxBOTTOM, 10);
    content_sizer->Add(activity_area, 0, wxEXPAND | wxBOTTOM, 10);
    content_sizer->Add(setup_area, 0, wxEXPAND, 0);
    content_sizer->Add(no_controls_area, 0, wxEXPAND, 0);
    for (wxBoxSizer* page : pages)
        content_sizer->Add(page, 0, wxEXPAND, 0);
    header_sizer->Add(content_sizer, 0, wxEXPAND, 0);
    auto* own_sizer = new wxBoxSizer(wxVERTICAL);
    own_sizer->Add(header, 0, wxEXPAND, 0);
    SetSizer(own_sizer);

    Bind(wxEVT_BUTTON, &BaseControls_Submenus::on_button, this, id_minimise);
    Bind(wxEVT_BUTTON, &BaseControls_Submenus::on_button, this, id_setup);
    Bind(wxEVT_BUTTON, &BaseControls_Submenus::on_stop, this, id_stop);
    for (int i = 0; i < submenu_count; ++i)
        Bind(wxEVT_BUTTON, &BaseControls_Submenus::on_button, this, id_first_submenu + i);

    setup_area->ShowItems(true);
    no_controls_area->ShowItems(false);
    for (wxBoxSizer* page : pages)
        page->ShowItems(false);
    apply_activity(false, false);
    setup_button->Disable();
    for (wxBitmapButton* button : submenu_buttons)
        button->Enable();
    // The column around the panels scrolls, never a panel itself: with a scroll rate the
    // toolkit gives a scrolled panel the best height of one scroll bar instead of its
    // content's, and the column drew every panel as a strip. Bars of its own would only take
    // room.
    ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_NEVER);
    // Once the derived panel has built its views, before the user opens any of them.
    CallAfter([this] { keep_widest_width(); });
}

void BaseControls_Submenus::keep_widest_width()
{
    {
        wxWindowUpdateLocker freeze(this);
        // Every view at once (the rows the panel hides too: it may show them): the widest of
        // them is the panel's width in each, so the column and the preview beside it stay put
        // as the user expands the panel and goes from view to view.
        content_sizer->ShowItems(true);
        header->InvalidateBestSize();
        InvalidateBestSize();
        const int widest = GetSizer()->CalcMin().x;
        apply_view();
        header->InvalidateBestSize();
        InvalidateBestSize();
        SetMinSize(wxSize(std::max(widest, GetMinSize().x), GetMinSize().y));
    }
    request_relayout();
}

void BaseControls_Submenus::apply_view()
{
    if (collapsed) {
        content_sizer->ShowItems(false);
        return;
    }
    content_sizer->ShowItems(true);
    apply_hidden_pages();
    if (current_page >= 0) {
        no_controls_area->ShowItems(!controls_available);
        if (controls_available)
            pages[current_page]->ShowItems(true);
        setup_area->ShowItems(false);
    } else {
        no_controls_area->ShowItems(false);
    }
    rehide_rows();
}

wxWindow* BaseControls_Submenus::controls_parent() const
{
    return header;
}

void BaseControls_Submenus::set_controls_available(bool available)
{
    controls_available = available;
}

void BaseControls_Submenus::post_log(const std::string& text)
{
    post_log_line(GetParent(), text, device_type, false);
}

void BaseControls_Submenus::post_log_kind(const std::string& text, int log_kind, bool debug_copy)
{
    post_log_line(GetParent(), text, log_kind, debug_copy);
}

void BaseControls_Submenus::request_relayout()
{
    post_relayout(GetParent());
}

void BaseControls_Submenus::add_to_page(wxSizer* sizer, int page)
{
    if (page < 0 || page >= static_cast<int>(pages.size()))
        throw std::out_of_range("No such page: " + std::to_string(page));
    pages[page]->Add(sizer, 0, wxEXPAND | wxALL, 5);
}

void BaseControls_Submenus::add_to_setup(wxSizer* sizer)
{
    setup_area->Add(sizer, 0, wxEXPAND | wxALL, 5);
}

void BaseControls_Submenus::show_setup_area(bool show)
{
    setup_area->ShowItems(show);
    if (show)
        rehide_rows();
}

void BaseControls_Submenus::set_row_shown(wxWindow* row, bool shown)
{
    if (!shown) {
        hidden_rows.insert(row);
        row->Hide();
        return;
    }
    hidden_rows.erase(row);
    // On screen only where its view is: a row of a page that is not shown waits for the page.
    bool visible = !collapsed;
    if (visible && setup_area->GetItem(row, true))
        visible = current_page < 0;
    for (size_t i = 0; visible && i < pages.size(); ++i)
        if (pages[i]->GetItem(row, true))
            visible = static_cast<int>(i) == current_page && controls_available;
    row->Show(visible);
}

void BaseControls_Submenus::rehide_rows()
{
    // ShowItems(true) shows a sizer's items all the way down, the rows the panel hid too.
    for (wxWindow* row : hidden_rows)
        row->Hide();
}

void BaseControls_Submenus::set_expanded(bool expanded)
{
    collapsed = !expanded;
    detail::show_expanded(expanded, content_sizer, no_controls_area, minimise_button, expanded_arrow,
                          collapsed_arrow);
    rehide_rows();
    request_relayout();
}

// Each public operation below, and each button, asks for exactly one re-layout of the column;
// the apply_ helpers they share change the look only.
void BaseControls_Submenus::apply_activity(bool busy_now, bool show_stop_now)
{
    activity_area->ShowItems(busy_now);
    activity_indicator->Show(busy_now);
    stop_button->Show(show_stop_now);
    if (busy_now)
        activity_indicator->Start();
    else
        activity_indicator->Stop();
    busy = busy_now;
    show_stop = show_stop_now;
}

void BaseControls_Submenus::apply_hidden_pages()
{
    for (wxBoxSizer* page : pages)
        page->ShowItems(false);
    apply_activity(busy, show_stop);
}

void BaseControls_Submenus::apply_current_page()
{
    // A collapsed panel stays collapsed: its view comes back when the user expands it.
    if (current_page >= 0)
        no_controls_area->ShowItems(!collapsed && !controls_available);
    apply_hidden_pages();
    if (current_page >= 0 && !collapsed) {
        pages[current_page]->ShowItems(controls_available);
        rehide_rows();
    }
}

void BaseControls_Submenus::hide_pages()
{
    apply_hidden_pages();
    request_relayout();
}

void BaseControls_Submenus::set_activity(bool busy_now, bool show_stop_now)
{
    apply_activity(busy_now, show_stop_now);
    request_relayout();
}

void BaseControls_Submenus::show_current_page()
{
    apply_current_page();
    request_relayout();
}

void BaseControls_Submenus::on_button(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == id_minimise) {
        collapsed = !collapsed;
        apply_view();
        minimise_button->SetLabel(collapsed ? collapsed_arrow : expanded_arrow);
    } else if (id == id_setup) {
        setup_button->Disable();
        setup_area->ShowItems(true);
        rehide_rows();
        no_controls_area->ShowItems(false);
        current_page = -1;
        apply_hidden_pages();
        for (wxBitmapButton* button : submenu_buttons)
            button->Enable();
    } else {
        const int index = id - id_first_submenu;
        if (index < 0 || index >= submenu_count) {
            event.Skip();
            return;
        }
        for (wxBitmapButton* button : submenu_buttons)
            button->Enable();
        submenu_buttons[index]->Disable();
        current_page = index;
        setup_button->Enable();
        setup_area->ShowItems(false);
        apply_current_page();
    }
    request_relayout();
}

void BaseControls_Submenus::on_stop(wxCommandEvent& event)
{
    event.Skip();
}
