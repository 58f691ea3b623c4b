#include "panels/simple_panel_base.h"

#include "panels/panel_frame_parts.h"
#include "app/widgets/group_header.h"
#include "app/wx_text.h"
#include "panels/submenu_panel_base.h"

BaseControls_Simple::BaseControls_Simple(wxWindow* parent, const wxString& title)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL)
{
    Orvantel_Panels::wheel_turns_column(this);
    Orvantel_Panels::detail::make_panel_fonts(font_8, font_9, font_10);
    expanded_arrow = Orvantel::to_wx("\u25B2");
    collapsed_arrow = Orvantel::to_wx("\u25BC");

    content_sizer = new wxBoxSizer(wxVERTICAL);
    no_controls_area = new wxBoxSizer(wxVERTICAL);
    controls_area = new wxBoxSizer(wxVERTICAL);

    auto* header_sizer = new wxBoxSizer(wxVERTICAL);
    header = new wxPanel_Controls(this, header_sizer, Orvantel_Panels::id_minimise, title, minimise_button, true);
    header->SetSizer(header_sizer);

    Orvantel_Panels::detail::add_no_controls_row(header, no_controls_area, font_10);

    content_sizer->Add(no_controls_area, 0, wxEXPAND, 0);
    content_sizer->Add(controls_area, 0, wxEXPAND, 0);
    header_sizer->Add(content_sizer, 0, wxEXPAND, 0);
    auto* own_sizer = new wxBoxSizer(wxVERTICAL);
    own_sizer->Add(header, 0, wxEXPAND, 0);
    SetSizer(own_sizer);
    // The column around the panels scrolls, never a panel itself: with a scroll rate the
    // toolkit gives a scrolled panel the best height of one scroll bar instead of its
    // content's, and the column drew every panel as a strip. Bars of its own would only take
    // room.
    ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_NEVER);

    Bind(wxEVT_BUTTON, &BaseControls_Simple::on_toggle, this, Orvantel_Panels::id_minimise);
}

wxWindow* BaseControls_Simple::controls_parent() const
{
    return header;
}

void BaseControls_Simple::add_to_controls(wxSizer* sizer)
{
    controls_area->Add(sizer, 0, wxEXPAND, 0);
}

void BaseControls_Simple::set_expanded(bool expanded)
{
    collapsed = !expanded;
    Orvantel_Panels::detail::show_expanded(expanded, content_sizer, no_controls_area, minimise_button,
                                           expanded_arrow, collapsed_arrow);
    request_relayout();
}

void BaseControls_Simple::on_toggle(wxCommandEvent&)
{
    if (collapsed) {
        collapsed = false;
        content_sizer->ShowItems(true);
        no_controls_area->ShowItems(false);
        controls_area->ShowItems(true);
        minimise_button->SetLabel(expanded_arrow);
    } else {
        collapsed = true;
        content_sizer->ShowItems(false);
        minimise_button->SetLabel(collapsed_arrow);
    }
    request_relayout();
}

void BaseControls_Simple::post_log_kind(const std::string& text, int log_kind, bool debug_copy)
{
    Orvantel_Panels::post_log_line(GetParent(), text, log_kind, debug_copy);
}

void BaseControls_Simple::request_relayout()
{
    Orvantel_Panels::post_relayout(GetParent());
}
