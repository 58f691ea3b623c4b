#include "panels/controls_filterwheel.h"

#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "devices/device_events.h"
#include "devices/device_filter.h"
#include "devices/indi/indi_filterwheel.h"
#include "devices/indigo/indigo_filterwheel.h"
#include "panels/device_panel_logic.h"
#include "panels/device_panel_support.h"
#include "servers/ui_connection_parameters.h"
#include "servers/ui_filter_rename.h"

#include <stdexcept>
#include <vector>

namespace {
constexpr int kind_wheel = Orvantel_Device::device_filter_wheel;
}

Controls_FilterWheel::Controls_FilterWheel(wxWindow* parent, Orvantel::Advanced_Config* config,
                                           Orvantel::Main_Settings* settings, Orvantel_Device::Device_Filter* initial)
    : BaseControls_Server(parent, "Controls: Filter Wheel", {"Device Controls"}),
      wheel(initial),
      config(config),
      settings(settings)
{
    build_controls();
    load_connection_settings();
    bind_events();
    set_expanded(false);
    hide_pages();
}

// The main window's records are gone by now (its side column goes last): only the client,
// whose threads post to this panel, is ended here.
Controls_FilterWheel::~Controls_FilterWheel() = default;

void Controls_FilterWheel::build_controls()
{
    wxWindow* host = controls_parent();
    const wxFont font = Orvantel_Panels::panel_font();
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    filters = create_combo_box(host, id_filter_box, font, true);
    row->Add(create_static_text(host, "Filter:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(filters, 1, wxEXPAND);
    column->Add(row, 0, wxEXPAND | wxBOTTOM, 5);
    append = create_check_box(host, id_append, "Append filter name to filename", font, true);
    column->Add(append, 0, wxEXPAND | wxBOTTOM, 5);
    rename = create_button(host, id_rename, "Rename All Filters", font, 0);
    column->Add(rename, 0, wxEXPAND);
    add_to_page(column, 0);
}

void Controls_FilterWheel::load_connection_settings()
{
    init_server_settings({config->host.ip_fw_indi, config->host.ip_fw_indigo},
                         {static_cast<unsigned>(config->host.port_fw_indi),
                          static_cast<unsigned>(config->host.port_fw_indigo)},
                         kind_wheel, kind_wheel, config->framework.filterwheel);
    filters->Disable();
    rename->Disable();
    append->Disable();
    append->SetValue(config->fw_filename.append);
}

void Controls_FilterWheel::bind_events()
{
    Bind(wxEVT_BUTTON, &Controls_FilterWheel::on_command, this, id_rename);
    Bind(wxEVT_COMBOBOX, &Controls_FilterWheel::on_command, this, id_filter_box);
    Bind(wxEVT_CHECKBOX, &Controls_FilterWheel::on_command, this, id_append);
    Bind(wxEVT_TEXT_ENTER, &Controls_FilterWheel::on_filter_text_enter, this, id_filter_box);
    Bind(EVT_ORV_QZ, &Controls_FilterWheel::on_wheel_event, this, Orvantel_Device::Event_Ids::filter_names);
    Bind(EVT_ORV_QZ, &Controls_FilterWheel::on_wheel_event, this, Orvantel_Device::Event_Ids::filter_slot);
    move_timer.SetOwner(this, id_move_timer);
    Bind(wxEVT_TIMER, &Controls_FilterWheel::on_move_timeout, this, id_move_timer);
}

void Controls_FilterWheel::connect_server(const std::string& host, int port, int framework)
{
    wheel.reset();
    if (framework == 1) {
        post_log("Initialising for the INDIGO framework");
        wheel = std::make_unique<Orvantel_INDIGO::Indigo_FilterWheel>(this);
        config->host.ip_fw_indigo = host;
        config->host.port_fw_indigo = port;
        config->framework.filterwheel = 1;
    } else {
        post_log("Initialising for the INDI framework");
        wheel = std::make_unique<Orvantel_INDI::Indi_FilterWheel>(this);
        config->host.ip_fw_indi = host;
        config->host.port_fw_indi = port;
        config->framework.filterwheel = 0;
    }
    wheel->connect_server(host, port);
}

void Controls_FilterWheel::disconnect_server()
{
    if (wheel)
        wheel->disconnect_server();
}

void Controls_FilterWheel::choose_device(const std::string& name)
{
    if (!wheel)
        return;
    wheel->set_device_name(name);
    wheel->select_device(name);
    if (wheel->is_device_connected(name)) {
        wheel->watch_device(name);
        set_device_connected(true);
        post_log(name + " is connected and selected");
    } else {
        set_device_connected(false);
        post_log(name + " is disconnected");
        set_append_filter_name(false);
    }
}

void Controls_FilterWheel::connect_device(const std::string& name, bool connect)
{
    if (!wheel)
        return;
    if (connect)
        wheel->connect_device(name);
    else
        wheel->disconnect_device(name);
}

void Controls_FilterWheel::enable_controls(bool on)
{
    if (!on) {
        // A move the wheel never finished ends with the wheel (its server gone): so does the
        // busy indicator that waited for it, with what ended it.
        if (wheel_moving) {
            set_activity(false, false);
            post_log(wheel && !wheel->is_server_connected()
                         ? "Filter change not completed: the connection to the server was lost."
                         : "Filter change not completed: the filter wheel was disconnected.");
        }
        end_move_wait();
        wheel_moving = moving_logged = false;
    }
    set_append_filter_name(on && append->GetValue());
}

void Controls_FilterWheel::open_connection_parameters()
{
    (new Orvantel_Servers::UI_Connection_Parameters<Orvantel_Device::Device_Filter*>(kind_wheel, wheel.get()))
        ->ShowModal();
}

void Controls_FilterWheel::set_append_filter_name(bool on)
{
    // "fw_filename.append" keeps the check box's last state (the toggle stores it): a wheel
    // that disconnects clears the suffix without forgetting the user's choice.
    const int selected = filters->GetSelection();
    on = on && !wheel_moving;
    const std::string name =
        on && selected != wxNOT_FOUND ? Orvantel::from_wx(filters->GetString(static_cast<unsigned>(selected))) : "";
    Orvantel_Panels::apply_filter_name(*settings, on, name);
}

void Controls_FilterWheel::on_command(wxCommandEvent& event)
{
    try {
        switch (event.GetId()) {
        case id_filter_box: {
            if (!wheel)
                return;
            const int index = filters->GetSelection();
            set_activity(true, false);
            // Frames saved from here until the wheel reports its arrival are named after no filter.
            wheel_moving = true;
            moving_logged = false;
            set_append_filter_name(append->GetValue());
            move_target = index >= 0 ? filters->GetString(static_cast<unsigned>(index)).utf8_string() : "";
            wheel->change_filter(index);
            start_move_wait();
            post_log("Attempting to change filter to: " + filters->GetString(static_cast<unsigned>(index)).utf8_string());
            filters->Disable();
            break;
        }
        case id_append:
            config->fw_filename.append = append->GetValue();
            set_append_filter_name(append->GetValue());
            break;
        case id_rename:
            (new Orvantel_Servers::UI__FilterNaming(wheel.get()))->ShowModal();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        post_log(std::string("ERROR: ") + e.what());
        filters->Enable();
        if (event.GetId() == id_filter_box) {
            // The request never left: the wheel stands where it stood.
            end_move_wait();
            wheel_moving = false;
            filters->SetSelection(current_slot);
            set_append_filter_name(append->GetValue());
            set_activity(false, false);
        }
    }
}

void Controls_FilterWheel::start_move_wait()
{
    wait_seconds = Orvantel_Panels::move_wait_seconds(*config);
    move_timer.StartOnce(wait_seconds * 1000);
}

void Controls_FilterWheel::end_move_wait()
{
    move_timer.Stop();
}

void Controls_FilterWheel::on_move_timeout(wxTimerEvent&)
{
    if (!wheel_moving)
        return;
    wheel_moving = moving_logged = false;
    post_log("ERROR: Filter change timed out: the filter wheel did not report reaching " +
             (move_target.empty() ? std::string("the filter") : move_target) + " within " +
             std::to_string(wait_seconds) +
             " s. Check the wheel and its connection, then choose the filter again.");
    // Where the wheel stands is not known: the box shows the last filter it reported, and no
    // filter goes into the file names until the wheel reports one.
    if (current_slot >= 0 && current_slot < static_cast<int>(filters->GetCount()))
        filters->SetSelection(current_slot);
    filters->Enable();
    set_activity(false, false);
    Orvantel_Panels::apply_filter_name(*settings, false, "");
}

void Controls_FilterWheel::on_filter_text_enter(wxCommandEvent&)
{
    if (!wheel)
        return;
    const int selected = filters->GetSelection();
    const wxString typed = filters->GetValue();
    if (selected != wxNOT_FOUND && typed == filters->GetString(static_cast<unsigned>(selected)))
        return;
    post_log("Attempting to rename filter to: " + typed.utf8_string());
    try {
        wheel->rename_filter(typed.utf8_string(), current_slot);
    } catch (const std::runtime_error& e) {
        Orvantel::message_box(std::string("Unable to rename filter: ") + e.what(), "Warning",
                              wxOK | wxICON_WARNING, this);
        post_log("ERROR: Unable to rename filter");
    }
}

void Controls_FilterWheel::show_filter_names(const std::vector<std::string>& names, int slot)
{
    filters->Clear();
    if (names.empty()) {
        filters->Disable();
        rename->Disable();
        append->Disable();
        post_log("No slots found");
    } else {
        for (const auto& name : names) {
            filters->Append(Orvantel::to_wx(name));
            post_log("Added filter: " + name + " to list");
        }
        if (slot < 0 || slot >= static_cast<int>(names.size()))
            throw std::runtime_error("The wheel's current slot " + std::to_string(slot + 1) +
                                     " is not in its list of filters");
        filters->SetSelection(slot);
        current_slot = slot;
        post_log("Added filters to list, current filter is: " + names[static_cast<size_t>(slot)]);
        filters->Enable();
        if (filters->GetSelection() != wxNOT_FOUND) {
            rename->Enable();
            append->Enable();
        }
    }
    // As wide as the names up to the limit: the side column keeps its width.
    fit_choice_to_entries(filters, choice_width_limit(filters));
    set_append_filter_name(append->GetValue());
}

void Controls_FilterWheel::on_wheel_event(Orv_QZ_Event& event)
{
    if (Orvantel_Device::event_device_kind(event) != kind_wheel)
        return;
    try {
        if (event.GetId() == Orvantel_Device::Event_Ids::filter_slot) {
            if (event.flag) {
                if (!moving_logged)
                    post_log("Filter wheel moving");
                moving_logged = true;
                wheel_moving = true;
                set_append_filter_name(append->GetValue());
                start_move_wait();   // the wheel is alive: its wait starts again
                return;
            }
            const int slot = Orvantel_Device::event_number(event);
            // The slot the box already shows, with no move under way: nothing changes.
            if (!wheel_moving && slot == current_slot && filters->GetSelection() == slot && filters->IsEnabled())
                return;
            wheel_moving = false;
            moving_logged = false;
            end_move_wait();
            if (slot < 0 || slot >= static_cast<int>(filters->GetCount()))
                throw std::runtime_error("The wheel reported slot " + std::to_string(slot + 1) +
                                         ", which is not in its list of filters");
            filters->SetSelection(slot);
            fit_choice_to_entries(filters, choice_width_limit(filters));
            post_log("Filter changed to: " + filters->GetString(static_cast<unsigned>(slot)).utf8_string());
            set_append_filter_name(append->GetValue());
            current_slot = slot;
            filters->Enable();
            set_activity(false, false);
            return;
        }
        if (!wheel)
            return;
        std::vector<std::string> names;
        wheel->read_filter_details(names);
        if (!event.flag && !names.empty() && names.size() == filters->GetCount() && filters->IsEnabled()) {
            // The same names defined again (the server repeats its definitions to each new
            // client, a camera's among them) with the wheel where the box shows it: nothing
            // changes, on screen or in the log.
            bool same = true;
            for (size_t i = 0; same && i < names.size(); ++i)
                same = Orvantel::from_wx(filters->GetString(static_cast<unsigned>(i))) == names[i];
            if (same && wheel->current_filter() == filters->GetSelection() && current_slot == filters->GetSelection())
                return;
        }
        show_filter_names(names, names.empty() ? 0 : wheel->current_filter());
        if (event.flag)
            post_log("Filter successfully Renamed");
    } catch (const std::exception& e) {
        post_log(std::string("ERROR: ") + e.what());
        if (event.GetId() == Orvantel_Device::Event_Ids::filter_slot)
            set_activity(false, false);
    }
}
