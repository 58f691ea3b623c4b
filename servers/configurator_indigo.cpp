#include "servers/configurator_indigo.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/wx_text.h"
#include "devices/indigo/indigo_base.h"
#include "servers/busy_call.h"
#include "servers/driver_catalogue.h"
#include "servers/remote_commands.h"
#include "servers/ui_server_add_driver.h"

#include <wx/timer.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace Orvantel_Servers {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* client_name = "OrvConfiguratorClient";
constexpr const char* drivers_name = "DRIVERS";
constexpr auto delivery_wait = std::chrono::seconds(5);
// A server whose process runs may not listen yet (it is starting): connecting is tried for
// this long.
constexpr auto connect_window = std::chrono::seconds(5);

Configurator_INDIGO* owner_of(indigo_client* client) { return static_cast<Configurator_INDIGO*>(client->client_context); }

wxString wx(const std::string& text) { return Orvantel::to_wx(text); }

void show_error(wxWindow* parent, const std::string& text)
{
    Orvantel::message_box(text, "Configurator", wxOK | wxICON_ERROR | wxCENTRE, parent);
}

} // namespace

Configurator_INDIGO::Configurator_INDIGO(wxWindow* parent, const wxString& title, Orvantel::Advanced_Config* settings,
                                         SSH_Connection* ssh, int framework)
    : ConfiguratorBase(parent, title, settings, ssh, framework)
{
    host_files = {indigo_log_expression};
    std::strncpy(client.name, client_name, INDIGO_NAME_SIZE - 1);
    client.is_remote = false;
    client.client_context = this;
    client.last_result = INDIGO_OK;
    client.version = INDIGO_VERSION_2_0;
    client.enable_blob_mode_records = nullptr;
    client.attach = [](indigo_client* c) {
        owner_of(c)->on_attach(c);
        return INDIGO_OK;
    };
    client.define_property = [](indigo_client* c, indigo_device* d, indigo_property* p, const char* m) {
        owner_of(c)->on_define_property(d, p, m);
        return INDIGO_OK;
    };
    client.update_property = [](indigo_client* c, indigo_device* d, indigo_property* p, const char* m) {
        owner_of(c)->on_update_property(d, p, m);
        return INDIGO_OK;
    };
    // Kept so that no record the library frees stays behind in drivers_property.
    client.delete_property = [](indigo_client* c, indigo_device* d, indigo_property* p, const char*) {
        owner_of(c)->on_delete_property(d, p);
        return INDIGO_OK;
    };
    client.send_message = [](indigo_client* c, indigo_device* d, const char* m) {
        owner_of(c)->on_send_message(d, m);
        return INDIGO_OK;
    };
    client.detach = [](indigo_client* c) {
        owner_of(c)->on_detach(c);
        return INDIGO_OK;
    };
    log_line(log_prefix + "Child constructor called", Log_Level::info);
    // Once the window stands on the screen: its busy boxes and questions belong to it, and
    // would otherwise come up alone over the main window before it.
    Orvantel::Widgets::once_shown(this, [this] { sanity_check_host(); });
    Bind(wxEVT_TIMER, &Configurator_INDIGO::on_progress_timer, this, progress_timer_id);
    Bind(wxEVT_TEXT, &Configurator_INDIGO::on_catalogue_event, this, catalogue_ready_id, catalogue_timeout_id);
    progress_timer = new wxTimer(this, progress_timer_id);
}

Configurator_INDIGO::~Configurator_INDIGO()
{
    join_catalogue_worker(true);
    close_progress();
    delete progress_timer;
    progress_timer = nullptr;
    try {
        disconnect_client();
    } catch (const std::exception& e) {
        show_error(this, e.what());
    }
    log_line(log_prefix + " Destructor called", Log_Level::info);
}

[[noreturn]] void Configurator_INDIGO::log_and_throw(const std::string& text)
{
    log_line(log_prefix + text, Log_Level::error);
    throw std::runtime_error(text);
}

[[noreturn]] void Configurator_INDIGO::fail_with_result(const std::string& text, int result)
{
    log_and_throw(text + " ( " + Orvantel_INDIGO::Indigo_Base::result_name(result) + " )");
}

void Configurator_INDIGO::sanity_check_host()
{
    if (!is_ssh_connected() && mode == 1)
        return;
    server_name = "indigo_server";
    find_server(server_name);
}

bool Configurator_INDIGO::test_server_binary()
{
    std::string output;
    const int status = remote_exec(shell_quote(server_binary(root_path, server_name)) + " --help", output);
    if (status != 0)
        throw std::runtime_error("Server cannot run. Exit code was: " + std::to_string(status));
    if (!contains_ignoring_case(output, "INDIGO server"))
        throw std::runtime_error("Server binary does not look like an INDIGO server");
    server_version = indigo_version(output);
    return true;
}

bool Configurator_INDIGO::start_server()
{
    if (const std::string held = port_holders_message("INDIGO server", server_port); !held.empty())
        throw std::runtime_error(held);
    std::string ignored;
    if (remote_exec(server_folder_prepare_command(), ignored) != 0)
        throw std::runtime_error("Unable to prepare the folder of the server's log on the host");
    if (!launch_server({}, indigo_log_expression, server_port, "INDIGO server"))
        return false;
    try {
        return server_state(server_name, nullptr);
    } catch (const Remote_Cancelled&) {
        return true;   // its start saw it listening
    }
}

bool Configurator_INDIGO::client_connected() const
{
    return client_attached && server && indigo_connection_status(server, nullptr);
}

bool Configurator_INDIGO::server_state(const std::string& name, std::string* pid)
{
    try {
        if (!server_process_runs(name, pid))
            return false;
        if (!client_connected()) {
            // Tried again whenever the connection is not up, so a failed attempt (the server
            // was still starting) is not the last one.
            if (connection_name.empty()) {   // set once: the library's thread reads them
                connection_name = "Orv_Configurator";
                connection_id = 4;
                adapter_name = "@ " + connection_name;
            }
            try {
                connect_client(settings->ssh.host_indigo, server_port);
            } catch (const Remote_Cancelled&) {
                throw;
            } catch (const std::exception& e) {
                show_error(this, e.what());
                append_log(wx(std::string("Error 1 testing server state: ") + e.what()), tag_error);
                return false;
            }
        }
        return true;
    } catch (const Remote_Cancelled&) {
        throw;   // no answer, not a stopped server
    } catch (const std::exception& e) {
        append_log(wx(std::string("Error 2 testing server state: ") + e.what()), tag_error);
    } catch (int) {
        append_log("SSH not connected", tag_ssh);
    }
    return false;
}

void Configurator_INDIGO::connect_client(const std::string& host_name, int port)
{
    log_line(log_prefix + "Connecting to the INDIGO server", Log_Level::info);
    int result = indigo_start();
    if (result != INDIGO_OK)
        fail_with_result(connection_name + ": indigo_start", result);
    if (!client_attached) {
        result = indigo_attach_client(&client);
        if (result != INDIGO_OK)
            fail_with_result(connection_name + ": indigo_attach_client", result);
    }
    run_busy(this, wx("Connecting to the INDIGO server on " + host_name + "..."), [&](const std::atomic<bool>& cancel) {
        const auto end = Clock::now() + connect_window;
        for (;;) {
            result = indigo_connect_server_id(connection_name.c_str(), host_name.c_str(), port,
                                              uint32_t(connection_id), &server);
            if (result == INDIGO_OK || Clock::now() > end)
                return;
            if (cancel)
                throw Remote_Cancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    if (result != INDIGO_OK)
        fail_with_result(connection_name + ": indigo_connect_server", result);
    append_log(wx("Connected to INDIGO server: " + host_name + " port " + std::to_string(port)), tag_indigo);
}

void Configurator_INDIGO::disconnect_client()
{
    log_line(log_prefix + "Disconnecting from the INDIGO server", Log_Level::info);
    if (!client_attached)
        return;
    std::string server_host;
    int server_port_number = 0;
    if (server) {
        {
            Indigo_Bus_Lock hold;
            server_host = server->host;
            server_port_number = server->port;
        }
        const int result = indigo_disconnect_server(server);
        if (result != INDIGO_OK)
            fail_with_result(connection_name + ": Indigo disconnect", result);
    }
    const int result = indigo_detach_client(&client);
    if (result != INDIGO_OK)
        fail_with_result(connection_name + ": Indigo detach", result);
    if (server)
        log_line(log_prefix + "Disconnected from INDIGO server: " + server_host + " port " +
                     std::to_string(server_port_number),
                 Log_Level::info);
}

bool Configurator_INDIGO::wait_for_delivery(std::mutex& lock, std::condition_variable& changed, const uint64_t& seen,
                                            uint64_t before, const wxString& message)
{
    bool delivered = false;
    run_busy(this, message, [&](const std::atomic<bool>& cancel) {
        const auto end = Clock::now() + delivery_wait;
        std::unique_lock<std::mutex> hold(lock);
        while (seen == before && !cancel && Clock::now() < end)
            changed.wait_for(hold, std::chrono::milliseconds(100));
        delivered = seen != before;
        if (!delivered && cancel)
            throw Remote_Cancelled();
    });
    return delivered;
}

void Configurator_INDIGO::get_driver_list()
{
    open_progress("Generating driver list", "Generating XML files, please wait...");
    try {
        catalogue_cancel = false;
        catalogue_worker = std::thread(&Configurator_INDIGO::build_catalogue, this);
    } catch (const std::exception& e) {
        close_progress();
        show_error(this, e.what());
        append_log(wx(std::string(e.what()) + "Error getting drivers"), tag_error);
    }
}

void Configurator_INDIGO::build_catalogue()
{
    uint64_t before = 0;
    {
        std::lock_guard<std::mutex> hold(drivers_lock);
        before = definitions_seen;
    }
    indigo_enumerate_properties(&client, &INDIGO_ALL_PROPERTIES);
    std::unique_lock<std::mutex> hold(drivers_lock);
    const auto end = Clock::now() + delivery_wait;
    while (definitions_seen == before && !catalogue_cancel && Clock::now() < end)
        drivers_defined.wait_for(hold, std::chrono::milliseconds(100));
    int reply = catalogue_timeout_id;
    if (definitions_seen != before) {
        driver_labels.clear();
        for (const Driver_Switch& d : driver_switches)
            driver_labels[d.label] = d.name;
        driver_catalogue = wx(make_indigo_catalogue(driver_labels));
        reply = catalogue_ready_id;
    }
    hold.unlock();
    QueueEvent(new wxCommandEvent(wxEVT_TEXT, reply));
}

void Configurator_INDIGO::on_catalogue_event(wxCommandEvent& event)
{
    if (hold_until_pulse_returns(event))
        return;
    join_catalogue_worker(false);
    close_progress();
    if (catalogue_cancel) {
        append_log("The driver list was cancelled", tag_configurator);
        return;
    }
    if (event.GetId() == catalogue_timeout_id) {
        log_line(log_prefix + "Timeout waiting driver list.", Log_Level::info);
        show_error(this, "Timeout waiting for the driver list");
        // A server that does not answer may have ended: the window shows what the host runs.
        refresh_server_state(server_name);
        return;
    }
    on_catalogue_ready();
}

void Configurator_INDIGO::on_catalogue_ready()
{
    choose_driver([this](wxString& device, wxString& driver) {
        return new UI_Server_AddDriver(device, driver, driver_catalogue);
    });
}

void Configurator_INDIGO::start_stop_driver(int stop, const std::vector<std::string>& arguments)
{
    const std::string& item = arguments.at(0);
    const std::string& display = arguments.at(1);
    if (!drivers_property)
        log_and_throw("Unable to start driver, " + item + " property is null");
    uint64_t before = 0;
    {
        std::lock_guard<std::mutex> hold(driver_update_lock);
        requested_driver = item;
        before = updates_seen;
    }
    const int result = indigo_change_switch_property_1(&client, adapter_name.c_str(), drivers_name, item.c_str(),
                                                       stop == 0);
    if (result != INDIGO_OK)
        fail_with_result("Unable to start driver, " + item, result);
    append_log(wx((stop == 0 ? "Starting " : "Stopping ") + display + " please wait..."), tag_configurator);
    if (!wait_for_delivery(driver_update_lock, driver_updated, updates_seen, before,
                           wx((stop == 0 ? "Starting " : "Stopping ") + display + "...")))
        log_and_throw(std::string("Timeout while ") + (stop ? "stopping" : "starting") + " driver " + display);
}

bool Configurator_INDIGO::driver_state(const std::string& driver, const std::string&, std::string& pid)
{
    // The server's own switch of the driver says; its devices run inside the server.
    uint64_t before = 0;
    {
        std::lock_guard<std::mutex> hold(drivers_lock);
        before = definitions_seen;
    }
    indigo_enumerate_properties(&client, &INDIGO_ALL_PROPERTIES);
    // No answer says nothing of the driver: it is not shown stopped on that account.
    if (!wait_for_delivery(drivers_lock, drivers_defined, definitions_seen, before, "Asking the server for its drivers..."))
        throw std::runtime_error("The INDIGO server did not list its drivers within 5 seconds");
    if (!drivers_property)
        log_and_throw("Unable to get data on driver " + driver + " property is null");
    bool on = false;
    {
        std::lock_guard<std::mutex> hold(drivers_lock);
        for (const Driver_Switch& d : driver_switches)
            if (d.name == driver)
                on = d.on;
    }
    if (on)
        pid = server_pid;   // drivers run inside the server's process
    return on;
}

// --- Library callbacks (the connection's thread) --------------------------------------------

void Configurator_INDIGO::copy_drivers(const indigo_property* property)
{
    driver_switches.clear();
    for (int i = 0; i < property->count; ++i)
        driver_switches.push_back({property->items[i].name, property->items[i].label, property->items[i].sw.value});
}

void Configurator_INDIGO::log_descriptors(const char* kind, const indigo_device* device) const
{
    log_line(log_prefix + "Client Descriptor (" + kind + "): " + client.name, Log_Level::info);
    log_line(log_prefix + "Device Descriptor (" + kind + "): " + device->name, Log_Level::info);
}

void Configurator_INDIGO::on_attach(indigo_client* c)
{
    log_line(log_prefix + "ATTACH: " + c->name, Log_Level::info);
    indigo_enumerate_properties(c, &INDIGO_ALL_PROPERTIES);
    client_attached = true;
}

void Configurator_INDIGO::on_define_property(indigo_device* device, indigo_property* property, const char* message)
{
    if (adapter_name != device->name)
        return;
    if (adapter_name == property->device && std::strcmp(property->name, drivers_name) == 0) {
        log_descriptors("define", device);
        {
            std::lock_guard<std::mutex> hold(drivers_lock);
            copy_drivers(property);
            drivers_property = property;
            ++definitions_seen;
        }
        drivers_defined.notify_all();
    }
    if (message && *message)
        queue_log(message, tag_indigo);
}

void Configurator_INDIGO::on_update_property(indigo_device* device, indigo_property* property, const char* message)
{
    if (adapter_name != device->name)
        return;
    if (adapter_name == property->device && std::strcmp(property->name, drivers_name) == 0) {
        log_descriptors("update", device);
        {
            std::lock_guard<std::mutex> hold(drivers_lock);
            copy_drivers(property);
        }
        bool requested = false;
        {
            std::lock_guard<std::mutex> hold(driver_update_lock);
            if (indigo_get_item(property, requested_driver.c_str())) {
                ++updates_seen;
                requested = true;
            }
        }
        if (requested)
            driver_updated.notify_all();
    }
    if (message && *message)
        queue_log(message, tag_indigo);
}

void Configurator_INDIGO::on_delete_property(indigo_device* device, indigo_property* property)
{
    if (adapter_name != device->name || adapter_name != property->device)
        return;
    // DRIVERS itself, or the whole connection (an empty name): the record is about to go.
    if (property->name[0] == '\0' || std::strcmp(property->name, drivers_name) == 0) {
        std::lock_guard<std::mutex> hold(drivers_lock);
        drivers_property = nullptr;
        driver_switches.clear();
    }
}

void Configurator_INDIGO::on_send_message(indigo_device* device, const char* message)
{
    if (adapter_name == device->name && message && *message)
        queue_log(message, tag_indigo);
}

void Configurator_INDIGO::on_detach(indigo_client* c)
{
    if (std::strcmp(c->name, client_name) == 0)
        log_line(std::string("Client ") + c->name + " has detached", Log_Level::info);
}

} // namespace Orvantel_Servers
