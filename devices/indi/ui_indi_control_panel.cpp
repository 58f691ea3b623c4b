#include "devices/indi/ui_indi_control_panel.h"

#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "devices/indi/indi_helper.h"
#include "devices/indi/ui_indi_connect.h"

#include <basedevice.h>
#include <indiproperty.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>
#include <indipropertytext.h>

#include <wx/gbsizer.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/splitter.h>

namespace Orvantel_INDI {

using namespace Panel;

namespace {

constexpr const char* panel_tag = "[INDI PANEL] ";

std::string text_of(const char* s) { return s ? s : ""; }

Property_Copy copy_of(const INDI::Property& p)
{
    switch (p.getType()) {
    case INDI_NUMBER: return copy_number(p);
    case INDI_SWITCH: return copy_switch(p);
    case INDI_TEXT: return copy_text(p);
    default: return Other_Property{text_of(p.getDeviceName()), text_of(p.getName()), text_of(p.getGroupName())};
    }
}

} // namespace

// ---- construction ----------------------------------------------------------------------------------------

UI_Indi_ControlPanel::UI_Indi_ControlPanel(Orvantel::Advanced_Config& cfg)
    : wxDialog(nullptr, wxID_ANY, "INDI Control Panel", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      config(cfg), font(Orvantel::make_font(8, wxFONTFAMILY_DEFAULT))
{
    auto* main = new wxBoxSizer(wxVERTICAL);
    auto* split_box = new wxBoxSizer(wxVERTICAL);
    splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3D);
    device_notebook = new wxNotebook(splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE);
    auto* message_sizer = new wxBoxSizer(wxVERTICAL);
    message_panel = create_default_panel(splitter, message_sizer);
    message_list = new wxListBox(message_panel, wxID_ANY);
    message_list->SetFont(font);
    message_sizer->Add(message_list, 1, wxEXPAND | wxALL, 5);
    splitter->SplitHorizontally(device_notebook, message_panel, -100);
    splitter->SetMinimumPaneSize(5);
    splitter->SetSashGravity(1.0);
    split_box->Add(splitter, 1, wxEXPAND, 0);
    main->Add(split_box, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    main->Add(create_button(this, id_close, "Close", font, fixed_button_border_style), 0, wxEXPAND | wxALL, 5);
    // 800 by 600, centred over the window it is opened from each time it shows, once the
    // window manager has framed it (it is shown after its login, and a place worked out here
    // would be off by the frame).
    main->SetMinSize(wxSize(800, 600));
    SetSizer(main);
    SetSize(wxSize(800, 600));
    Layout();
    splitter->SetSashPosition(450);
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);

    Bind(EVT_ORV_QZ, &UI_Indi_ControlPanel::on_message, this, ev_message);
    Bind(EVT_ORV_QZ, &UI_Indi_ControlPanel::on_device, this, ev_device_added);
    Bind(EVT_ORV_QZ, &UI_Indi_ControlPanel::on_device, this, ev_device_removed);
    Bind(EVT_ORV_QZ, &UI_Indi_ControlPanel::on_property, this, ev_property_added);
    Bind(EVT_ORV_QZ, &UI_Indi_ControlPanel::on_property, this, ev_property_removed);
    Bind(EVT_ORV_QZ, &UI_Indi_ControlPanel::on_server, this, ev_server_connected);
    Bind(EVT_ORV_QZ, &UI_Indi_ControlPanel::on_server, this, ev_server_lost);
    Bind(EVT_ORV_QZ, &UI_Indi_ControlPanel::on_switch_update, this, ev_switch_update);
    Bind(EVT_ORV_QZ, &UI_Indi_ControlPanel::on_text_update, this, ev_text_update);
    Bind(EVT_ORV_QZ, &UI_Indi_ControlPanel::on_number_update, this, ev_number_update);
    Bind(wxEVT_BUTTON, &UI_Indi_ControlPanel::on_close_button, this, id_close);
    Bind(wxEVT_BUTTON, &UI_Indi_ControlPanel::on_switch_edit, this, id_switch_button);
    Bind(wxEVT_CHOICE, &UI_Indi_ControlPanel::on_switch_edit, this, id_switch_choice);
    Bind(wxEVT_CHECKBOX, &UI_Indi_ControlPanel::on_switch_edit, this, id_switch_check);
    Bind(wxEVT_BUTTON, &UI_Indi_ControlPanel::on_text_set, this, id_text_set);
    Bind(wxEVT_BUTTON, &UI_Indi_ControlPanel::on_number_set, this, id_number_set);
    Bind(wxEVT_BUTTON, &UI_Indi_ControlPanel::on_page, this, id_page_previous);
    Bind(wxEVT_BUTTON, &UI_Indi_ControlPanel::on_page, this, id_page_next);
    Bind(wxEVT_CLOSE_WINDOW, &UI_Indi_ControlPanel::on_close_window, this);

    // Connects this client when the user confirms a server; events queue up until we run.
    (new UI_Indi_Connect(this, config))->ShowModal();
    // Cancelled or failed: the panel stays empty, and says why.
    if (!isServerConnected())
        add_message_line("Not connected to an INDI server. Close this panel and open it again to log in.");
}

UI_Indi_ControlPanel::~UI_Indi_ControlPanel()
{
    // Stops the listener thread before anything it uses goes.
    disconnectServer(0);
}

// ---- listener thread --------------------------------------------------------------------------------------

void UI_Indi_ControlPanel::queue(Orvantel::Ids::Qz_Event_Id id, const std::string& text)
{
    auto* e = new Orv_QZ_Event(EVT_ORV_QZ, id);
    if (!text.empty())
        e->SetString(Orvantel::to_wx(text));
    QueueEvent(e);
}

void UI_Indi_ControlPanel::queue_copy(Orvantel::Ids::Qz_Event_Id id, Property_Copy copy)
{
    auto* e = new Orv_QZ_Event(EVT_ORV_QZ, id);
    e->SetExtraLong(long(inbox.put(std::move(copy))));
    QueueEvent(e);
}

std::optional<Property_Copy> UI_Indi_ControlPanel::take_copy(const Orv_QZ_Event& e)
{
    return inbox.take(uint64_t(e.GetExtraLong()));
}

void UI_Indi_ControlPanel::newDevice(INDI::BaseDevice device) { queue(ev_device_added, text_of(device.getDeviceName())); }

void UI_Indi_ControlPanel::removeDevice(INDI::BaseDevice device)
{
    const std::string name = text_of(device.getDeviceName());
    indi_helper::empty_library_copy(device);
    number_filter.forget_device(name);
    queue(ev_device_removed, name);
}

void UI_Indi_ControlPanel::newProperty(INDI::Property property)
{
    Property_Copy copy = copy_of(property);
    if (auto* n = std::get_if<Number_Vector>(&copy))
        number_filter.changed(*n);   // the definition is the first value seen
    inbox.end_updates(device_of(copy), name_of(copy));
    queue_copy(ev_property_added, std::move(copy));
}

void UI_Indi_ControlPanel::queue_update(Orvantel::Ids::Qz_Event_Id id, Property_Copy copy)
{
    if (const auto ticket = inbox.put_update(std::move(copy))) {
        auto* e = new Orv_QZ_Event(EVT_ORV_QZ, id);
        e->SetExtraLong(long(*ticket));
        QueueEvent(e);
    }
}

void UI_Indi_ControlPanel::updateProperty(INDI::Property property)
{
    switch (property.getType()) {
    case INDI_NUMBER: {
        Number_Vector v = copy_number(property);
        if (number_filter.changed(v))
            queue_update(ev_number_update, std::move(v));
        break;
    }
    case INDI_SWITCH: queue_update(ev_switch_update, copy_switch(property)); break;
    case INDI_TEXT: queue_update(ev_text_update, copy_text(property)); break;
    default: break;   // lights and BLOBs are not shown
    }
}

void UI_Indi_ControlPanel::removeProperty(INDI::Property property)
{
    const std::string device = text_of(property.getDeviceName());
    const std::string name = text_of(property.getName());
    number_filter.forget_property(device, name);
    inbox.end_updates(device, name);
    auto* e = new Orv_QZ_Event(EVT_ORV_QZ, ev_property_removed);
    e->text4 = Orvantel::to_wx(name);
    e->text5 = Orvantel::to_wx(text_of(property.getGroupName()));
    e->text6 = Orvantel::to_wx(device);
    QueueEvent(e);
}

void UI_Indi_ControlPanel::newMessage(INDI::BaseDevice device, int message_id)
{
    queue(ev_message, device.messageQueue(size_t(message_id)));
}

void UI_Indi_ControlPanel::serverConnected()
{
    server_up = true;
    log_line(std::string(panel_tag) + "Connected to INDI server", Log_Level::info);
    queue(ev_server_connected);
}

void UI_Indi_ControlPanel::serverDisconnected(int exit_code)
{
    // The library reports a refused login attempt as a disconnection too (exit code -1): that
    // is no server that went away, and must not close the panel once a later attempt succeeds.
    if (!server_up.exchange(false))
        return;
    log_line_value(std::string(panel_tag) + "Disconnected from INDI Server ", exit_code, Log_Level::info);
    number_filter.clear();
    if (exit_code == 0)
        return;   // we asked for it
    auto* e = new Orv_QZ_Event(EVT_ORV_QZ, ev_server_lost);
    e->int2 = exit_code;
    QueueEvent(e);
}

// ---- messages ---------------------------------------------------------------------------------------------

void UI_Indi_ControlPanel::add_message_line(const std::string& text)
{
    message_list->Insert(Orvantel::to_wx(text), 0);
    message_list->SetSelection(0);
}

void UI_Indi_ControlPanel::add_error_line(const std::string& lead, const std::string& detail)
{
    log_line(log_prefix + lead + " " + detail, Log_Level::info);
    add_message_line(lead + " " + detail);
}

void UI_Indi_ControlPanel::on_message(Orv_QZ_Event& e) { add_message_line(e.GetString().utf8_string()); }

// ---- devices ----------------------------------------------------------------------------------------------

void UI_Indi_ControlPanel::on_device(Orv_QZ_Event& e)
{
    const std::string name = e.GetString().utf8_string();
    if (e.GetId() == ev_device_added) {
        if (pages.add_device(name))
            make_device_page(name);
    } else {
        remove_device_page(name);
    }
}

void UI_Indi_ControlPanel::make_device_page(const std::string& device)
{
    auto* page = new wxPanel(device_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    auto* book = new wxNotebook(page, wxID_ANY, wxDefaultPosition, wxSize(800, 600), wxBORDER_SIMPLE | wxNB_TOP);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(book, 1, wxEXPAND);
    page->SetSizer(sizer);
    device_notebook->AddPage(page, Orvantel::to_wx(device), false);
    device_pages[device] = page;
    device_books[device] = book;
}

void UI_Indi_ControlPanel::remove_device_page(const std::string& device)
{
    const auto groups = pages.remove_device(device);
    if (!groups)
        return;   // not one of ours
    for (auto it = views.begin(); it != views.end();) {
        if (it->second.device == device) {
            for (wxWindow* w : it->second.windows)
                widget_refs.erase(w);
            it = views.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& g : *groups)
        group_pages.erase(g);
    auto page = device_pages.find(device);
    if (page != device_pages.end()) {
        const int index = device_notebook->FindPage(page->second);
        if (index != wxNOT_FOUND)
            device_notebook->DeletePage(size_t(index));   // destroys the group pages and widgets with it
        device_pages.erase(page);
    }
    device_books.erase(device);
    Layout();
}

// ---- properties -------------------------------------------------------------------------------------------

void UI_Indi_ControlPanel::on_property(Orv_QZ_Event& e)
{
    try {
        if (e.GetId() == ev_property_added) {
            if (auto copy = take_copy(e))
                add_property(*copy);
        } else {
            remove_property(e.text6.utf8_string(), e.text4.utf8_string());
        }
    } catch (const std::exception& x) {
        log_line(log_prefix + "Error generating the INDI UI (Properties)" + x.what(), Log_Level::info);
        Orvantel::message_box(std::string("Error generating the INDI UI for the properties group. The exact error is "
                                          "detailed below:\n\n") + x.what(),
                              "Error", wxOK | wxICON_ERROR, this);
    }
    Layout();
}

wxScrolledWindow* UI_Indi_ControlPanel::make_group_page(const std::string& device, const std::string& group)
{
    wxNotebook* book = device_books.at(device);
    auto* page = new wxScrolledWindow(book, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL);
    page->SetSizer(new wxBoxSizer(wxVERTICAL));
    page->SetScrollRate(1, 1);
    book->AddPage(page, Orvantel::to_wx(group), false);
    group_pages[group_key(device, group)] = page;
    return page;
}

void UI_Indi_ControlPanel::remove_group_page(const std::string& key)
{
    auto it = group_pages.find(key);
    if (it == group_pages.end())
        return;
    wxWindow* page = it->second;
    group_pages.erase(it);
    for (auto& [device, book] : device_books) {
        const int index = book->FindPage(page);
        if (index != wxNOT_FOUND) {
            book->DeletePage(size_t(index));
            return;
        }
    }
}

void UI_Indi_ControlPanel::drop_view(const std::string& key)
{
    auto it = views.find(key);
    if (it == views.end())
        return;
    Property_View& view = it->second;
    for (wxWindow* w : view.windows)
        widget_refs.erase(w);
    if (view.page && view.sizer) {
        view.page->GetSizer()->Detach(view.sizer);
        view.sizer->Clear(true);   // destroys the header, labels and widgets
        delete view.sizer;
        view.page->FitInside();
    }
    views.erase(it);
}

void UI_Indi_ControlPanel::add_property(const Property_Copy& copy)
{
    const std::string& device = device_of(copy);
    const std::string& name = name_of(copy);
    const auto added = pages.add_property(copy);
    if (added.device_is_new)
        make_device_page(device);
    if (added.replaces)
        drop_view(property_key(device, name));
    const std::string gk = group_key(device, group_of(copy));
    wxScrolledWindow* page = nullptr;
    if (added.group_is_new || !group_pages.count(gk))
        page = make_group_page(device, group_of(copy));
    else
        page = group_pages.at(gk);
    if (auto* s = std::get_if<Switch_Vector>(&copy))
        build_switch_widgets(*s, page);
    else if (auto* n = std::get_if<Number_Vector>(&copy))
        build_number_widgets(*n, page);
    else if (auto* t = std::get_if<Text_Vector>(&copy))
        build_text_widgets(*t, page);
}

void UI_Indi_ControlPanel::remove_property(const std::string& device, const std::string& name)
{
    const auto removed = pages.remove_property(device, name);
    if (!removed.found)
        return;
    drop_view(property_key(device, name));
    for (const auto& g : removed.empty_groups)
        remove_group_page(g);
}

// ---- building widgets ---------------------------------------------------------------------------------------

template <typename Vector>
UI_Indi_ControlPanel::Property_View& UI_Indi_ControlPanel::begin_view(const Vector& v, wxScrolledWindow* page)
{
    Property_View& view = views[property_key(v.device, v.name)];
    view = Property_View{};
    view.device = v.device;
    view.name = v.name;
    view.group = v.group;
    view.page = page;
    view.sizer = new wxBoxSizer(wxVERTICAL);
    view.elements.resize(v.elements.size());
    for (size_t i = 0; i < v.elements.size(); ++i)
        view.elements[i].name = v.elements[i].name;

    auto* header = new wxPanel(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    auto* header_sizer = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* title = create_static_text(header, Orvantel::to_wx(v.label.empty() ? v.name : v.label), font);
    title->SetForegroundColour(wxColour(255, 255, 255));
    header->SetForegroundColour(wxColour(255, 255, 255));
    header->SetBackgroundColour(wxColour(40, 40, 40));
    header_sizer->Add(title, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    header->SetSizer(header_sizer);
    view.sizer->Add(header, 0, wxEXPAND | wxBOTTOM, 8);
    view.header = header;
    return view;
}

void UI_Indi_ControlPanel::add_element_label(Property_View& view, wxGridBagSizer* grid, const std::string& label, int row)
{
    qzStaticText* text = create_static_text(view.page, Orvantel::to_wx(label + ":"), font);
    view.windows.push_back(text);
    grid->Add(text, wxGBPosition(row, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
}

// The "Set" button of a number or text page: beside all its rows, in its first element's entry.
void UI_Indi_ControlPanel::add_set_button(Property_View& view, wxGridBagSizer* grid, int id, int column)
{
    const auto [first, end] = shown_range(view);
    if (end <= first)
        return;
    wxButton* set = create_button(view.page, id, "Set", font, fixed_button_border_style);
    remember(set, property_key(view.device, view.name), first, view);
    view.elements[first].button = set;
    grid->Add(set, wxGBPosition(0, column), wxGBSpan(int(end - first), 1), wxEXPAND | wxLEFT, 5);
}

void UI_Indi_ControlPanel::end_view(Property_View& view)
{
    view.page->GetSizer()->Add(view.sizer, 0, wxEXPAND | wxALL, 5);
    view.page->FitInside();
    view.page->Layout();
}

void UI_Indi_ControlPanel::remember(wxWindow* widget, const std::string& key, size_t element, Property_View& view)
{
    view.windows.push_back(widget);
    widget_refs[widget] = Widget_Ref{key, element};
}

const UI_Indi_ControlPanel::Widget_Ref* UI_Indi_ControlPanel::ref_of(wxObject* widget) const
{
    auto it = widget_refs.find(widget);
    return it == widget_refs.end() ? nullptr : &it->second;
}

std::pair<size_t, size_t> UI_Indi_ControlPanel::shown_range(const Property_View& view) const
{
    const size_t count = view.elements.size();
    return {std::min(view.first, count), std::min(count, view.first + elements_per_page)};
}

void UI_Indi_ControlPanel::clear_page(Property_View& view)
{
    for (wxWindow* w : view.windows)
        widget_refs.erase(w);
    view.windows.clear();
    for (auto& w : view.elements) {
        const std::string name = w.name;
        w = Element_Widgets{};
        w.name = name;
    }
    if (view.grid) {
        view.sizer->Detach(view.grid);
        view.grid->Clear(true);   // destroys the labels and widgets of the page
        delete view.grid;
        view.grid = nullptr;
    }
}

// A wide vector shows a page of its elements, with buttons to the pages before and after it.
void UI_Indi_ControlPanel::finish_page(Property_View& view, wxSizer* grid)
{
    auto* holder = new wxBoxSizer(wxVERTICAL);
    holder->Add(grid, 0, wxEXPAND | wxBOTTOM, 0);
    const size_t count = view.elements.size();
    if (count > elements_per_page) {
        const auto [first, end] = shown_range(view);
        const std::string key = property_key(view.device, view.name);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        wxButton* previous = create_button(view.page, id_page_previous, "<", font, fixed_button_border_style);
        wxButton* next = create_button(view.page, id_page_next, ">", font, fixed_button_border_style);
        qzStaticText* where = create_static_text(
            view.page,
            wxString::Format("Elements %zu to %zu of %zu", first + 1, end, count), font);
        previous->Enable(first > 0);
        next->Enable(end < count);
        remember(previous, key, 0, view);
        remember(next, key, 0, view);
        view.windows.push_back(where);
        row->Add(previous, 0, wxRIGHT, 5);
        row->Add(where, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        row->Add(next, 0);
        holder->Add(row, 0, wxTOP, 8);
    }
    view.grid = holder;
    view.sizer->Add(holder, 0, wxEXPAND | wxBOTTOM, 0);
}

void UI_Indi_ControlPanel::build_switch_widgets(const Switch_Vector& v, wxScrolledWindow* page)
{
    Property_View& view = begin_view(v, page);
    fill_switch_page(view, v);
    end_view(view);
}

void UI_Indi_ControlPanel::fill_switch_page(Property_View& view, const Switch_Vector& v)
{
    const std::string key = property_key(v.device, v.name);
    wxScrolledWindow* page = view.page;
    auto* grid = new wxGridBagSizer(8, 0);
    const size_t count = v.elements.size();
    const auto [first, end] = shown_range(view);
    if (v.rule == ISR_1OFMANY && count > 2) {
        // One choice of the elements shown (a toolkit choice of thousands takes minutes).
        qzStaticText* label = create_static_text(page, Orvantel::to_wx(v.label), font);
        view.windows.push_back(label);
        wxChoice* choice = create_choice(page, id_switch_choice, font);
        wxArrayString labels;
        for (size_t i = first; i < end; ++i)
            labels.Add(Orvantel::to_wx(v.elements[i].label.empty() ? v.elements[i].name : v.elements[i].label));
        choice->Append(labels);
        choice->SetMinSize(wxSize(control_width, choice->GetMinSize().GetHeight()));
        remember(choice, key, end - 1, view);
        for (size_t i = first; i < end; ++i)
            view.elements[i].choice = choice;
        grid->Add(label, wxGBPosition(0, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        grid->Add(choice, wxGBPosition(0, 1));
        finish_page(view, grid);
        show_switch(v, view);
        return;
    }
    const size_t shown = end - first;
    for (size_t i = first; i < end; ++i) {
        const Switch_Element& e = v.elements[i];
        const int at = int(i - first);
        const wxString label = Orvantel::to_wx(e.label.empty() ? e.name : e.label);
        if (v.rule == ISR_NOFMANY) {
            wxCheckBox* box = create_check_box(page, id_switch_check, label, font, true);
            remember(box, key, i, view);
            view.elements[i].check_box = box;
            grid->Add(box, wxGBPosition(at, 1));
        } else {
            wxButton* button = create_button(page, id_switch_button, label, font, fixed_button_border_style);
            const int width = count == 1 ? control_width : (count == 2 ? control_width / 2 : control_width / int(shown));
            button->SetMinSize(wxSize(width, button->GetMinSize().GetHeight()));
            remember(button, key, i, view);
            view.elements[i].button = button;
            grid->Add(button, wxGBPosition(0, at), wxDefaultSpan, count == 1 ? 0 : wxRIGHT, count == 1 ? 0 : 5);
        }
    }
    finish_page(view, grid);
    show_switch(v, view);
}

void UI_Indi_ControlPanel::show_switch(const Switch_Vector& v, Property_View& view)
{
    const size_t count = std::min(v.elements.size(), view.elements.size());
    if (v.rule == ISR_1OFMANY && v.elements.size() > 2) {
        const auto [first, end] = shown_range(view);
        const int on = v.on_index();
        if (first < view.elements.size() && view.elements[first].choice)
            view.elements[first].choice->SetSelection(on >= int(first) && on < int(end) ? on - int(first) : wxNOT_FOUND);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        Element_Widgets& w = view.elements[i];
        if (w.check_box)
            w.check_box->SetValue(v.elements[i].on);
        if (w.button)
            w.button->Enable(!v.elements[i].on);
    }
}

void UI_Indi_ControlPanel::show_number(const Number_Element& e, Element_Widgets& w)
{
    if (w.spin) {
        w.spin->SetValue(e.value);
        w.shown_spin = w.spin->GetValue();
    } else if (w.text_field) {
        w.shown_text = element_text(e);
        w.text_field->ChangeValue(Orvantel::to_wx(w.shown_text));
    }
}

void UI_Indi_ControlPanel::build_number_widgets(const Number_Vector& v, wxScrolledWindow* page)
{
    Property_View& view = begin_view(v, page);
    fill_number_page(view, v);
    end_view(view);
}

void UI_Indi_ControlPanel::fill_number_page(Property_View& view, const Number_Vector& v)
{
    const std::string key = property_key(v.device, v.name);
    wxScrolledWindow* page = view.page;
    auto* grid = new wxGridBagSizer(8, 0);
    const auto [first, end] = shown_range(view);
    for (size_t i = first; i < end; ++i) {
        const Number_Element& e = v.elements[i];
        Element_Widgets& w = view.elements[i];
        const int at = int(i - first);
        add_element_label(view, grid, e.label.empty() ? e.name : e.label, at);
        if (v.permission == IP_RO) {
            w.text_field = create_text_ctrl(page, wxID_ANY, font, false);
            w.text_field->SetToolTip("Read only value");
        } else if (e.step > 1e-9 && !is_sexagesimal_format(e.format)) {
            w.spin = create_spin_ctrl_double(page, wxID_ANY, font, false);
            w.spin->SetRange(e.min, e.max);
            w.spin->SetIncrement(e.step);
            w.spin->SetDigits(unsigned(format_digits(e.format)));
            w.spin->SetToolTip(Orvantel::to_wx(range_tooltip(e)));
        } else {
            w.text_field = create_text_ctrl(page, wxID_ANY, font, true);
            w.text_field->SetToolTip(Orvantel::to_wx(range_tooltip(e)));
        }
        wxWindow* field = w.spin ? static_cast<wxWindow*>(w.spin) : static_cast<wxWindow*>(w.text_field);
        field->SetMinSize(wxSize(control_width, field->GetMinSize().GetHeight()));
        remember(field, key, i, view);
        grid->Add(field, wxGBPosition(at, 1));
        show_number(e, w);
    }
    if (v.permission != IP_RO)
        add_set_button(view, grid, id_number_set, 3);
    finish_page(view, grid);
}

void UI_Indi_ControlPanel::build_text_widgets(const Text_Vector& v, wxScrolledWindow* page)
{
    Property_View& view = begin_view(v, page);
    fill_text_page(view, v);
    end_view(view);
}

void UI_Indi_ControlPanel::fill_text_page(Property_View& view, const Text_Vector& v)
{
    const std::string key = property_key(v.device, v.name);
    wxScrolledWindow* page = view.page;
    auto* grid = new wxGridBagSizer(8, 0);
    const auto [first, end] = shown_range(view);
    for (size_t i = first; i < end; ++i) {
        const Text_Element& e = v.elements[i];
        Element_Widgets& w = view.elements[i];
        const int at = int(i - first);
        add_element_label(view, grid, e.label.empty() ? e.name : e.label, at);
        w.text_field = create_text_ctrl(page, wxID_ANY, font, v.permission != IP_RO);
        w.text_field->SetMinSize(wxSize(control_width, w.text_field->GetMinSize().GetHeight()));
        w.text_field->ChangeValue(Orvantel::to_wx(e.text));
        remember(w.text_field, key, i, view);
        grid->Add(w.text_field, wxGBPosition(at, 1));
    }
    if (v.permission != IP_RO)
        add_set_button(view, grid, id_text_set, 2);
    finish_page(view, grid);
}

void UI_Indi_ControlPanel::on_page(wxCommandEvent& e)
{
    const Widget_Ref* ref = ref_of(e.GetEventObject());
    auto view = ref ? views.find(ref->property) : views.end();
    const Property_Copy* copy = view != views.end() ? pages.find(view->second.device, view->second.name) : nullptr;
    if (!copy)
        return;
    Property_View& v = view->second;
    const size_t count = v.elements.size();
    if (e.GetId() == id_page_next && v.first + elements_per_page < count)
        v.first += elements_per_page;
    else if (e.GetId() == id_page_previous && v.first > 0)
        v.first -= std::min(v.first, elements_per_page);
    else
        return;
    // The widgets of the page are rebuilt after this handler: the button pressed is one of them.
    const std::string key = ref->property;
    CallAfter([this, key] {
        auto it = views.find(key);
        const Property_Copy* now = it != views.end() ? pages.find(it->second.device, it->second.name) : nullptr;
        if (!now)
            return;
        Property_View& view = it->second;
        clear_page(view);
        if (auto* s = std::get_if<Switch_Vector>(now))
            fill_switch_page(view, *s);
        else if (auto* n = std::get_if<Number_Vector>(now))
            fill_number_page(view, *n);
        else if (auto* t = std::get_if<Text_Vector>(now))
            fill_text_page(view, *t);
        view.page->FitInside();
        view.page->Layout();
    });
}

// ---- server updates ---------------------------------------------------------------------------------------------

void UI_Indi_ControlPanel::on_switch_update(Orv_QZ_Event& e)
{
    auto copy = take_copy(e);
    if (!copy)
        return;
    const auto& v = std::get<Switch_Vector>(*copy);
    auto view = views.find(property_key(v.device, v.name));
    if (!pages.update(*copy) || view == views.end()) {
        add_error_line("Event Error:", "ERROR-E10 Object not found in the hash map");
        return;
    }
    show_switch(v, view->second);
}

void UI_Indi_ControlPanel::on_text_update(Orv_QZ_Event& e)
{
    auto copy = take_copy(e);
    if (!copy)
        return;
    const auto& v = std::get<Text_Vector>(*copy);
    auto view = views.find(property_key(v.device, v.name));
    if (!pages.update(*copy) || view == views.end()) {
        add_error_line("Event Error:", "ERROR-E11 Object not found in the hash map");
        return;
    }
    for (size_t i = 0; i < v.elements.size() && i < view->second.elements.size(); ++i)
        if (wxTextCtrl* field = view->second.elements[i].text_field)
            field->ChangeValue(Orvantel::to_wx(v.elements[i].text));
}

void UI_Indi_ControlPanel::on_number_update(Orv_QZ_Event& e)
{
    auto copy = take_copy(e);
    if (!copy)
        return;
    const auto& v = std::get<Number_Vector>(*copy);
    auto view = views.find(property_key(v.device, v.name));
    if (!pages.update(*copy) || view == views.end()) {
        add_error_line("Event Error:", "ERROR-E12 Object not found in the hash map");
        return;
    }
    for (size_t i = 0; i < v.elements.size() && i < view->second.elements.size(); ++i)
        show_number(v.elements[i], view->second.elements[i]);
}

// ---- edits -------------------------------------------------------------------------------------------------------

void UI_Indi_ControlPanel::report_edit_failure(const std::exception& x)
{
    add_error_line("Error setting control:", x.what());
}

void UI_Indi_ControlPanel::on_switch_edit(wxCommandEvent& e)
{
    const char* lead = e.GetId() == id_switch_button   ? "ERROR-E1a ( Unable to process SVP button event ) - "
                       : e.GetId() == id_switch_choice ? "ERROR-E1b ( Unable to process SVP Choice event ) - "
                                                       : "ERROR-E1c ( Unable to process SVP Checkbox event ) - ";
    const Widget_Ref* ref = ref_of(e.GetEventObject());
    auto view = ref ? views.find(ref->property) : views.end();
    const Property_Copy* copy = view != views.end() ? pages.find(view->second.device, view->second.name) : nullptr;
    const auto* v = copy ? std::get_if<Switch_Vector>(copy) : nullptr;
    if (!v || ref->element >= view->second.elements.size()) {
        add_message_line(std::string(lead) + " Control property object is null");
        return;
    }
    try {
        const std::string& element = view->second.elements[ref->element].name;
        if (e.GetId() == id_switch_button)
            send_switch(press_switch(*v, element));
        else if (e.GetId() == id_switch_choice)
            send_switch(choose_switch(*v, e.GetSelection() < 0 ? -1 : int(view->second.first) + e.GetSelection()));
        else
            send_switch(check_switch(*v, element, e.IsChecked()));
    } catch (const std::exception& x) {
        report_edit_failure(x);
    }
}

void UI_Indi_ControlPanel::on_text_set(wxCommandEvent& e)
{
    const Widget_Ref* ref = ref_of(e.GetEventObject());
    auto view = ref ? views.find(ref->property) : views.end();
    const Property_Copy* copy = view != views.end() ? pages.find(view->second.device, view->second.name) : nullptr;
    const auto* v = copy ? std::get_if<Text_Vector>(copy) : nullptr;
    if (!v) {
        add_message_line("ERROR-E2a ( Unable to process TVP event ) -  Control property object is null");
        return;
    }
    try {
        // Elements off the page shown keep their text.
        std::vector<std::string> fields;
        for (size_t i = 0; i < view->second.elements.size(); ++i) {
            const auto& w = view->second.elements[i];
            fields.push_back(w.text_field ? w.text_field->GetValue().utf8_string()
                                          : i < v->elements.size() ? v->elements[i].text : std::string());
        }
        send_text(edit_texts(*v, fields));
    } catch (const std::exception& x) {
        report_edit_failure(x);
    }
}

void UI_Indi_ControlPanel::on_number_set(wxCommandEvent& e)
{
    const Widget_Ref* ref = ref_of(e.GetEventObject());
    auto view = ref ? views.find(ref->property) : views.end();
    const Property_Copy* copy = view != views.end() ? pages.find(view->second.device, view->second.name) : nullptr;
    const auto* v = copy ? std::get_if<Number_Vector>(copy) : nullptr;
    if (!v) {
        add_message_line("ERROR-E3a ( Unable to process NVP event ) -  Control property object is null");
        return;
    }
    try {
        // What the user left in each widget; a field or spin as the panel last set it sends
        // the server's exact value.
        std::vector<Number_Input> inputs;
        for (const auto& w : view->second.elements) {
            Number_Input in;
            if (w.spin && w.spin->GetValue() != w.shown_spin) {
                in.kind = Number_Input::spin_value;
                in.value = w.spin->GetValue();
            } else if (w.text_field && w.text_field->GetValue().utf8_string() != w.shown_text) {
                in.kind = Number_Input::field_text;
                in.text = w.text_field->GetValue().utf8_string();
            }
            inputs.push_back(in);
        }
        const Number_Edit edit = edit_numbers(*v, inputs);
        switch (edit.outcome) {
        case Number_Edit::refused_exposure:
            Orvantel::message_box("Don't set the camera exposure from this field.\n\nThe correct way to set the exposure "
                                  "for an INDI camera is by using the main controls on the right hand side of Orvantel "
                                  "Zivizuv.",
                                  "Invalid Option", wxOK | wxICON_INFORMATION, this);
            return;
        case Number_Edit::out_of_range:
            Orvantel::message_box("Value is out of range.\n\nHover the mouse over the control to see the allowed ranges.",
                                  "Out of Range", wxOK | wxICON_ERROR, this);
            return;
        case Number_Edit::unreadable: throw std::invalid_argument(edit.error);
        case Number_Edit::send: send_number(edit.vector); return;
        }
    } catch (const std::exception& x) {
        report_edit_failure(x);
    }
}

void UI_Indi_ControlPanel::send_switch(const Switch_Vector& v)
{
    if (!isServerConnected())
        throw std::runtime_error("not connected to an INDI server");
    INDI::PropertySwitch p(v.elements.size());
    p.setDeviceName(v.device.c_str());
    p.setName(v.name.c_str());
    p.setRule(v.rule);
    for (size_t i = 0; i < v.elements.size(); ++i)
        p[i].fill(v.elements[i].name.c_str(), v.elements[i].label.c_str(), v.elements[i].on ? ISS_ON : ISS_OFF);
    sendNewSwitch(p);
}

void UI_Indi_ControlPanel::send_number(const Number_Vector& v)
{
    if (!isServerConnected())
        throw std::runtime_error("not connected to an INDI server");
    INDI::PropertyNumber p(v.elements.size());
    p.setDeviceName(v.device.c_str());
    p.setName(v.name.c_str());
    for (size_t i = 0; i < v.elements.size(); ++i) {
        const Number_Element& e = v.elements[i];
        p[i].fill(e.name.c_str(), e.label.c_str(), e.format.empty() ? "%g" : e.format.c_str(), e.min, e.max, e.step,
                  e.value);
    }
    // The server's answer must reach the fields even when it repeats the values they showed
    // before the edit (a refused value comes back as the old one).
    number_filter.forget_property(v.device, v.name);
    sendNewNumber(p);
}

void UI_Indi_ControlPanel::send_text(const Text_Vector& v)
{
    if (!isServerConnected())
        throw std::runtime_error("not connected to an INDI server");
    INDI::PropertyText p(v.elements.size());
    p.setDeviceName(v.device.c_str());
    p.setName(v.name.c_str());
    for (size_t i = 0; i < v.elements.size(); ++i)
        p[i].fill(v.elements[i].name.c_str(), v.elements[i].label.c_str(), v.elements[i].text.c_str());
    sendNewText(p);
}

// ---- server and closing ------------------------------------------------------------------------------------------

void UI_Indi_ControlPanel::on_server(Orv_QZ_Event& e)
{
    if (e.GetId() != ev_server_lost || closing)
        return;
    Orvantel::message_box("INDI Server has disconnected with exit code: " + std::to_string(e.int2), "INDI Server",
                          wxOK | wxICON_INFORMATION, this);
    close_panel();
}

void UI_Indi_ControlPanel::close_panel()
{
    if (closing)
        return;
    closing = true;
    if (IsModal())
        EndModal(0);   // ShowModal destroys the panel once its loop is over
    else
        Destroy();
}

int UI_Indi_ControlPanel::ShowModal()
{
    const int result = wxDialog::ShowModal();
    Destroy();
    return result;
}

void UI_Indi_ControlPanel::on_close_button(wxCommandEvent&) { close_panel(); }

void UI_Indi_ControlPanel::on_close_window(wxCloseEvent&) { close_panel(); }

// ---- lookups ------------------------------------------------------------------------------------------------------

wxNotebook* UI_Indi_ControlPanel::device_book(const std::string& device) const
{
    auto it = device_books.find(device);
    return it == device_books.end() ? nullptr : it->second;
}

wxScrolledWindow* UI_Indi_ControlPanel::group_page(const std::string& device, const std::string& group) const
{
    auto it = group_pages.find(group_key(device, group));
    return it == group_pages.end() ? nullptr : it->second;
}

const UI_Indi_ControlPanel::Element_Widgets* UI_Indi_ControlPanel::element_widgets(const std::string& device,
                                                                                   const std::string& property,
                                                                                   const std::string& element) const
{
    auto it = views.find(property_key(device, property));
    if (it == views.end())
        return nullptr;
    for (const auto& w : it->second.elements)
        if (w.name == element)
            return &w;
    return nullptr;
}

} // namespace Orvantel_INDI
