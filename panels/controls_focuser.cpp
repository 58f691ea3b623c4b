#include "panels/controls_focuser.h"

#include "app/advanced_config.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "astro/orv_database.h"
#include "devices/device_events.h"
#include "devices/device_focuser.h"
#include "devices/indi/indi_focuser.h"
#include "devices/indigo/indigo_focuser.h"
#include "panels/device_panel_logic.h"
#include "panels/device_panel_support.h"
#include "panels/focuser_dialogs.h"
#include "servers/ui_connection_parameters.h"

#include <wx/dialog.h>

#include <chrono>
#include <climits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
constexpr int kind_focuser = Orvantel_Device::device_focuser;
const char* const debug_tag = "[FOCUSER] ";
const wxString no_data = "No Data";
// A number the focuser reports without a usable value.
const wxString unknown_text = "Unknown";
} // namespace

Controls_Focuser::Controls_Focuser(wxWindow* parent, Orvantel::Advanced_Config* config,
                                   Orvantel_Device::Device_Focuser* initial)
    : BaseControls_Server(parent, "Controls: Focuser", {"Focus Controls", "Preset Controls", "Park & Reset Controls"}),
      focuser(initial),
      config(config)
{
    wxWindow* host = controls_parent();
    const wxFont font = Orvantel_Panels::panel_font();

    auto* page1 = new wxBoxSizer(wxVERTICAL);
    auto* temperature_row = new wxBoxSizer(wxHORIZONTAL);
    temperature = create_static_text(host, no_data, font);
    temperature_row->Add(create_static_text(host, "Temperature:", font), 0, wxALIGN_CENTER_VERTICAL);
    temperature_row->AddStretchSpacer(1);
    temperature_row->Add(temperature, 0, wxALIGN_CENTER_VERTICAL);
    page1->Add(temperature_row, 0, wxEXPAND | wxBOTTOM, 5);
    page1->Add(value_pair(host, 0), 0, wxEXPAND | wxBOTTOM, 5);
    init_focuser_movement(host, page1);
    add_to_page(page1, 0);

    auto* page2 = new wxBoxSizer(wxVERTICAL);
    page2->Add(value_pair(host, 1), 0, wxEXPAND | wxBOTTOM, 5);
    init_focuser_profiles(host, page2);
    init_focuser_limits(host, page2);
    add_to_page(page2, 1);

    auto* page3 = new wxBoxSizer(wxVERTICAL);
    park = create_button(host, id_park, "Park Focuser", font, 0);
    park->SetToolTip("Return the focuser to the maximum inward position.");
    reset = create_button(host, id_reset, "Reset Focuser", font, 0);
    reset->SetToolTip("Resets the focuser device ranges back to default values");
    page3->Add(park, 0, wxEXPAND | wxBOTTOM, 5);
    page3->Add(reset, 0, wxEXPAND);
    add_to_page(page3, 2);

    bind_events();
    init_state();
}

Controls_Focuser::~Controls_Focuser() = default;

wxSizer* Controls_Focuser::value_pair(wxWindow* host, int index)
{
    const wxFont font = Orvantel_Panels::panel_font();
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* maximum_row = new wxBoxSizer(wxHORIZONTAL);
    maximum_labels[size_t(index)] = create_static_text(host, no_data, font);
    maximum_row->Add(create_static_text(host, "Maximum Steps:", font), 0, wxALIGN_CENTER_VERTICAL);
    maximum_row->AddStretchSpacer(1);
    maximum_row->Add(maximum_labels[size_t(index)], 0, wxALIGN_CENTER_VERTICAL);
    auto* position_row = new wxBoxSizer(wxHORIZONTAL);
    position_labels[size_t(index)] = create_static_text(host, no_data, font);
    position_row->Add(create_static_text(host, "Current Position::", font), 0, wxALIGN_CENTER_VERTICAL);
    position_row->AddStretchSpacer(1);
    position_row->Add(position_labels[size_t(index)], 0, wxALIGN_CENTER_VERTICAL);
    column->Add(maximum_row, 0, wxEXPAND | wxBOTTOM, 3);
    column->Add(position_row, 0, wxEXPAND);
    return column;
}

void Controls_Focuser::init_focuser_movement(wxWindow* host, wxSizer* column)
{
    const wxFont font = Orvantel_Panels::panel_font();
    stop_movement = create_button(host, id_stop_movement, "STOP MOVEMENT", font, 0);
    column->Add(stop_movement, 0, wxEXPAND | wxBOTTOM, 5);

    auto* goto_row = new wxBoxSizer(wxHORIZONTAL);
    position_entry = create_text_ctrl_styled(host, id_position, make_char_validator(Orvantel_Panels::chars_digits), font, wxTE_PROCESS_ENTER);
    goto_button = create_button(host, id_goto, "GOTO", font, 0);
    goto_row->Add(position_entry, 1, wxEXPAND | wxRIGHT, 5);
    goto_row->Add(goto_button, 0);
    column->Add(goto_row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* fine_row = new wxBoxSizer(wxHORIZONTAL);
    slider = create_slider(host, id_slider, 250, 0, 500);
    range = create_choice(host, id_range, font);
    Orvantel_Panels::swallow_mouse_wheel(range);
    fine_row->Add(create_static_text(host, "Fine:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    fine_row->Add(slider, 1, wxEXPAND | wxRIGHT, 5);
    fine_row->Add(range, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(fine_row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* direction_row = new wxBoxSizer(wxHORIZONTAL);
    direction = create_choice(host, id_direction, font);
    Orvantel_Panels::swallow_mouse_wheel(direction);
    direction_row->Add(create_static_text(host, "Focuser Direction:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    direction_row->Add(direction, 1, wxEXPAND);
    column->Add(direction_row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* backlash_row = new wxBoxSizer(wxHORIZONTAL);
    backlash = create_check_box(host, id_backlash, "Backlash", font, true);
    backlash_steps =
        create_text_ctrl_styled(host, id_backlash_steps, make_char_validator(Orvantel_Panels::chars_digits), font, wxTE_PROCESS_ENTER);
    backlash_row->Add(backlash, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    backlash_row->Add(backlash_steps, 1, wxEXPAND);
    column->Add(backlash_row, 0, wxEXPAND);
}

void Controls_Focuser::init_focuser_profiles(wxWindow* host, wxSizer* column)
{
    const wxFont font = Orvantel_Panels::panel_font();
    auto* name_label = create_static_text(host, "Preset Name:", font);
    auto* value_label = create_static_text(host, "Preset Value:", font);
    presets = create_choice(host, id_preset_choice, font);
    Orvantel_Panels::swallow_mouse_wheel(presets);
    preset_value = create_text_ctrl(host, wxID_ANY, font, false);
    preset_goto = create_button(host, id_preset_goto, "GOTO", font, 0);
    preset_add = create_button(host, id_preset_add, "ADD", font, 0);
    preset_update = create_button(host, id_preset_update, "UPDATE", font, 0);
    preset_delete = create_button(host, id_preset_delete, "DELETE", font, 0);
    Orvantel_Panels::equalise({name_label, value_label});

    auto* name_row = new wxBoxSizer(wxHORIZONTAL);
    name_row->Add(name_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    name_row->Add(presets, 1, wxEXPAND);
    auto* value_row = new wxBoxSizer(wxHORIZONTAL);
    value_row->Add(value_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    value_row->Add(preset_value, 1, wxEXPAND | wxRIGHT, 5);
    value_row->Add(preset_goto, 0);
    auto* edit_row = new wxBoxSizer(wxHORIZONTAL);
    edit_row->Add(preset_add, 1, wxEXPAND | wxRIGHT, 5);
    edit_row->Add(preset_update, 1, wxEXPAND | wxRIGHT, 5);
    edit_row->Add(preset_delete, 0);
    column->Add(name_row, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    column->Add(value_row, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(edit_row, 0, wxEXPAND | wxBOTTOM, 8);
}

void Controls_Focuser::init_focuser_limits(wxWindow* host, wxSizer* column)
{
    const wxFont font = Orvantel_Panels::panel_font();
    limits = create_choice(host, id_limits_choice, font);
    Orvantel_Panels::swallow_mouse_wheel(limits);
    limits_delete = create_button(host, id_limits_delete, "Delete", font, 0);
    limits_setup = create_button(host, id_limits_setup, "Setup Focuser Limits", font, 0);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(create_static_text(host, "Profile:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(limits, 1, wxEXPAND | wxRIGHT, 5);
    row->Add(limits_delete, 0);
    column->Add(row, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(limits_setup, 0, wxEXPAND);
    auto_focus = create_button(host, id_auto_focus, "Auto Focus", font, 0);
    column->Add(auto_focus, 0, wxEXPAND | wxTOP, 5);
}

void Controls_Focuser::init_state()
{
    init_server_settings({config->host.ip_focuser_indi, config->host.ip_focuser_indigo},
                         {static_cast<unsigned>(config->host.port_focuser_indi),
                          static_cast<unsigned>(config->host.port_focuser_indigo)},
                         kind_focuser, kind_focuser, config->framework.focuser);
    direction->Append("Normal");
    direction->Append("Reversed");
    for (const char* n : {"10", "20", "50", "100", "200"})
        range->Append(n);
    range->SetStringSelection("100");
    fit_choice_to_entries(direction);
    fit_choice_to_entries(range);
    enable_controls(false);
    set_expanded(false);
    hide_pages();
}

void Controls_Focuser::bind_events()
{
    for (int id : {id_stop_movement, id_header_stop, id_goto, id_park, id_reset})
        Bind(wxEVT_BUTTON, &Controls_Focuser::on_command, this, id);
    Bind(wxEVT_CHOICE, &Controls_Focuser::on_command, this, id_range);
    Bind(wxEVT_CHOICE, &Controls_Focuser::on_command, this, id_direction);
    Bind(wxEVT_CHECKBOX, &Controls_Focuser::on_command, this, id_backlash);
    slider->Bind(wxEVT_SCROLL_THUMBRELEASE, &Controls_Focuser::on_slider_released, this);
    Bind(wxEVT_TEXT_ENTER, &Controls_Focuser::on_text_enter, this, id_position);
    Bind(wxEVT_TEXT_ENTER, &Controls_Focuser::on_text_enter, this, id_backlash_steps);
    for (int id : {id_preset_goto, id_preset_add, id_preset_delete, id_preset_update})
        Bind(wxEVT_BUTTON, &Controls_Focuser::on_preset_command, this, id);
    Bind(wxEVT_CHOICE, &Controls_Focuser::on_preset_command, this, id_preset_choice);
    Bind(wxEVT_BUTTON, &Controls_Focuser::on_limits_command, this, id_limits_setup);
    Bind(wxEVT_BUTTON, &Controls_Focuser::on_limits_command, this, id_auto_focus);
    Bind(wxEVT_BUTTON, &Controls_Focuser::on_limits_command, this, id_limits_delete);
    Bind(wxEVT_CHOICE, &Controls_Focuser::on_limits_command, this, id_limits_choice);
    namespace Ev = Orvantel_Device::Event_Ids;
    for (int id : {Ev::focuser_temperature, Ev::focuser_position, Ev::focuser_position_limit,
                   Ev::focuser_backlash_steps, Ev::focuser_backlash, Ev::focuser_aborted, Ev::focuser_reversed})
        Bind(EVT_ORV_QZ, &Controls_Focuser::on_focuser_event, this, id);
    move_timer.SetOwner(this, id_move_timer);
    Bind(wxEVT_TIMER, &Controls_Focuser::on_move_timeout, this, id_move_timer);
}

void Controls_Focuser::end_move(const std::string& line)
{
    move_timer.Stop();
    const bool was_moving = moving;
    moving = false;
    set_activity(false, false);
    if (was_moving && !line.empty())
        post_log(line);
}

void Controls_Focuser::start_move_wait()
{
    wait_seconds = Orvantel_Panels::move_wait_seconds(*config);
    move_timer.StartOnce(wait_seconds * 1000);
}

void Controls_Focuser::on_move_timeout(wxTimerEvent&)
{
    if (!moving)
        return;
    end_move("ERROR: Focuser move timed out: the focuser reported nothing for " +
             std::to_string(wait_seconds) + " s. Check the focuser and its connection, then move it again.");
}

// ---- the base's operations ----------------------------------------------------------------------

void Controls_Focuser::connect_server(const std::string& host, int port, int framework)
{
    focuser.reset();
    if (framework == 1) {
        focuser = std::make_unique<Orvantel_INDIGO::Indigo_Focuser>(this);
        post_log("Initialising for the INDIGO framework");
        config->host.ip_focuser_indigo = host;
        config->host.port_focuser_indigo = port;
        config->framework.focuser = 1;
    } else {
        focuser = std::make_unique<Orvantel_INDI::Indi_Focuser>(this);
        post_log("Initialising for the INDI framework");
        config->host.ip_focuser_indi = host;
        config->host.port_focuser_indi = port;
        config->framework.focuser = 0;
    }
    focuser->connect_server(host, port);
}

void Controls_Focuser::disconnect_server()
{
    if (focuser)
        focuser->disconnect_server();
}

void Controls_Focuser::choose_device(const std::string& name)
{
    if (!focuser)
        return;
    focuser->set_device_name(name);
    focuser->select_device(name);
    if (focuser->is_device_connected(name)) {
        focuser->watch_device(name);
        set_device_connected(true);
        post_log(name + " is connected and selected");
    } else {
        set_device_connected(false);
        post_log(name + " is disconnected");
    }
}

void Controls_Focuser::connect_device(const std::string& name, bool connect)
{
    if (!focuser)
        return;
    if (connect)
        focuser->connect_device(name);
    else
        focuser->disconnect_device(name);
}

void Controls_Focuser::enable_controls(bool on)
{
    if (!on) {
        // A move the focuser never finished ends with it, with what ended it.
        if (moving)
            end_move(focuser && !focuser->is_server_connected()
                         ? "Focuser move not completed: the connection to the server was lost."
                         : "Focuser move not completed: the focuser was disconnected.");
        // Usable once the focuser has told its direction (a focuser without a reverse
        // property never does): until then it would offer an empty choice.
        direction->SetSelection(wxNOT_FOUND);
        direction->Disable();
        temperature->set_label(no_data);
        for (auto* l : maximum_labels)
            l->set_label(no_data);
        for (auto* l : position_labels)
            l->set_label(no_data);
        request_relayout();
    }
    for (wxWindow* w : std::initializer_list<wxWindow*>{stop_movement, position_entry, backlash, park, reset, presets,
                                                       preset_value, preset_goto, preset_add, preset_update,
                                                       preset_delete, limits, limits_setup, auto_focus})
        w->Enable(on);
    limits_delete->Enable(on && limits->GetSelection() != wxNOT_FOUND);
    backlash_steps->Enable(on && backlash->GetValue());
    // The lists are read from the focus database when a focuser is there to use them: at
    // start-up, and while no focuser is connected, the database is not touched.
    if (!on)
        return;
    refresh_presets();
    refresh_limits();
    read_focuser_values();
}

void Controls_Focuser::open_connection_parameters()
{
    (new Orvantel_Servers::UI_Connection_Parameters<Orvantel_Device::Device_Focuser*>(kind_focuser, focuser.get()))
        ->ShowModal();
}

// ---- the view -------------------------------------------------------------------------------------

wxString Controls_Focuser::position_text() const { return position_labels[0]->GetLabel(); }
wxString Controls_Focuser::maximum_text() const { return maximum_labels[0]->GetLabel(); }
wxString Controls_Focuser::temperature_text() const { return temperature->GetLabel(); }

void Controls_Focuser::set_position_labels(int position, int maximum)
{
    for (auto* l : position_labels)
        l->set_label(wxString::Format("%d", position));
    for (auto* l : maximum_labels)
        l->set_label(wxString::Format("%d", maximum));
}

void Controls_Focuser::centre_slider(int position)
{
    const auto [low, high] = Orvantel_Panels::fine_slider_range(position, fine_range);
    slider->SetRange(low, high);
    slider->SetValue(position);
}

void Controls_Focuser::read_focuser_values()
{
    if (!focuser)
        return;
    // The properties may still be on their way from the server right after a connection.
    for (int attempt = 1; attempt <= 10; ++attempt) {
        try {
            const int maximum = focuser->max_position(false);
            int position = 0;
            try {
                position = focuser->position();
            } catch (const Orvantel_Device::Unknown_Position&) {
                // Known to be unknown: shown so, and nothing to wait for.
                for (auto* l : maximum_labels)
                    l->set_label(wxString::Format("%d", maximum));
                for (auto* l : position_labels)
                    l->set_label(unknown_text);
                return;
            }
            last_position = position;
            set_position_labels(position, maximum);
            centre_slider(position);
            log_line(std::string(debug_tag) + " Got values after " + std::to_string(attempt) + " retries",
                     Log_Level::info);
            return;
        } catch (const std::exception& e) {
            log_line(std::string(debug_tag) + " Attempt " + std::to_string(attempt) + " " + e.what(), Log_Level::info);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

void Controls_Focuser::forward_to_wizard(Orvantel::Ids::Qz_Event_Id id, int position, int maximum)
{
    if (autofocus_dialog && id == Orvantel_Device::Event_Ids::focuser_aborted) {
        Orv_QZ_Event stopped(EVT_ORV_QZ, id);
        stopped.int1 = kind_focuser;
        autofocus_dialog->GetEventHandler()->AddPendingEvent(stopped);
    }
    if (!limits_wizard)
        return;
    Orv_QZ_Event notice(EVT_ORV_QZ, id);
    notice.int1 = kind_focuser;
    // The wizard reads the position from the command integer; the maximum travels as in the
    // client's own notices.
    notice.SetInt(position);
    Orvantel_Device::event_number(notice) = position;
    Orvantel_Device::event_maximum(notice) = maximum;
    limits_wizard->GetEventHandler()->AddPendingEvent(notice);
}

void Controls_Focuser::reset_focuser()
{
    if (!focuser)
        return;
    try {
        const int maximum = focuser->max_position(true);
        focuser->set_max_position(maximum);
        limits->SetSelection(wxNOT_FOUND);
    } catch (const std::exception& e) {
        Orvantel::message_box(
            std::string("Unable to reset the device. The exact error is detailed below:\n\n") + e.what(),
            "Focuser Problem", wxOK | wxICON_INFORMATION, this);
    }
}

// ---- handlers -------------------------------------------------------------------------------------

void Controls_Focuser::on_command(wxCommandEvent& event)
{
    if (!focuser)
        return;
    try {
        switch (event.GetId()) {
        case id_stop_movement:
        case id_header_stop:
            slider_move = false;
            try {
                focuser->abort_motion();
                post_log("Stopping focus movement");
            } catch (const std::exception& e) {
                post_log(std::string("Error: ") + e.what());
                Orvantel::message_box(
                    std::string("Unable to stop the focuser movement. The exact error is detailed below:\n\n") +
                        e.what(),
                    "Error", wxOK | wxICON_ERROR, this);
            }
            break;
        case id_goto: {
            slider_move = false;
            // An empty field goes to 0; anything else must read as a position the focuser has.
            const std::string text = Orvantel::from_wx(position_entry->GetValue());
            const auto typed = text.empty() ? std::optional<int>(0) : typed_position(text);
            if (!typed)
                break;
            const int target = *typed;
            focuser->set_position(target);
            post_log("Attempting to move the focuser to position: " + std::to_string(target));
            break;
        }
        case id_range: {
            fine_range = Orvantel_Panels::field_number(Orvantel::from_wx(range->GetStringSelection()), 1, 1000000)
                             .value_or(fine_range);
            post_log("Changed the range of the fine focus control to: " + std::to_string(fine_range) + " steps");
            centre_slider(focuser->position());
            break;
        }
        case id_direction:
            focuser->set_reverse(direction->GetStringSelection() == "Reversed");
            break;
        case id_backlash:
            backlash_steps->Enable(backlash->GetValue());
            focuser->set_backlash(backlash->GetValue());
            break;
        case id_park:
            if (Orvantel::message_box("This function will move the focuser to the minimum position.", "Park Focuser",
                                      wxYES_NO | wxICON_QUESTION, this) == wxYES) {
                position_entry->ChangeValue("0");
                focuser->move_to_zero();
                post_log("Focuser moving to the home position");
            }
            break;
        case id_reset:
            if (Orvantel::message_box("This function will reset the focus device back to default values",
                                      "Reset Focuser", wxYES_NO | wxICON_QUESTION, this) == wxYES)
                reset_focuser();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        post_log(std::string("ERROR: ") + e.what());
    }
}

void Controls_Focuser::refuse_entry(const std::string& text)
{
    post_log(text);
    Orvantel::message_box(text, "Invalid Entry", wxOK | wxICON_WARNING, this);
}

std::optional<int> Controls_Focuser::typed_position(const std::string& text)
{
    // The focuser's own travel when it tells it; the int range otherwise.
    int maximum = INT_MAX;
    try {
        if (const int travel = focuser->max_position(false); travel > 0)
            maximum = travel;
    } catch (const std::exception&) {
    }
    const auto position = Orvantel_Panels::field_number(text, 0, maximum);
    if (!position)
        refuse_entry(Orvantel_Panels::field_refusal("Focuser position", 0, maximum));
    return position;
}

void Controls_Focuser::on_slider_released(wxScrollEvent&)
{
    if (!focuser)
        return;
    slider_move = true;
    try {
        focuser->set_position(slider->GetValue());
    } catch (const std::exception& e) {
        post_log(std::string("ERROR: ") + e.what());
    }
}

void Controls_Focuser::on_text_enter(wxCommandEvent& event)
{
    if (!focuser)
        return;
    try {
        if (event.GetId() == id_position) {
            const wxString text = position_entry->GetValue();
            if (text.empty()) {
                Orvantel::message_box("Enter a valid number for the focus value", "Invalid Entry",
                                      wxOK | wxICON_WARNING, this);
                return;
            }
            const auto target = typed_position(Orvantel::from_wx(text));
            if (!target)
                return;
            slider_move = false;
            post_log("Moving the focuser to position: " + text.utf8_string());
            focuser->set_position(*target);
        } else {
            const wxString text = backlash_steps->GetValue();
            if (text.empty()) {
                Orvantel::message_box("Enter a valid number for the backlash setting", "Invalid Entry",
                                      wxOK | wxICON_WARNING, this);
                return;
            }
            const auto steps = Orvantel_Panels::field_number(Orvantel::from_wx(text), 0, INT_MAX);
            if (!steps) {
                refuse_entry(Orvantel_Panels::field_refusal("Backlash steps", 0, INT_MAX));
                return;
            }
            post_log("Changing backlash setting to: " + text.utf8_string());
            focuser->set_backlash_steps(*steps);
        }
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("Unable to set value: ") + e.what(), "Focuser Error",
                              wxOK | wxICON_WARNING, this);
    }
}

void Controls_Focuser::on_focuser_event(Orv_QZ_Event& event)
{
    if (Orvantel_Device::event_device_kind(event) != kind_focuser)
        return;
    namespace Ev = Orvantel_Device::Event_Ids;
    const int value = Orvantel_Device::event_number(event);
    const int maximum = Orvantel_Device::event_maximum(event);
    const int id = event.GetId();
    try {
        if (id == Ev::focuser_temperature) {
            temperature->set_label(Orvantel_Device::event_value_unknown(event)
                                       ? wxString(unknown_text)
                                       : Orvantel::to_wx(Orvantel_Panels::temperature_text(value)));
        } else if (id == Ev::focuser_position && Orvantel_Device::event_value_unknown(event)) {
            // No number to show, to centre the slider on or to put in the GOTO field: the field
            // keeps what the user or the last known position put there.
            for (auto* l : position_labels)
                l->set_label(unknown_text);
            if (!event.flag && moving)
                end_move("");
            else if (event.flag && moving)
                start_move_wait();
            if (!position_unknown_logged)
                post_log("The focuser reports no usable position: it is unknown");
            position_unknown_logged = true;
        } else if (id == Ev::focuser_position) {
            position_unknown_logged = false;
            const int device_maximum = focuser ? focuser->max_position(false) : maximum;
            last_position = value;
            set_position_labels(value, device_maximum);
            centre_slider(value);
            if (slider_move) {
                position_entry->ChangeValue(wxString::Format("%d", value));
            } else if (!event.flag) {
                end_move("");
                position_entry->ChangeValue(wxString::Format("%d", value));
                forward_to_wizard(Ev::focuser_aborted, value, device_maximum);
                post_log("Focuser is at position: " + std::to_string(value));
            } else if (!moving) {
                post_log("Focuser is moving to position: " + std::to_string(value));
                set_activity(true, true);
                moving = true;
                start_move_wait();
            } else {
                start_move_wait();   // still moving: alive
            }
            // The INDIGO client leaves the maximum out of its position notices: the one just read.
            forward_to_wizard(Ev::focuser_position, value, maximum ? maximum : device_maximum);
        } else if (id == Ev::focuser_position_limit) {
            for (auto* l : maximum_labels)
                l->set_label(wxString::Format("%d", maximum));
            // Its limits notice carries no position: the last one the focuser reported.
            forward_to_wizard(Ev::focuser_position, value ? value : last_position, maximum);
        } else if (id == Ev::focuser_backlash_steps) {
            backlash_steps->ChangeValue(wxString::Format("%d", value));
            post_log("Backlash value is: " + std::to_string(value));
        } else if (id == Ev::focuser_backlash) {
            backlash->SetValue(event.flag);
            backlash_steps->Enable(event.flag);
            post_log(std::string("Backlash toggle is: ") + (event.flag ? "ON" : "OFF"));
        } else if (id == Ev::focuser_aborted) {
            forward_to_wizard(Ev::focuser_aborted, last_position, 0);
            post_log("Focuser manually stopped.");
        } else if (id == Ev::focuser_reversed) {
            direction->SetSelection(event.flag ? 1 : 0);
            direction->Enable();
            return;
        }
    } catch (const std::exception& e) {
        post_log(std::string("ERROR: ") + e.what());
    }
    request_relayout();
}

// ---- presets and limits --------------------------------------------------------------------------------

std::string Controls_Focuser::selected_preset() const
{
    return presets->GetSelection() == wxNOT_FOUND ? std::string() : presets->GetStringSelection().utf8_string();
}

void Controls_Focuser::refresh_presets()
{
    presets->Clear();
    try {
        std::vector<std::string> names;
        std::vector<int> values;
        std::string active;
        {
            Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
            db.list_focus_profiles(names, values);
            db.get_active_focus_profile(active);
        }
        for (const auto& n : names)
            presets->Append(Orvantel::to_wx(n));
        presets->SetStringSelection(Orvantel::to_wx(active));
    } catch (const std::exception& e) {
        post_log(std::string("Error: ") + e.what());
    }
    presets->Enable();
    const bool chosen = presets->GetCount() > 0 && presets->GetSelection() != wxNOT_FOUND;
    for (wxWindow* w : std::initializer_list<wxWindow*>{preset_update, preset_delete, preset_goto})
        w->Enable(chosen);
    show_preset_value();
}

void Controls_Focuser::show_preset_value()
{
    int value = -1;
    const std::string name = selected_preset();
    if (!name.empty()) {
        try {
            Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
            db.get_focus_value(name, value);
        } catch (const std::exception& e) {
            post_log(std::string("Error: ") + e.what());
            value = -1;
        }
    }
    if (value == -1) {
        preset_value->ChangeValue("");
        post_log_kind("No focus preset data available", kind_focuser, true);
    } else {
        preset_value->ChangeValue(wxString::Format("%d", value));
    }
}

void Controls_Focuser::on_preset_command(wxCommandEvent& event)
{
    if (!focuser)
        return;
    try {
        const int p = focuser->position();
        const std::string name = selected_preset();
        switch (event.GetId()) {
        case id_preset_goto: {
            int v = -1;
            {
                Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
                db.get_focus_value(name, v);
            }
            if (v < 0)
                throw std::runtime_error("No focus preset data available");
            focuser->set_position(v);
            post_log("Refocusing with profile: " + name + ", value: " + std::to_string(v));
            break;
        }
        case id_preset_add:
            if (Orvantel_Panels::run_focus_profile_dialog(p) == 0) {
                std::string added;
                {
                    Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
                    db.get_active_focus_profile(added);
                }
                post_log("Added new focus preset: " + added + " with value: " + std::to_string(p));
                refresh_presets();
            }
            break;
        case id_preset_delete: {
            int stored = -1;
            {
                Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
                db.get_focus_value(name, stored);
            }
            if (Orvantel::message_box("Delete the profile detailed below?\n\n'" + name +
                                          "' with focus value=" + std::to_string(stored),
                                      "Delete Profile?", wxYES_NO | wxICON_QUESTION, this) != wxYES)
                break;
            {
                Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
                db.delete_focus_profile(name);
                db.set_active_focus_profile("NONE");
            }
            preset_value->ChangeValue("");
            post_log("Deleted focus preset: " + name);
            refresh_presets();
            break;
        }
        case id_preset_update:
            if (Orvantel::message_box("Update the profile detailed below?\n\n'" + name +
                                          "' with focus value=" + std::to_string(p),
                                      "Update Profile?", wxYES_NO | wxICON_QUESTION, this) != wxYES)
                break;
            {
                Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
                db.update_focus_profile(name, p);
            }
            post_log("Updated focus preset: " + name + " with value: " + std::to_string(p));
            show_preset_value();
            break;
        case id_preset_choice: {
            int stored = -1;
            {
                Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
                db.set_active_focus_profile(name);
                db.get_focus_value(name, stored);
            }
            post_log("Selected focus preset: " + name + " with value: " + std::to_string(stored));
            const bool chosen = !name.empty();
            for (wxWindow* w : std::initializer_list<wxWindow*>{preset_delete, preset_update, preset_goto})
                w->Enable(chosen);
            show_preset_value();
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        post_log(std::string("ERROR: ") + e.what());
    }
}

void Controls_Focuser::refresh_limits()
{
    if (!focuser)
        return;
    try {
        const std::string device = focuser->device_name();
        std::vector<std::string> names;
        std::vector<int> values;
        std::string active;
        int value = -1;
        {
            Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
            db.list_focus_limits(names, values, device);
            db.get_active_focus_limit(active, device);
            if (!active.empty())
                db.get_focus_limit_value(active, value, device);
        }
        limits->Clear();
        for (const auto& n : names)
            limits->Append(Orvantel::to_wx(n));
        if (names.empty())
            return;
        limits->SetStringSelection(Orvantel::to_wx(active));
        limits->Enable();
        if (limits->GetSelection() != wxNOT_FOUND) {
            limits_delete->Enable();
            focuser->set_max_position(value);
        } else {
            limits_delete->Disable();
        }
    } catch (const std::exception& e) {
        post_log(std::string("Error: ") + e.what());
    }
}

void Controls_Focuser::on_limits_command(wxCommandEvent& event)
{
    if (!focuser)
        return;
    try {
        switch (event.GetId()) {
        case id_limits_choice: {
            const std::string device = focuser->device_name();
            const std::string name =
                limits->GetSelection() == wxNOT_FOUND ? std::string() : limits->GetStringSelection().utf8_string();
            int value = -1;
            {
                Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
                db.set_active_focus_limit(name, device);
                db.get_focus_limit_value(name, value, device);
            }
            if (name.empty()) {
                limits_delete->Disable();
            } else {
                limits_delete->Enable();
                focuser->set_max_position(value);
            }
            break;
        }
        case id_limits_delete:
            if (limits->GetSelection() != wxNOT_FOUND) {
                Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
                db.delete_focus_limit(limits->GetStringSelection().utf8_string());
            }
            refresh_limits();
            break;
        case id_limits_setup: {
            wxDialog* wizard = Orvantel_Panels::make_focuser_limits_wizard(focuser.get());
            limits_wizard = wizard;
            wizard->ShowModal();
            limits_wizard = nullptr;
            delete wizard;
            refresh_limits();
            break;
        }
        case id_auto_focus:
            autofocus_dialog = Orvantel_Panels::make_autofocus_dialog(this, focuser.get());
            autofocus_dialog->ShowModal();
            autofocus_dialog = nullptr;
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        limits_wizard = nullptr;
        autofocus_dialog = nullptr;
        post_log(std::string("ERROR: ") + e.what());
    }
}
