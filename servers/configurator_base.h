#pragma once
// The configurator window of a device server on another computer: the SSH state, where the
// server is installed and whether it runs, Start and Kill Server, the drivers configured for
// that computer with Start/Stop, Remove and Add Driver, and a server log. Abstract: the INDI
// and INDIGO configurators supply the seven framework steps; everything else is here, the
// remote operations (commands, the server's processes, copies) included.
//
// A modal dialog on the GUI thread that destroys itself when it ends. Every remote step
// runs on a worker thread while the window waits with a busy indicator and a Cancel button
// (busy_call.h); what a worker has to log is queued to the GUI thread.
#include "app/advanced_config.h"
#include "servers/modal_end.h"
#include "servers/remote_shell.h"
#include "servers/ssh_connection.h"

#include <wx/dialog.h>
#include <wx/font.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class qzLED;
class wxButton;
class wxChoice;
class wxListBox;
class wxSizer;
class wxStaticText;
class wxTextCtrl;
class wxThreadEvent;
class wxTimer;
class wxTimerEvent;
namespace Orvantel {
class Busy_Box;
}
namespace Orvantel_ADV {
class Orv_Database;
}

namespace Orvantel_Servers {

class UI_Server_AddDriver;

enum Panel_State {
    NoConnection = 0,
    ServerNotFound = 1,
    ServerRunning = 2,
    ServerStopped = 3,
    NoDriver = 4,
    DriverRunning = 5,
    DriverStopped = 6,
};

// Tags of the server log's lines.
enum Log_Tag { tag_configurator = 0, tag_ssh = 1, tag_database = 2, tag_indigo = 3, tag_error = 4, tag_plain = 31 };

namespace Configurator_Ids {
inline constexpr int ok = 10000;
inline constexpr int login = 10001;
inline constexpr int start_server = 10002;
inline constexpr int kill_server = 10003;
inline constexpr int set_path = 10004;
inline constexpr int start_driver = 10005;
inline constexpr int stop_driver = 10006;
inline constexpr int remove_driver = 10007;
inline constexpr int apply = 10008;
inline constexpr int add_driver = 10009;
inline constexpr int clear_log = 10010;
inline constexpr int mode_list = 10011;
inline constexpr int driver_list = 10012;
inline constexpr int custom_name = 10013;
// A log line queued by a worker thread.
inline constexpr int queued_log = 10090;
} // namespace Configurator_Ids

class ConfiguratorBase : public Self_Closing_Dialog {
public:
    ConfiguratorBase(wxWindow* parent, const wxString& title, Orvantel::Advanced_Config* settings,
                     SSH_Connection* ssh, int framework);
    ~ConfiguratorBase() override;

    // The framework's steps.
    virtual void sanity_check_host() = 0;
    virtual void get_driver_list() = 0;
    virtual void start_stop_driver(int stop, const std::vector<std::string>& arguments) = 0;
    virtual bool test_server_binary() = 0;
    virtual bool start_server() = 0;
    // Whether the driver runs for the device of that name (the entry's custom name), with
    // its process ids in `pid`.
    virtual bool driver_state(const std::string& driver, const std::string& device, std::string& pid) = 0;
    virtual bool server_state(const std::string& name, std::string* pid) = 0;

    void append_log(const wxString& text, int tag);
    // append_log from any thread: the line reaches the window on the GUI thread.
    void queue_log(const std::string& text, int tag);
    void set_panel_state(Panel_State state);
    void apply_mode();
    void show_ssh_state();
    void refresh_server_state(const std::string& name);
    void populate_drivers();
    void show_driver_state(const std::string& device);
    void store_selected_driver(const std::string& device);

    // Remote operations. remote_exec throws std::runtime_error, or the int -1 when the SSH
    // connection is down.
    int remote_exec(const std::string& command, std::string& output);
    void kill_server(const std::string& name);
    void find_server(const std::string& name);
    // From any thread; failures go to the server log ("[SSH] "). A session that stalled or
    // went sets copy_session_lost; end_lost_session then ends it on the GUI thread.
    bool sftp_download(const std::string& remote_path, const std::string& local_path,
                       const std::atomic<bool>& cancel);
    bool is_ssh_connected() const;
    wxString host_label() const;

    // The controls and the state, for the tests that drive the window as a user does.
    struct Controls {
        wxChoice* mode_list = nullptr;
        wxButton* login = nullptr;
        qzLED* ssh_led = nullptr;
        wxTextCtrl* path = nullptr;
        wxTextCtrl* server_state = nullptr;
        qzLED* server_led = nullptr;
        wxButton* start_server = nullptr;
        wxButton* kill_server = nullptr;
        wxButton* set_path = nullptr;
        wxChoice* driver_list = nullptr;
        wxButton* start_stop_driver = nullptr;
        wxButton* remove_driver = nullptr;
        qzLED* driver_led = nullptr;
        wxStaticText* custom_label = nullptr;
        wxTextCtrl* custom_name = nullptr;
        wxButton* apply = nullptr;
        wxButton* add_driver = nullptr;
        wxButton* clear_log = nullptr;
        wxListBox* log_list = nullptr;
        wxButton* ok = nullptr;
    };
    const Controls& controls() const { return ui; }
    Panel_State panel_state() const { return state; }
    const std::string& host_name() const { return host; }
    const std::string& root() const { return root_path; }
    const std::string& version() const { return server_version; }
    void set_remote_limits(const Remote_Limits& limits) { remote_limits = limits; }
    bool catalogue_running() const { return catalogue_worker.joinable(); }

protected:
    // Runs the add-driver dialog that `make` builds and stores the chosen driver for this
    // host. A dialog that cannot be built is logged (no tag prefix).
    void choose_driver(const std::function<UI_Server_AddDriver*(wxString& device, wxString& driver)>& make);
    // Stores a chosen driver for this host, selects it and reloads the driver list.
    void store_chosen_driver(const std::string& device, const std::string& driver);
    // The process ids of a process query (line breaks and the ids checked); throws when the
    // host cannot list its processes.
    std::vector<std::string> query_pids(const std::string& query);
    // The ids run together, as the host's lines do once their breaks are removed.
    static std::string joined(const std::vector<std::string>& pids);
    // Whether this user's server of that name runs, after an "echo" that proves the
    // connection; the ids go to `pid` (when given) and server_pid.
    bool server_process_runs(const std::string& name, std::string* pid);
    // Why a server cannot be started on the host's port (something holds it); empty when
    // nothing stands in the way. `title`: "INDI server" or "INDIGO server".
    std::string port_holders_message(const std::string& title, int port);
    // Starts the server in the background (its words in `log_path`, a shell expression) and
    // waits until it listens on `port` or has ended. False when the host could not run the
    // command; a server that ended throws its own words.
    bool launch_server(const std::vector<std::string>& arguments, const std::string& log_path, int port,
                       const std::string& title);
    // A step that read the host was cancelled: what the window shows stays as it was, and the
    // next action the user asks for reads the host again first (the whole check of the host
    // when that was what was cancelled, else the server's state).
    enum class Pending_Read { none, state, check };
    void mark_unread(Pending_Read what);
    // Reads the host again when a read was cancelled before; false when the control pressed
    // (`id`) no longer stands for the same action (the state read changed it), and the action
    // is then not carried out.
    bool read_host_before(int id);
    // The server's state as the window shows it once it is known to run, or to be stopped.
    void show_server_running(const std::string& pid);
    void show_server_stopped(const std::string& name);
    // A driver whose state could not be read (the read was cancelled): its LED off and
    // marked not known, its buttons enabled (each reads the host first) and a line saying so.
    void show_driver_unknown(const std::string& entry);
    // What to tell the user when a step finds the server gone ("start" or "stop" a driver).
    std::string server_gone_text(const std::string& verb) const;
    // The Start and Kill Server steps: a failure is logged (and shown in a message box when
    // `show`); either way the server's state is read again from the host and shown. False
    // when the step failed.
    bool run_server_step(const std::function<void()>& step, Panel_State on_failure, bool show = false);
    // The configurator database, or a runtime error saying it could not be opened.
    Orvantel_ADV::Orv_Database& drivers_database();
    // The progress window of a catalogue request, pulsed by progress_timer (whose ticks the
    // framework class binds to on_progress_timer); its Cancel sets catalogue_cancel.
    void open_progress(const wxString& title, const wxString& message);
    void close_progress();
    void on_progress_timer(wxTimerEvent& event);
    // A pulse lets the toolkit deliver events, the worker's result among them, and that
    // result closes the window being pulsed. The result's handler calls this first: true
    // when a pulse is under way, and the event is kept and handled again once it returns.
    bool hold_until_pulse_returns(const wxCommandEvent& event);
    // Ends a running catalogue worker (cancelled first when `cancel`) and waits for it.
    void join_catalogue_worker(bool cancel);
    // When a copy found the session lost: ends it, shows the window disconnected and returns
    // true.
    bool end_lost_session();
    // Ends the session found lost (`why` is logged with the host) and shows it so.
    void end_session(const std::string& why);

    std::unique_ptr<Orvantel_ADV::Orv_Database> database;
    Orvantel::Advanced_Config* settings;
    Orvantel::Busy_Box* progress = nullptr;
    wxTimer* progress_timer = nullptr;
    std::string log_prefix;
    std::string host;
    std::string server_name;
    std::string server_version;
    std::string root_path;
    std::string framework_name;
    std::string server_pid;
    int mode = 1;
    wxFont font;
    Controls ui;
    SSH_Connection* ssh;
    wxString server_title;
    std::string local_root;
    std::string remote_root;
    std::map<std::string, std::string> driver_map;
    // The server's files on the host (shell expressions), removed when it is killed.
    std::vector<std::string> host_files;
    // The device name each entry's driver is started under (its stored custom name).
    std::map<std::string, std::string> device_names;
    int framework;
    Panel_State state = NoConnection;
    Remote_Limits remote_limits;
    std::thread catalogue_worker;
    std::atomic<bool> catalogue_cancel{false};
    std::atomic<bool> copy_session_lost{false};
    // What the catalogue copies have brought so far (from the copying thread), and the text of
    // the progress window they are shown under.
    std::atomic<uint64_t> copied_bytes{0};
    wxString progress_message;
    // The server under root_path failed its test (it hung, or is no server): OK keeps the
    // root stored before.
    bool root_failed = false;
    bool pulsing = false;
    std::unique_ptr<wxCommandEvent> held_catalogue_event;
    Pending_Read pending_read = Pending_Read::none;
    // The process id the last start of the server reported (empty until one ran, and once the
    // server is read as stopped or killed): a state read cancelled just after the start shows
    // the server as its start found it.
    std::string started_pid;
    // The last step on the server was a kill that the host carried out: a state read
    // cancelled just after it shows the server stopped.
    bool killed = false;

private:
    void build_layout();
    void initialise();
    void on_command(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);
    void on_size(wxSizeEvent& event);
    void on_queued_log(wxThreadEvent& event);
    void on_start_stop_driver(int stop);
    // Stores the Custom Name field's text as the selected entry's name.
    void apply_custom_name();
    void handle(int id);
    std::string selected_device() const;
    void set_custom_name(const std::string& text);
};

} // namespace Orvantel_Servers
