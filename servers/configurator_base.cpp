#include "servers/configurator_base.h"

#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/busy_wait.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "astro/orv_database.h"
#include "servers/busy_stacking.h"
#include "servers/ui_server_add_driver.h"
#include "servers/ui_ssh_login.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <utility>

namespace Orvantel_Servers {

namespace Id = Configurator_Ids;

namespace {

const char* tag_prefix(int tag)
{
    switch (tag) {
    case tag_configurator: return "[CONFIGURATOR] ";
    case tag_ssh: return "[SSH] ";
    case tag_database: return "[DATABASE] ";
    case tag_indigo: return "[INDIGO] ";
    case tag_error: return "[ERROR] ";
    default: return "";
    }
}

void show_error(wxWindow* parent, const std::string& text)
{
    Orvantel::message_box(text, "Configurator", wxOK | wxICON_ERROR | wxCENTRE, parent);
}

wxString copied_text(uint64_t bytes)
{
    if (bytes < 1000000)
        return wxString::Format("%llu kB copied", static_cast<unsigned long long>((bytes + 999) / 1000));
    return wxString::Format("%.1f MB copied", double(bytes) / 1e6);
}

// Driver names stored from pretty-printed catalogues before they were trimmed on reading.
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

ConfiguratorBase::ConfiguratorBase(wxWindow* parent, const wxString& title, Orvantel::Advanced_Config* settings,
                                   SSH_Connection* ssh, int framework)
    : Self_Closing_Dialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      settings(settings), ssh(ssh), framework(framework)
{
    log_line(" Base Constructor called", Log_Level::info);
    font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    if (framework == 1) {
        log_prefix = "[INDIGO_Configurator] ";
        mode = settings->configurator.indigo_location;
        local_root = settings->configurator.indigo_path_local;
        remote_root = settings->configurator.indigo_path_remote;
        server_title = "INDIGO Server";
        framework_name = "INDIGO";
    } else {
        log_prefix = "[INDI_Configurator] ";
        mode = settings->configurator.indi_location;
        local_root = settings->configurator.indi_path_local;
        remote_root = settings->configurator.indi_path_remote;
        server_title = "INDI Server";
        framework_name = "INDI";
    }
    build_layout();
    Bind(wxEVT_CLOSE_WINDOW, &ConfiguratorBase::on_close, this);
    Bind(wxEVT_SIZE, &ConfiguratorBase::on_size, this);
    Bind(wxEVT_BUTTON, &ConfiguratorBase::on_command, this, Id::ok, Id::clear_log);
    Bind(wxEVT_CHOICE, &ConfiguratorBase::on_command, this, Id::mode_list, Id::driver_list);
    Bind(wxEVT_TEXT, &ConfiguratorBase::on_command, this, Id::custom_name);
    Bind(wxEVT_THREAD, &ConfiguratorBase::on_queued_log, this, Id::queued_log);
    initialise();
}

ConfiguratorBase::~ConfiguratorBase()
{
    if (ssh) {
        std::lock_guard<std::mutex> hold(ssh->use_lock);
        close_sftp(*ssh);
    }
}

void ConfiguratorBase::build_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    const auto row = [](wxWindow* first, auto... rest) {
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(first, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
        (sizer->Add(rest.first, rest.second, wxALIGN_CENTER_VERTICAL | wxALL, 4), ...);
        return sizer;
    };
    const auto grow = [](wxWindow* w) { return std::pair<wxWindow*, int>(w, 1); };
    const auto fixed = [](wxWindow* w) { return std::pair<wxWindow*, int>(w, 0); };

    // Mode.
    auto* mode_sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* mode_panel = create_panel(this, mode_sizer, false);
    ui.mode_list = create_choice(mode_panel, Id::mode_list, font);
    ui.login = create_button(mode_panel, Id::login, "Login", font, 0);
    ui.ssh_led = create_led(mode_panel, font);
    mode_sizer->Add(row(create_static_text(mode_panel, "Mode:", font), grow(ui.mode_list), fixed(ui.login),
                        fixed(ui.ssh_led)),
                    0, wxEXPAND);

    // Server.
    auto* server_sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* server_panel = create_panel(this, server_sizer, false);
    ui.path = create_text_ctrl(server_panel, wxID_ANY, font, false);
    ui.server_state = create_text_ctrl(server_panel, wxID_ANY, font, false);
    ui.server_led = create_led(server_panel, font);
    server_sizer->Add(row(create_static_text(server_panel, "Path:", font), grow(ui.path),
                          fixed(create_static_text(server_panel, "Server State:", font)), grow(ui.server_state),
                          fixed(ui.server_led)),
                      0, wxEXPAND);
    ui.start_server = create_button(server_panel, Id::start_server, "Start Server", font, 0);
    ui.kill_server = create_button(server_panel, Id::kill_server, "Kill Server", font, 0);
    ui.set_path = create_button(server_panel, Id::set_path, "Set Path", font, 0);
    ui.set_path->SetToolTip(
        "Use this control to set the path to the server if it is installed in a non-standard directory.");
    auto* server_buttons = new wxBoxSizer(wxHORIZONTAL);
    server_buttons->Add(ui.start_server, 0, wxALL, 4);
    server_buttons->Add(ui.kill_server, 0, wxALL, 4);
    server_buttons->AddStretchSpacer();
    server_buttons->Add(ui.set_path, 0, wxALL, 4);
    server_sizer->Add(server_buttons, 0, wxEXPAND);

    // Drivers.
    auto* driver_sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* driver_panel = create_panel(this, driver_sizer, false);
    auto* driver_label = create_static_text(driver_panel, "Driver:", font);
    ui.driver_list = create_choice(driver_panel, Id::driver_list, font);
    ui.start_stop_driver = create_button(driver_panel, Id::start_driver, "Start Driver", font, 0);
    ui.remove_driver = create_button(driver_panel, Id::remove_driver, "Remove Driver", font, 0);
    ui.driver_led = create_led(driver_panel, font);
    driver_sizer->Add(row(driver_label, grow(ui.driver_list), fixed(ui.start_stop_driver), fixed(ui.remove_driver),
                          fixed(ui.driver_led)),
                      0, wxEXPAND);
    ui.custom_label = create_static_text(driver_panel, "Custom Name:", font);
    ui.custom_name = create_text_ctrl(driver_panel, Id::custom_name, font, true);
    ui.apply = create_button(driver_panel, Id::apply, "Apply", font, 0);
    wxSizer* custom_row = row(ui.custom_label, grow(ui.custom_name), fixed(ui.apply));
    driver_sizer->Add(custom_row, 0, wxEXPAND);
    ui.add_driver = create_button(driver_panel, Id::add_driver, "Add Driver", font, 0);
    driver_sizer->Add(ui.add_driver, 0, wxALL, 4);
    if (framework == 1) {
        driver_sizer->Hide(custom_row);
    } else {
        wxWindow* labels[] = {driver_label, ui.custom_label};
        equalise_sizes(labels, 2);
    }

    // Server log.
    auto* log_sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* log_panel = create_panel(this, log_sizer, false);
    ui.clear_log = create_button(log_panel, Id::clear_log, "Clear Log", font, 0);
    auto* log_header = new wxBoxSizer(wxHORIZONTAL);
    log_header->Add(create_static_text(log_panel, "Server Log", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    log_header->AddStretchSpacer();
    log_header->Add(ui.clear_log, 0, wxALL, 4);
    log_sizer->Add(log_header, 0, wxEXPAND);
    ui.log_list = new wxListBox(log_panel, wxID_ANY);
    ui.log_list->SetFont(font);
    ui.log_list->SetMinClientSize(wxSize(600, 100));
    ui.log_list->SetMaxClientSize(wxSize(600, -1));
    log_sizer->Add(ui.log_list, 1, wxEXPAND | wxALL, 4);

    ui.ok = create_button(this, Id::ok, "OK", font, 0);
    top->Add(mode_panel, 0, wxEXPAND | wxALL, 4);
    top->Add(server_panel, 0, wxEXPAND | wxALL, 4);
    top->Add(driver_panel, 0, wxEXPAND | wxALL, 4);
    top->Add(log_panel, 1, wxEXPAND | wxALL, 4);
    top->Add(ui.ok, 0, wxALIGN_RIGHT | wxALL, 4);
    top->Fit(this);
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

void ConfiguratorBase::initialise()
{
    append_log("Configure an " + server_title, tag_configurator);
    // Only the remote computer is offered: the local mode is not supported on this platform.
    ui.mode_list->Append("Remote Computer");
    ui.mode_list->SetSelection(0);
    mode = 1;
    try {
        database = std::make_unique<Orvantel_ADV::Orv_Database>(Orvantel_ADV::database_configurator_drivers);
        append_log("Initialised", tag_database);
    } catch (const std::exception& e) {
        database.reset();
        append_log(Orvantel::to_wx(e.what()), tag_database);
    }
    set_panel_state(NoConnection);
    apply_mode();
}

void ConfiguratorBase::append_log(const wxString& text, int tag)
{
    const wxString line = Orvantel::to_wx(tag_prefix(tag)) + text;
    // The newest line is the one selected and kept in view: what just happened is where the
    // user looks.
    const int row = ui.log_list->Append(line);
    ui.log_list->SetSelection(row);
    ui.log_list->EnsureVisible(row);
    log_line(log_prefix + line.utf8_string(), Log_Level::info);
}

void ConfiguratorBase::queue_log(const std::string& text, int tag)
{
    auto* event = new wxThreadEvent(wxEVT_THREAD, Id::queued_log);
    event->SetString(Orvantel::to_wx(text));
    event->SetInt(tag);
    QueueEvent(event);
}

void ConfiguratorBase::on_queued_log(wxThreadEvent& event) { append_log(event.GetString(), event.GetInt()); }

void ConfiguratorBase::set_panel_state(Panel_State new_state)
{
    state = new_state;
    const auto enable = [](std::initializer_list<wxWindow*> windows, bool on) {
        for (wxWindow* w : windows)
            w->Enable(on);
    };
    switch (new_state) {
    case NoConnection:
    case ServerNotFound:
        enable({ui.start_server, ui.kill_server, ui.add_driver, ui.start_stop_driver, ui.remove_driver, ui.apply,
                ui.set_path, ui.driver_list, ui.custom_name},
               false);
        ui.driver_list->Clear();
        ui.custom_name->ChangeValue("");
        ui.server_state->ChangeValue("");
        ui.server_led->set_off();
        ui.driver_led->set_off();
        if (new_state == ServerNotFound)
            ui.set_path->Enable();
        break;
    case ServerRunning:
        ui.start_server->Disable();
        enable({ui.kill_server, ui.add_driver}, true);
        enable({ui.start_stop_driver, ui.remove_driver, ui.set_path, ui.driver_list, ui.custom_name}, false);
        ui.custom_name->ChangeValue("");
        ui.server_led->set_on();
        ui.driver_led->set_off();
        break;
    case ServerStopped:
        enable({ui.set_path, ui.start_server}, true);
        enable({ui.kill_server, ui.add_driver, ui.start_stop_driver, ui.remove_driver, ui.driver_list, ui.custom_name},
               false);
        ui.custom_name->ChangeValue("");
        ui.driver_list->Clear();
        ui.server_led->set_off();
        ui.driver_led->set_off();
        break;
    case NoDriver:
        ui.custom_name->ChangeValue("");
        ui.custom_name->Disable();
        ui.driver_led->set_off();
        enable({ui.remove_driver, ui.start_stop_driver}, false);
        break;
    case DriverRunning:
        ui.driver_led->set_on();
        ui.start_stop_driver->SetLabel("Stop Driver");
        ui.start_stop_driver->SetId(Id::stop_driver);
        ui.start_stop_driver->Enable();
        enable({ui.remove_driver, ui.custom_name}, false);
        break;
    case DriverStopped:
        ui.driver_led->set_off();
        ui.start_stop_driver->SetLabel("Start Driver");
        ui.start_stop_driver->SetId(Id::start_driver);
        ui.start_stop_driver->Enable();
        ui.remove_driver->Enable();
        // A stopped driver's name can be changed again (the running state disabled it).
        ui.custom_name->Enable();
        break;
    }
    ui.apply->Disable();
}

void ConfiguratorBase::apply_mode()
{
    root_path = mode == 1 ? remote_root : local_root;
    append_log("Path to Server " + Orvantel::to_wx(root_path), tag_configurator);
    ui.path->ChangeValue(Orvantel::to_wx(root_path));
    ui.login->Show(mode == 1);
    ui.ssh_led->Show(mode == 1);
    if (mode == 1) {
        append_log("Mode is REMOTE", tag_configurator);
        show_ssh_state();
        if (!is_ssh_connected())
            set_panel_state(NoConnection);
    } else {
        append_log("Mode is LOCAL", tag_configurator);
        host = "127.0.0.1";
    }
    Layout();
}

void ConfiguratorBase::show_ssh_state()
{
    if (mode != 1)
        return;
    if (is_ssh_connected()) {
        ui.ssh_led->set_on();
        ui.ssh_led->SetToolTip("SSH is Active");
        host = framework == 1 ? settings->ssh.host_indigo : settings->ssh.host_indi;
        ui.login->SetLabel("Disconnect");
        append_log("Connected to " + Orvantel::to_wx(host), tag_ssh);
    } else {
        ui.server_led->set_off();
        ui.ssh_led->set_off();
        ui.ssh_led->SetToolTip("SSH is Inactive");
        host.clear();
        ui.login->SetLabel("Connect");
        append_log("Not Connected", tag_ssh);
    }
}

void ConfiguratorBase::refresh_server_state(const std::string& name)
{
    std::string pid;
    bool running = false;
    try {
        running = server_state(name, &pid);
        killed = false;
    } catch (const Remote_Cancelled&) {
        // Cancel is no answer: the window keeps what it showed (a server just started as its
        // start found it), and the next step reads the host again.
        append_log("Cancelled", tag_configurator);
        mark_unread(Pending_Read::state);
        if (std::exchange(killed, false)) {
            // The host has ended the server: that much is known without the read.
            show_server_stopped(name);
        } else if (!started_pid.empty() && state != ServerRunning) {
            show_server_running(started_pid);
        }
        return;
    } catch (const std::exception& e) {
        killed = false;
        append_log(Orvantel::to_wx(std::string("Error testing if server is running: ") + e.what()), tag_plain);
        set_panel_state(ServerStopped);
        return;
    } catch (int) {
        killed = false;
        append_log("Not Connected", tag_ssh);
        set_panel_state(ServerStopped);
        return;
    }
    if (running) {
        show_server_running(pid);
        return;
    }
    started_pid.clear();
    killed = false;
    if (mode == 1 && !is_ssh_connected()) {
        // The session went while the server was asked about: nothing is known of it.
        ui.server_state->ChangeValue("");
        set_panel_state(NoConnection);
    } else {
        show_server_stopped(name);
    }
}

void ConfiguratorBase::show_server_stopped(const std::string& name)
{
    ui.server_state->ChangeValue(Orvantel::to_wx("*** Not Running *** ( v" + server_version + ")"));
    set_panel_state(ServerStopped);
    append_log(Orvantel::to_wx("Server '" + name + "' is NOT running"), tag_configurator);
}

void ConfiguratorBase::show_server_running(const std::string& pid)
{
    ui.server_state->ChangeValue(Orvantel::to_wx("PID = " + pid + " ( v" + server_version + ")"));
    append_log(Orvantel::to_wx("Server running with PID=" + pid), tag_configurator);
    set_panel_state(ServerRunning);
    populate_drivers();
}

void ConfiguratorBase::mark_unread(Pending_Read what)
{
    if (what == Pending_Read::check || pending_read == Pending_Read::none)
        pending_read = what;
}

bool ConfiguratorBase::read_host_before(int id)
{
    if (pending_read == Pending_Read::none || (mode == 1 && !is_ssh_connected()))
        return true;
    const Pending_Read what = std::exchange(pending_read, Pending_Read::none);
    append_log("Reading the host again", tag_configurator);
    if (what == Pending_Read::check)
        sanity_check_host();
    else
        refresh_server_state(server_name);
    // Cancelled again, or the step the control stood for is no longer offered (the server
    // turned out running, say): nothing more is done.
    if (pending_read != Pending_Read::none)
        return false;
    wxWindow* control = FindWindow(id);
    return control && control->IsEnabled();
}

std::string ConfiguratorBase::server_gone_text(const std::string& verb) const
{
    return "The " + server_title.utf8_string() + " is no longer running on " + host + ": start it again to " + verb +
           " a driver.";
}

Orvantel_ADV::Orv_Database& ConfiguratorBase::drivers_database()
{
    if (!database)
        throw std::runtime_error("The configurator database could not be opened; drivers cannot be listed or stored.");
    return *database;
}

void ConfiguratorBase::populate_drivers()
{
    if (mode == 1 && !is_ssh_connected())
        return;
    driver_map.clear();
    device_names.clear();
    ui.driver_list->Enable();
    ui.custom_name->Enable();
    ui.driver_list->Clear();
    append_log("Populating configured drivers", tag_configurator);
    std::vector<std::string> devices, drivers, custom_names;
    std::string selected;
    try {
        drivers_database().list_configurator_drivers(framework_name, host, devices, drivers, custom_names, selected);
    } catch (const std::exception& e) {
        show_error(this, std::string("Unable to get the list of drivers from the database. The exact error is below:\n\n") +
                             e.what());
        append_log(Orvantel::to_wx(std::string("Error querying database: ") + e.what()), tag_error);
        return;
    }
    int selected_index = wxNOT_FOUND;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        ui.driver_list->Append(Orvantel::to_wx(devices[i]));
        driver_map[devices[i]] = i < drivers.size() ? trimmed(drivers[i]) : std::string();
        device_names[devices[i]] = i < custom_names.size() ? custom_names[i] : devices[i];
        if (devices[i] == selected && selected_index == wxNOT_FOUND)
            selected_index = int(i);
    }
    ui.driver_list->SetSelection(selected_index);
    append_log("Populated configured drivers", tag_configurator);
    if (!devices.empty() && selected_index != wxNOT_FOUND) {
        set_custom_name(std::size_t(selected_index) < custom_names.size() ? custom_names[selected_index] : "");
        show_driver_state(selected);
    } else if (!devices.empty()) {
        append_log("Driver not selected", tag_configurator);
        set_panel_state(NoDriver);
    } else {
        append_log("No drivers configured, click 'Add Driver' to setup the required drivers", tag_configurator);
        set_panel_state(NoDriver);
    }
}

void ConfiguratorBase::show_driver_state(const std::string& device)
{
    const std::string entry = selected_device();
    std::string pid;
    bool running = false;
    try {
        running = driver_state(driver_map[entry], device_names[entry], pid);
    } catch (const Remote_Cancelled&) {
        // Nothing is known of the driver. Its buttons stay in reach: each reads the host
        // again first, and is carried out only when it still stands for the same step.
        append_log("Cancelled", tag_configurator);
        mark_unread(Pending_Read::state);
        show_driver_unknown(entry);
        return;
    } catch (const std::exception& e) {
        // One driver's entry the host cannot be asked about says so alone; the server and the
        // other drivers are what they are. The entry can be removed and added again.
        set_panel_state(NoDriver);
        ui.remove_driver->Enable();
        ui.driver_led->SetToolTip("The state of this driver cannot be read");
        append_log(Orvantel::to_wx("The state of driver " + entry + " cannot be read: " + e.what()), tag_error);
        return;
    }
    ui.driver_led->UnsetToolTip();
    if (running) {
        set_panel_state(DriverRunning);
        append_log(Orvantel::to_wx("Driver " + device + " running ( pid " + pid + " ) on " + host), tag_configurator);
    } else {
        set_panel_state(DriverStopped);
        append_log(Orvantel::to_wx("Driver " + entry + " not running"), tag_configurator);
    }
}

void ConfiguratorBase::show_driver_unknown(const std::string& entry)
{
    set_panel_state(DriverStopped);
    ui.custom_name->Disable();
    ui.driver_led->SetToolTip("The state of this driver is not known");
    append_log(Orvantel::to_wx("The state of driver " + entry +
                               " is not known: its reading was cancelled. The host is read again before the next step"),
               tag_configurator);
}

void ConfiguratorBase::store_selected_driver(const std::string& device)
{
    try {
        drivers_database().select_configurator_driver(framework_name, host, device);
    } catch (const std::exception& e) {
        append_log(Orvantel::to_wx(
                       std::string("Unable to store the currently selected driver, manual selection will be required: ") +
                       e.what()),
                   tag_error);
    }
}

std::string ConfiguratorBase::selected_device() const { return ui.driver_list->GetStringSelection().utf8_string(); }

void ConfiguratorBase::set_custom_name(const std::string& text)
{
    // SetValue, not ChangeValue: the program's own filling enables Apply as typing does.
    ui.custom_name->SetValue(Orvantel::to_wx(text));
}

void ConfiguratorBase::on_command(wxCommandEvent& event)
{
    const int id = event.GetId();
    try {
        handle(id);
    } catch (const Remote_Cancelled&) {
        append_log("Cancelled", tag_configurator);
        mark_unread(Pending_Read::state);
    } catch (const std::exception& e) {
        show_error(this, e.what());
        append_log(Orvantel::to_wx(e.what()), tag_error);
    } catch (int) {
        append_log("Not Connected", tag_ssh);
        set_panel_state(NoConnection);
    }
}

void ConfiguratorBase::handle(int id)
{
    switch (id) {
    case Id::start_server:
    case Id::kill_server:
    case Id::set_path:
    case Id::start_driver:
    case Id::stop_driver:
    case Id::remove_driver:
    case Id::add_driver:
    case Id::driver_list:
        if (!read_host_before(id))
            return;
        break;
    default:
        break;
    }
    switch (id) {
    case Id::ok:
        // A root whose server failed its test is not stored: each later opening would test
        // it again.
        if (framework == 1) {
            settings->configurator.indigo_location = mode;
            if (!root_failed)
                (mode == 1 ? settings->configurator.indigo_path_remote : settings->configurator.indigo_path_local) =
                    root_path;
        } else {
            settings->configurator.indi_location = mode;
            if (!root_failed)
                (mode == 1 ? settings->configurator.indi_path_remote : settings->configurator.indi_path_local) = root_path;
        }
        end_with(0);
        break;
    case Id::login: {
        // One login dialog at a time: a second click brings the open one to the front.
        if (UI_SSH_Login* open = UI_SSH_Login::open_dialog()) {
            open->Raise();
            break;
        }
        const bool was_connected = is_ssh_connected();
        const ssh_session was_session = ssh ? ssh->session : nullptr;
        auto* login = new UI_SSH_Login(ssh, settings, framework);
        // Cancel stores nothing, but what was done in the dialog (a Disconnect, a Connect)
        // stands: the window shows the session as it is then.
        if (login->ShowModal() != 0 && is_ssh_connected() == was_connected &&
            (ssh ? ssh->session : nullptr) == was_session)
            break;
        show_ssh_state();
        if (is_ssh_connected())
            sanity_check_host();
        else
            set_panel_state(NoConnection);
        break;
    }
    case Id::start_server: {
        append_log("Starting server, please wait...", tag_configurator);
        bool started = false;
        if (run_server_step([&] { started = start_server(); }, ServerStopped, true) && !started &&
            state == ServerStopped) {
            const std::string text = "The " + server_title.utf8_string() + " did not start on " + host + ".";
            append_log(Orvantel::to_wx(text), tag_error);
            show_error(this, text);
        }
        break;
    }
    case Id::kill_server:
        run_server_step([this] { kill_server(server_name); }, ServerRunning);
        break;
    case Id::set_path: {
        Orvantel::Message_Request request;
        request.title = "Set the path to your server.";
        request.text = "Specify the path to the root of your server installation.";
        request.style = wxOK | wxCANCEL | wxCENTRE;
        request.text_entry = true;
        request.entry_initial = root_path;
        request.parent = this;
        const Orvantel::Message_Answer answer = Orvantel::show_message(request);
        if (answer.button != Orvantel::Message_Answer_Button::ok || answer.entry_text.empty())
            break;
        (mode == 1 ? remote_root : local_root) = answer.entry_text;
        root_path = answer.entry_text;
        ui.path->ChangeValue(Orvantel::to_wx(root_path));
        find_server(server_name);
        break;
    }
    case Id::start_driver:
        on_start_stop_driver(0);
        break;
    case Id::stop_driver:
        on_start_stop_driver(1);
        break;
    case Id::remove_driver:
        drivers_database().delete_configurator_driver(framework_name, host, selected_device());
        populate_drivers();
        append_log("Driver has been removed", tag_configurator);
        break;
    case Id::apply:
        apply_custom_name();
        break;
    case Id::add_driver:
        append_log("Discovering available drivers", tag_configurator);
        try {
            get_driver_list();
        } catch (const Remote_Cancelled&) {
            throw;
        } catch (const std::exception& e) {
            append_log(Orvantel::to_wx(e.what()), tag_error);
            // The server may be why the host could not list its catalogues.
            refresh_server_state(server_name);
        }
        break;
    case Id::clear_log:
        ui.log_list->Clear();
        break;
    case Id::mode_list:
        mode = 1;   // the one entry, "Remote Computer"
        apply_mode();
        sanity_check_host();
        break;
    case Id::driver_list: {
        const std::string device = selected_device();
        std::string custom;
        drivers_database().get_driver_custom_name(framework_name, host, device, custom);
        store_selected_driver(device);
        show_driver_state(device);
        set_custom_name(custom);
        break;
    }
    case Id::custom_name:
        // Only a name that differs from the stored one can be applied: the stored one itself
        // is refused by the database.
        ui.apply->Enable(ui.custom_name->IsEnabled() &&
                         ui.custom_name->GetValue().utf8_string() != device_names[selected_device()]);
        break;
    default:
        break;
    }
}

bool ConfiguratorBase::run_server_step(const std::function<void()>& step, Panel_State on_failure, bool show)
{
    std::string failure;
    try {
        step();
    } catch (const Remote_Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        failure = e.what();
        append_log(Orvantel::to_wx(failure), tag_error);
        set_panel_state(on_failure);
    }
    // Whatever the step did or failed to do, the window shows what the host runs now: a
    // server that ended outside it (a crash, a kill from a terminal) is shown ended.
    refresh_server_state(server_name);
    // Why the step failed is also shown in a box.
    if (!failure.empty() && show)
        show_error(this, failure);
    return failure.empty();
}

void ConfiguratorBase::apply_custom_name()
{
    ui.apply->Disable();
    const std::string entry = selected_device();
    const std::string name = ui.custom_name->GetValue().utf8_string();
    drivers_database().set_driver_custom_name(framework_name, host, entry, name);
    device_names[entry] = name;
    append_log("Custom driver name changed", tag_configurator);
}

void ConfiguratorBase::on_start_stop_driver(int stop)
{
    const std::string entry = selected_device();
    const std::string driver = driver_map[entry];
    // The driver runs under its entry's stored name, and its state is read under that name.
    const auto device = [&] { return device_names[entry]; };
    const auto show_state = [&] {
        std::string pid;
        if (driver_state(driver, device(), pid)) {
            set_panel_state(DriverRunning);
            append_log(Orvantel::to_wx("Driver " + driver + " running ( pid " + pid + " ) on " + host),
                       tag_configurator);
        } else {
            set_panel_state(DriverStopped);
            append_log(Orvantel::to_wx("Driver " + entry + " not running"), tag_configurator);
        }
    };
    try {
        // A name typed for the entry is applied before the driver starts under it; an empty
        // one is refused. (A running driver's name cannot be edited: Stop uses the stored one.)
        const std::string typed = ui.custom_name->GetValue().utf8_string();
        if (stop == 0 && framework == 0 && typed != device()) {
            if (typed.empty())
                throw std::runtime_error("Parameter is null");
            apply_custom_name();
        }
        // The server may have ended outside the window since it was last asked.
        std::string server_pids;
        if (!server_state(server_name, &server_pids)) {
            refresh_server_state(server_name);
            if (state == ServerStopped) {
                const std::string text = server_gone_text(stop ? "stop" : "start");
                show_error(this, text);
                append_log(Orvantel::to_wx(text), tag_error);
            }
            return;
        }
        // A driver shown stopped may have come up since (a cancelled start the server still
        // carried out): it is not started twice.
        std::string pid;
        if (stop == 0 && !device().empty() && driver_state(driver, device(), pid)) {
            append_log(Orvantel::to_wx("Driver " + entry + " is already running"), tag_configurator);
            show_state();
            return;
        }
        start_stop_driver(stop, {driver, device()});
        show_state();
    } catch (const Remote_Cancelled&) {
        // What the server did with the request is asked again: the window shows the driver
        // as it is on the host.
        append_log("Cancelled", tag_configurator);
        try {
            show_state();
        } catch (const Remote_Cancelled&) {
            append_log("Cancelled", tag_configurator);
            mark_unread(Pending_Read::state);
        } catch (const std::exception& e) {
            append_log(Orvantel::to_wx("The state of driver " + entry + " cannot be read: " + e.what()), tag_error);
        }
    } catch (const std::exception& e) {
        append_log(Orvantel::to_wx(e.what()), tag_error);
        // A server that ended since the window last asked (between its check and the request)
        // is what the user is told about, with the step asked for.
        std::string text = e.what();
        try {
            std::string pids;
            if (!server_state(server_name, &pids) && !(mode == 1 && !is_ssh_connected()))
                text = server_gone_text(stop ? "stop" : "start");
        } catch (const Remote_Cancelled&) {
            mark_unread(Pending_Read::state);
        } catch (const std::exception&) {
            // The failure itself is shown.
        } catch (int) {
        }
        if (text != e.what())
            append_log(Orvantel::to_wx(text), tag_error);
        show_error(this, text);
        // The server and the driver as they are after the failure.
        refresh_server_state(server_name);
    }
}

void ConfiguratorBase::choose_driver(const std::function<UI_Server_AddDriver*(wxString&, wxString&)>& make)
{
    wxString device, driver;
    try {
        UI_Server_AddDriver* dialog = make(device, driver);
        for (const std::string& skipped : dialog->skipped_files())
            append_log(Orvantel::to_wx("Unable to read the driver catalogue " + skipped + ", it was skipped"),
                       tag_error);
        if (dialog->ShowModal() != 0)
            return;
    } catch (const std::exception& e) {
        append_log(Orvantel::to_wx(e.what()), tag_plain);
        return;
    }
    store_chosen_driver(device.utf8_string(), driver.utf8_string());
}

void ConfiguratorBase::store_chosen_driver(const std::string& device, const std::string& driver)
{
    try {
        Orvantel_ADV::Orv_Database& db = drivers_database();
        try {
            db.add_configurator_driver(framework_name, host, device, driver, device);
        } catch (int code) {
            if (code != Orvantel_ADV::Orv_Database::driver_exists)
                throw std::runtime_error("Database error " + std::to_string(code));
            const std::string text = "Driver '" + device + "' already exists in the database for this host.";
            show_error(this, text);
            append_log(Orvantel::to_wx("Error updating database: " + text), tag_error);
            return;
        }
        db.select_configurator_driver(framework_name, host, device);
    } catch (const std::exception& e) {
        show_error(this, e.what());
        append_log("Error updating database", tag_error);
        return;
    }
    try {
        populate_drivers();
    } catch (const std::exception& e) {
        append_log(Orvantel::to_wx(e.what()), tag_error);
    } catch (int) {
        append_log("Not Connected", tag_ssh);
        set_panel_state(NoConnection);
    }
}


void ConfiguratorBase::on_close(wxCloseEvent&) { end_with(0); }

void ConfiguratorBase::open_progress(const wxString& title, const wxString& message)
{
    // It alone takes input while it is up: the window cannot be closed under the worker. It
    // has no loop of its own, so it is made to stand as a modal box does: above this window
    // and every other of the program (transient and modal for it), and raised when it shows
    // (a window manager may map a new window under the one with the focus).
    progress = new Orvantel::Busy_Box(this, title, message, [this] { catalogue_cancel = true; });
    progress_message = message;
    copied_bytes = 0;
    stand_above_parent(progress, this);
    progress->Show();
    bring_to_front(progress);
    progress_timer->Start(50);
}

void ConfiguratorBase::close_progress()
{
    if (progress_timer)
        progress_timer->Stop();
    if (progress) {
        progress->Hide();
        delete progress;
        progress = nullptr;
    }
}

void ConfiguratorBase::on_progress_timer(wxTimerEvent&)
{
    // A tick delivered from inside the pulse's own event processing waits for the next one.
    if (!progress || pulsing)
        return;
    pulsing = true;
    // The bytes copied so far, once the copy has begun.
    wxString text;
    if (const uint64_t bytes = copied_bytes.load(); bytes > 0)
        text = progress_message + "\n" + copied_text(bytes);
    const bool go_on = progress->Pulse(text);
    pulsing = false;
    if (!go_on)
        catalogue_cancel = true;
    if (held_catalogue_event) {
        const std::unique_ptr<wxCommandEvent> held = std::move(held_catalogue_event);
        ProcessWindowEvent(*held);
    }
}

bool ConfiguratorBase::hold_until_pulse_returns(const wxCommandEvent& event)
{
    if (!pulsing)
        return false;
    held_catalogue_event.reset(static_cast<wxCommandEvent*>(event.Clone()));
    return true;
}

void ConfiguratorBase::join_catalogue_worker(bool cancel)
{
    if (!catalogue_worker.joinable())
        return;
    if (cancel)
        catalogue_cancel = true;
    catalogue_worker.join();
}

void ConfiguratorBase::on_size(wxSizeEvent& event)
{
    ui.log_list->SetMaxClientSize(wxSize(GetClientSize().x, -1));
    ui.log_list->SetMinClientSize(wxSize(600, 100));
    event.Skip();
}

} // namespace Orvantel_Servers
