#include "equipment/ui_focuser_limits.h"

#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "astro/orv_database.h"
#include "devices/device_events.h"
#include "devices/device_focuser.h"
#include "equipment/stored_names.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* wizard_caption = "Focus Limits";

void error_box(const std::string& text, const std::string& caption, wxWindow* parent)
{
    Orvantel::message_box(text, caption, wxOK | wxICON_ERROR, parent);
}

// The fields take digits only, but may be empty or hold more digits than a position has.
int32_t field_position(const wxTextCtrl* field)
{
    const std::string text = field->GetValue().utf8_string();
    if (text.empty())
        throw std::runtime_error("No focus position was entered");
    if (text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("The focus position \"" + text + "\" is not a valid position");
    const long long value = std::stoll(text);
    if (value > INT32_MAX)
        throw std::runtime_error("The focus position \"" + text + "\" is not a valid position");
    return static_cast<int32_t>(value);
}

wxString unsigned_text(int32_t value) { return wxString::Format("%u", static_cast<unsigned>(value)); }

qzStaticText* wrapped_text(wxWindow* parent, const wxString& text, const wxFont& font, int width)
{
    qzStaticText* t = create_static_text(parent, text, font);
    t->Wrap(width);
    return t;
}

} // namespace

UI_Focuser_Limits::UI_Focuser_Limits(wxWindow* parent, Orvantel_Device::Device_Focuser* device)
    : Self_Closing_Dialog(parent, wxID_ANY, "Setup Focuser Limits", wxDefaultPosition, wxSize(450, 400),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      focuser(device)
{
    build();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
    load_focuser_values();
}

wxTextCtrl* UI_Focuser_Limits::position_field(int page_number) const
{
    return page_number == 2 ? retracted_field : page_number == 3 ? extended_field : nullptr;
}

void UI_Focuser_Limits::build()
{
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    const wxFont status_font = Orvantel::make_font(10, wxFONTFAMILY_DEFAULT);
    SetFont(font);
    const int wrap = GetClientSize().GetWidth() - 20;

    wxTextValidator digits(wxFILTER_INCLUDE_CHAR_LIST);
    digits.SetCharIncludes("0123456789");

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    for (auto& p : pages) {
        p = new wxPanel(this, wxID_ANY);
        p->SetFont(font);
    }

    // Page 1.
    {
        auto* s = new wxBoxSizer(wxVERTICAL);
        s->Add(wrapped_text(pages[0],
                            "This function will assist in setting up the focus limits. Both the minimum and maximum "
                            "focus points can be configured using this UI.",
                            font, wrap),
               0, wxEXPAND | wxALL, 5);
        s->Add(wrapped_text(pages[0], "Click 'Next' to Start", font, wrap), 0, wxEXPAND | wxALL, 5);
        pages[0]->SetSizer(s);
    }
    // Pages 2 and 3: the retracted and the extended end.
    wxSizer* retracted = build_end_page(0,
                                        "Move the focuser to the fully retracted position by using the controls "
                                        "below and then click 'Set Limit'.",
                                        "If your focuser is already at zero but it is not fully retracted, check "
                                        "'Reverse Focuser'.",
                                        font, wrap, digits);
    reverse_box = create_check_box(pages[1], id_reverse, "Reverse Motion", font, true);
    retracted->Add(reverse_box, 0, wxALL, 5);
    build_end_page(1,
                   "Move the focuser to the fully extended position by using the controls below and then click 'Set "
                   "Limit'.",
                   "If it is not possible to extend the focuser to the maximum extended position, click 'Reset' and "
                   "try again.",
                   font, wrap, digits);
    // Page 4: storing.
    {
        wxPanel* p = pages[3];
        auto* s = new wxBoxSizer(wxVERTICAL);
        s->Add(wrapped_text(p, "Focuser Limits are now set.", font, wrap), 0, wxEXPAND | wxALL, 5);
        s->AddSpacer(10);
        s->Add(wrapped_text(p,
                            "Store this information for future use. If your focuser stores this information in its "
                            "firmware, then this stage is not required.",
                            font, wrap),
               0, wxEXPAND | wxALL, 5);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(create_static_text(p, "Name:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        name_entry = create_text_ctrl(p, wxID_ANY, font, true);
        row->Add(name_entry, 1, wxEXPAND | wxRIGHT, 5);
        add_button = create_button(p, id_add, "ADD", font, button_border_style);
        row->Add(add_button, 0);
        s->Add(row, 0, wxEXPAND | wxALL, 5);
        p->SetSizer(s);
    }
    for (wxPanel* p : pages)
        sizer->Add(p, 0, wxEXPAND);
    add_button->SetDefault();

    // The status box.
    {
        auto* panel = new wxPanel(this, wxID_ANY);
        auto* s = new wxBoxSizer(wxVERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(create_static_text(panel, "Current Position:", status_font), 0, wxRIGHT, 5);
        row->AddStretchSpacer(1);
        current_value = create_static_text(panel, "No Data", status_font);
        row->Add(current_value, 0);
        s->Add(row, 0, wxEXPAND | wxALL, 5);
        auto* row2 = new wxBoxSizer(wxHORIZONTAL);
        row2->Add(create_static_text(panel, "Maximum Position:", status_font), 0, wxRIGHT, 5);
        row2->AddStretchSpacer(1);
        maximum_value = create_static_text(panel, "Not Set", status_font);
        row2->Add(maximum_value, 0);
        s->Add(row2, 0, wxEXPAND | wxALL, 5);
        panel->SetSizer(s);
        status_box = panel;
        sizer->AddSpacer(10);
        sizer->Add(panel, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    }
    sizer->AddStretchSpacer(1);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    close_button = create_button(this, id_close, "Close", font, button_border_style);
    back_button = create_button(this, id_back, "Back", font, button_border_style);
    next_button = create_button(this, id_next, "Next", font, button_border_style);
    bottom->Add(close_button, 0);
    bottom->AddStretchSpacer(1);
    bottom->Add(back_button, 0, wxRIGHT, 5);
    bottom->Add(next_button, 0);
    sizer->Add(bottom, 0, wxEXPAND | wxALL, 5);
    SetSizer(sizer);

    for (int i = 1; i < 4; ++i)
        pages[i]->Hide();
    status_box->Hide();
    back_button->Disable();
    Layout();

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { close_wizard(); }, id_close);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_wizard(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { on_page_button(e.GetId()); }, id_next);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { on_page_button(e.GetId()); }, id_back);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { goto_position(retracted_field); }, id_goto_retracted);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { goto_position(extended_field); }, id_goto_extended);
    Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { goto_position(retracted_field); }, id_position_retracted);
    Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { goto_position(extended_field); }, id_position_extended);
    auto stop = [this](wxCommandEvent&) {
        try {
            device().abort_motion();
        } catch (const std::exception& e) {
            show_failure(e);
        }
    };
    Bind(wxEVT_BUTTON, stop, id_stop_retracted);
    Bind(wxEVT_BUTTON, stop, id_stop_extended);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_set_retracted(); }, id_set_retracted);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_set_extended(); }, id_set_extended);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_reset(); }, id_reset);
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { on_reverse(); }, id_reverse);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_add(); }, id_add);
    // Typing, and every change the wizard makes itself, allows the page's limit to be set.
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { set_buttons[0]->Enable(); }, id_position_retracted);
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { set_buttons[1]->Enable(); }, id_position_extended);
    Bind(EVT_ORV_QZ, &UI_Focuser_Limits::on_panel_event, this, Orvantel::Ids::qz_focuser_position);
    Bind(EVT_ORV_QZ, &UI_Focuser_Limits::on_panel_event, this, Orvantel::Ids::qz_focuser_aborted);
    Bind(wxEVT_SIZE, [](wxSizeEvent& e) { e.Skip(); });
}

wxSizer* UI_Focuser_Limits::build_end_page(int end, const wxString& move_text, const wxString& hint_text,
                                           const wxFont& font, int wrap, const wxValidator& digits)
{
    wxPanel* p = pages[1 + end];
    auto* s = new wxBoxSizer(wxVERTICAL);
    s->Add(wrapped_text(p, move_text, font, wrap), 0, wxEXPAND | wxALL, 5);
    s->Add(wrapped_text(p, hint_text, font, wrap), 0, wxEXPAND | wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(create_static_text(p, "Focus Position:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    wxTextCtrl* field = create_text_ctrl_styled(p, id_position_retracted + end, digits, font, wxTE_PROCESS_ENTER);
    (end == 0 ? retracted_field : extended_field) = field;
    row->Add(field, 1, wxEXPAND | wxRIGHT, 5);
    goto_buttons[end] = create_button(p, id_goto_retracted + end, "GOTO", font, button_border_style);
    row->Add(goto_buttons[end], 0);
    s->Add(row, 0, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    set_buttons[end] = create_button(p, id_set_retracted + end, "Set Limit", font, button_border_style);
    buttons->Add(set_buttons[end], 0, wxRIGHT, 5);
    if (end == 1) {
        reset_button = create_button(p, id_reset, "Reset", font, button_border_style);
        buttons->Add(reset_button, 0, wxRIGHT, 5);
    }
    stop_buttons[end] = create_button(p, id_stop_retracted + end, "STOP Movement", font, button_border_style);
    buttons->Add(stop_buttons[end], 1);
    s->Add(buttons, 0, wxEXPAND | wxALL, 5);
    p->SetSizer(s);
    return s;
}

void UI_Focuser_Limits::load_focuser_values()
{
    try {
        const int32_t maximum = device().max_position(false);
        const int32_t p = device().position();
        current_value->set_label(unsigned_text(p));
        maximum_value->set_label(unsigned_text(maximum));
        retracted_field->SetValue(unsigned_text(p));
        extended_field->SetValue(unsigned_text(p));
        for (wxButton* b : {goto_buttons[0], goto_buttons[1], set_buttons[0], set_buttons[1], stop_buttons[0],
                            stop_buttons[1], reset_button, add_button, close_button, back_button, next_button})
            b->Enable();
        retracted_field->Enable();
        extended_field->Enable();
        reverse_box->Enable();
        name_entry->Enable();
    } catch (const std::exception& e) {
        error_box(std::string("An error occurred while getting values from the focuser. The exact error is detailed "
                              "below:\n\n") +
                      e.what(),
                  wizard_caption, this);
    }
}

Orvantel_Device::Device_Focuser& UI_Focuser_Limits::device() const
{
    if (!focuser)
        throw std::runtime_error("No focuser is connected");
    return *focuser;
}

void UI_Focuser_Limits::show_failure(const std::exception& e)
{
    error_box(std::string("Operation failed.\n\n") + e.what(), "Error", this);
}

void UI_Focuser_Limits::set_locked(bool locked)
{
    for (wxButton* b : stop_buttons)
        b->Enable();
    for (wxWindow* w : {static_cast<wxWindow*>(set_buttons[0]), static_cast<wxWindow*>(set_buttons[1]),
                        static_cast<wxWindow*>(retracted_field), static_cast<wxWindow*>(extended_field),
                        static_cast<wxWindow*>(goto_buttons[0]), static_cast<wxWindow*>(goto_buttons[1]),
                        static_cast<wxWindow*>(reset_button), static_cast<wxWindow*>(close_button)})
        w->Enable(!locked);
    // Back and Next come back as the page allows them.
    back_button->Enable(!locked && shown_page != 1);
    next_button->Enable(!locked && shown_page != 4);
}

void UI_Focuser_Limits::goto_position(wxTextCtrl* field)
{
    if (!field->IsEnabled())
        return;
    try {
        device().set_position(field_position(field));
    } catch (const std::exception& e) {
        show_failure(e);
        return;
    }
    set_locked(true);
}

void UI_Focuser_Limits::on_panel_event(Orv_QZ_Event& event)
{
    if (event.GetId() == Orvantel::Ids::qz_focuser_aborted) {
        set_locked(false);
    } else {
        current_value->set_label(unsigned_text(event.GetInt()));
        maximum_value->set_label(unsigned_text(Orvantel_Device::event_maximum(event)));
    }
    Layout();
}

void UI_Focuser_Limits::on_set_retracted()
{
    try {
        device().sync_position(0);
    } catch (const std::exception& e) {
        show_failure(e);
        return;
    }
    set_buttons[0]->Disable();
    retracted_field->SetValue("0");
}

void UI_Focuser_Limits::on_set_extended()
{
    try {
        const int32_t value = field_position(extended_field);
        device().set_max_position(value);
        maximum_value->set_label(unsigned_text(value));
    } catch (const std::exception& e) {
        show_failure(e);
        return;
    }
    set_buttons[1]->Disable();
    Layout();
    Refresh();
}

void UI_Focuser_Limits::on_reset()
{
    try {
        const int32_t maximum = device().max_position(true);
        device().set_max_position(maximum);
        maximum_value->set_label(unsigned_text(maximum));
    } catch (const std::exception& e) {
        show_failure(e);
        return;
    }
    Layout();
    Refresh();
}

void UI_Focuser_Limits::on_reverse()
{
    // The focuser's own direction is flipped; the box only tells the wizard to hold the page.
    try {
        const bool reversed = device().is_reversed();
        device().set_reverse(!reversed);
    } catch (const std::exception& e) {
        reverse_box->SetValue(false);
        show_failure(e);
    }
}

void UI_Focuser_Limits::on_add()
{
    using namespace Orvantel_Equipment;
    if (name_entry->GetValue().empty()) {
        Orvantel::message_box("Specify a name for this focus profile.", wizard_caption, wxOK | wxICON_WARNING, this);
        return;
    }
    if (has_control_characters(name_entry->GetValue())) {
        error_box(unstorable_name_text, wizard_caption, this);
        return;
    }
    try {
        const int32_t value = field_position(extended_field);
        const std::string device_name = device().device_name();
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
        db.add_focus_limit(stored_name(name_entry->GetValue()), value, device_name);
        db.set_active_focus_limit(stored_name(name_entry->GetValue()), device_name);
        add_button->Disable();
    } catch (const std::exception& e) {
        show_failure(e);
    }
}

void UI_Focuser_Limits::show_page(int number)
{
    for (int i = 0; i < 4; ++i)
        pages[i]->Show(i + 1 == number);
    shown_page = number;
    status_box->Show(number != 1);
    back_button->Enable(number != 1);
    next_button->Enable(number != 4);
}

void UI_Focuser_Limits::on_page_button(int id)
{
    const bool next = id == id_next;
    if (shown_page == 2 && reverse_box->GetValue() && (next || id == id_back)) {
        error_box("Focus motion reverse is active, disable it before continuing", wizard_caption, this);
        Layout();
        return;
    }
    if (next && shown_page < 4)
        show_page(shown_page + 1);
    else if (!next && shown_page > 1)
        show_page(shown_page - 1);
    Layout();
}

void UI_Focuser_Limits::close_wizard() { end_with(1); }
