#pragma once
// The configurator of an INDIGO server on another computer: finds, tests, starts and
// watches "indigo_server" over SSH, and manages its drivers through a connection of its own
// to that server ("OrvConfiguratorClient", connection "Orv_Configurator", id 4, port 7624 of
// the SSH host): drivers are listed, started and stopped through the server's DRIVERS
// switch, from which a catalogue in the INDI format is written for the add-driver dialog.
//
// Threads: the library's callbacks run on its connection thread; they copy what they need
// of DRIVERS under drivers_lock, wake the waits, and queue their log lines to the window.
// The waits (up to 5 s each) run behind a busy indicator with Cancel; the catalogue worker
// behind a progress window.
#include "sdk/indigo/indigo_client.h"
#include "servers/configurator_base.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Orvantel_Servers {

class Configurator_INDIGO : public ConfiguratorBase {
public:
    static constexpr int progress_timer_id = 10000;
    static constexpr int catalogue_ready_id = 10001;
    static constexpr int catalogue_timeout_id = 10002;
    static constexpr int server_port = 7624;

    Configurator_INDIGO(wxWindow* parent, const wxString& title, Orvantel::Advanced_Config* settings,
                        SSH_Connection* ssh, int framework);
    ~Configurator_INDIGO() override;

    void sanity_check_host() override;
    void get_driver_list() override;
    void start_stop_driver(int stop, const std::vector<std::string>& arguments) override;
    bool test_server_binary() override;
    bool start_server() override;
    bool driver_state(const std::string& driver, const std::string& device, std::string& pid) override;
    bool server_state(const std::string& name, std::string* pid) override;

    const wxString& catalogue() const { return driver_catalogue; }

private:
    struct Driver_Switch {
        std::string name;
        std::string label;
        bool on = false;
    };

    void connect_client(const std::string& host_name, int port);
    void disconnect_client();
    bool client_connected() const;
    void build_catalogue();
    // Waits (behind the busy indicator) until `seen` has grown past `before`, at most 5 s.
    bool wait_for_delivery(std::mutex& lock, std::condition_variable& changed, const uint64_t& seen,
                           uint64_t before, const wxString& message);
    void on_catalogue_event(wxCommandEvent& event);
    void on_catalogue_ready();
    [[noreturn]] void log_and_throw(const std::string& text);
    [[noreturn]] void fail_with_result(const std::string& text, int result);

    void on_attach(indigo_client* client);
    void on_define_property(indigo_device* device, indigo_property* property, const char* message);
    void on_update_property(indigo_device* device, indigo_property* property, const char* message);
    void on_delete_property(indigo_device* device, indigo_property* property);
    void on_send_message(indigo_device* device, const char* message);
    void on_detach(indigo_client* client);
    void log_descriptors(const char* kind, const indigo_device* device) const;
    // Copies the items of a DRIVERS record (under drivers_lock).
    void copy_drivers(const indigo_property* property);

    wxString driver_catalogue;
    std::string connection_name;
    std::string adapter_name;
    std::string requested_driver;   // guarded by driver_update_lock
    std::condition_variable drivers_defined;
    std::condition_variable driver_updated;
    std::mutex drivers_lock;
    std::mutex driver_update_lock;
    std::map<std::string, std::string> driver_labels;
    int connection_id = -1;
    std::atomic<bool> client_attached{false};
    indigo_server_entry* server = nullptr;
    indigo_client client{};
    std::atomic<indigo_property*> drivers_property{nullptr};
    // Guarded by drivers_lock: the DRIVERS items as last delivered and how many definitions
    // have come; guarded by driver_update_lock: updates holding requested_driver.
    std::vector<Driver_Switch> driver_switches;
    uint64_t definitions_seen = 0;
    uint64_t updates_seen = 0;
};

} // namespace Orvantel_Servers
