#include "servers/configurator_indi.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "servers/driver_catalogue.h"
#include "servers/remote_commands.h"
#include "servers/ui_server_add_driver.h"
#include "app/temp_files.h"
#include "app/wx_text.h"

#include <wx/timer.h>

namespace Orvantel_Servers {

namespace {

wxString wx(const std::string& text) { return Orvantel::to_wx(text); }

} // namespace

Configurator_INDI::Configurator_INDI(wxWindow* parent, const wxString& title, Orvantel::Advanced_Config* settings,
                                     SSH_Connection* ssh, int framework)
    : ConfiguratorBase(parent, title, settings, ssh, framework)
{
    log_line(log_prefix + "Child constructor called", Log_Level::info);
    host_files = {fifo_path_expression, server_log_expression};
    Bind(wxEVT_TIMER, &Configurator_INDI::on_progress_timer, this, progress_timer_id);
    Bind(wxEVT_TEXT, &Configurator_INDI::on_catalogue_ready, this, catalogue_ready_id);
    // Once the window stands on the screen: its busy boxes and questions belong to it, and
    // would otherwise come up alone over the main window before it.
    Orvantel::Widgets::once_shown(this, [this] { sanity_check_host(); });
    progress_timer = new wxTimer(this, progress_timer_id);
}

Configurator_INDI::~Configurator_INDI()
{
    join_catalogue_worker(true);
    close_progress();
    delete progress_timer;
    log_line(log_prefix + " Destructor called", Log_Level::info);
}

void Configurator_INDI::sanity_check_host()
{
    if (!is_ssh_connected() && mode == 1)
        return;
    try {
        append_log("Sanity checking the INDI server host", tag_configurator);
        server_name = "indiserver";
        std::string ignored;
        remote_exec("echo", ignored);
        const std::vector<std::string> pids = query_pids(process_query(server_name));
        const bool on_our_pipe = !pids.empty() && remote_exec(fifo_server_check_command(server_name), ignored) == 0;
        if (!pids.empty() && !on_our_pipe) {
            const std::string ids = joined(pids);
            append_log(wx("An INDI server has been found at ( pid " + ids + " )"), tag_configurator);
            const int answer = Orvantel::message_box(
                "A running INDI server has been found at host " + host + " with pid " + ids +
                    "\n\nThis INDI server is not compatible with the Orvantel FIFO.\n\nThis is normally because you "
                    "have manually started an INDI server. You can either use this server in the usual way or kill "
                    "it and configure a new server from this UI.\n\nDo you want to kill the existing INDI server?",
                "INDI Configurator", wxYES_NO | wxICON_QUESTION | wxCENTRE, this);
            if (answer != wxYES) {
                append_log(wx("Using a manually configured INDI Server ( pid " + ids + " )"), tag_configurator);
                set_panel_state(NoConnection);
                return;
            }
            kill_server(server_name);
        }
        // Without a server of this user's on the pipe, the port may still be taken: by a server
        // of another user (which this login cannot even list as its own) or another program.
        const std::string held = on_our_pipe ? std::string() : port_holders_message("INDI server", indi_port);
        if (held.empty()) {
            append_log("Sanity checks passed", tag_configurator);
        } else {
            append_log(wx(held), tag_error);
            Orvantel::message_box(held, "INDI Configurator", wxOK | wxICON_WARNING | wxCENTRE, this);
        }
        find_server(server_name);
    } catch (const Remote_Cancelled&) {
        // Nothing is known of the host: the next step checks it again (Set Path is offered).
        append_log("Cancelled", tag_configurator);
        mark_unread(Pending_Read::check);
        set_panel_state(ServerNotFound);
    } catch (const std::exception& e) {
        append_log(wx(e.what()), tag_error);
        set_panel_state(NoConnection);
    } catch (int) {
        set_panel_state(NoConnection);
    }
}

bool Configurator_INDI::test_server_binary()
{
    std::string output;
    const int status = remote_exec(shell_quote(server_binary(root_path, server_name)) + " 2>&1", output);
    if (status != 0 && status != 2)
        throw std::runtime_error("Server cannot run. Exit code was: " + std::to_string(status));
    output = remove_line_breaks(output);
    if (!contains_ignoring_case(output, "INDI "))
        throw std::runtime_error("Server binary does not look like an INDI server");
    server_version = indi_version(output);
    return true;
}

bool Configurator_INDI::start_server()
{
    if (const std::string held = port_holders_message("INDI server", indi_port); !held.empty())
        throw std::runtime_error(held);
    std::string ignored;
    int status = remote_exec(fifo_prepare_command(), ignored);
    if (status != 0 && status != 2)
        throw std::runtime_error("Unable to create fifo file. Exit code was: " + std::to_string(uint32_t(status)));
    status = remote_exec(fifo_create_command(), ignored);
    if (status != 0 && status != 2)
        throw std::runtime_error("Server cannot run. Exit code was: " + std::to_string(status));
    if (!launch_server({"-f", fifo_path_expression}, server_log_expression, indi_port, "INDI server"))
        return false;
    try {
        return server_state(server_name, nullptr);
    } catch (const Remote_Cancelled&) {
        return true;   // its start saw it listening
    }
}

bool Configurator_INDI::server_state(const std::string& name, std::string* pid)
{
    try {
        return server_process_runs(name, pid);
    } catch (const Remote_Cancelled&) {
        throw;   // no answer, not a stopped server
    } catch (const std::exception& e) {
        append_log(wx(std::string("Error 1 testing server state: ") + e.what()), tag_error);
    } catch (int) {
        append_log("SSH not connected", tag_ssh);
    }
    return false;
}

bool Configurator_INDI::driver_state(const std::string& driver, const std::string& device, std::string& pid)
{
    // By the device the server runs for the entry, not by the program: two entries on one
    // program are two devices, and a script's process has the interpreter's name.
    require_program_name(driver);
    const std::vector<std::string> pids = query_pids(device_query(device));
    if (pids.empty())
        return false;
    pid = joined(pids);
    return true;
}

void Configurator_INDI::start_stop_driver(int stop, const std::vector<std::string>& arguments)
{
    const std::string& driver = arguments.at(0);
    const std::string& custom_name = arguments.at(1);
    if (driver.empty() || custom_name.empty())
        throw std::runtime_error("Parameter is null");
    const std::string line = fifo_line(stop != 0, root_path, driver, custom_name);
    std::string ignored;
    const int status = remote_exec(fifo_write_command(line, custom_name, stop != 0), ignored);
    if (status == fifo_refused_status)
        throw std::runtime_error("The INDI server's command pipe is missing or is not a pipe of your own on the host; "
                                 "start the server from this window.");
    if (status == 124)
        append_log("The INDI server did not read its command pipe in time", tag_error);
    if (status != 0)
        throw std::runtime_error(std::string(stop ? "Unable to stop driver" : "Unable to start driver") +
                                 ". Exit code was: " + std::to_string(status));
}

void Configurator_INDI::get_driver_list()
{
    if (!download_folder)
        download_folder = std::make_unique<Orvantel_Astrometry::Private_Temp_Folder>("orvantel-catalogues");
    open_progress("Downloading", "Downloading XML files, please wait...");
    std::string listing;
    try {
        const int status = remote_exec("ls " + shell_quote(root_path + "/share/indi/") + "*.xml", listing);
        if (status != 0)
            throw std::runtime_error("Unable to download XML, the exit code was: " + std::to_string(uint32_t(status)));
    } catch (...) {
        close_progress();
        throw;
    }
    catalogue_cancel = false;
    copy_session_lost = false;
    catalogue_worker = std::thread(&Configurator_INDI::download_catalogues, this, listing, host);
}

void Configurator_INDI::download_catalogues(std::string listing, std::string host_name)
{
    catalogue_paths.clear();
    read_catalogues.clear();
    std::vector<std::string> copied;
    for (const Catalogue_Copy& copy : plan_catalogue_copies(listing, download_folder->path(), host_name)) {
        if (catalogue_cancel || copy_session_lost)
            break;
        catalogue_paths.push_back(Orvantel::to_wx(copy.local_path));
        copied.push_back(copy.local_path);
        sftp_download(copy.remote_path, copy.local_path, catalogue_cancel);
    }
    // Read here too: many or large catalogues would hold the window up while it pulses.
    if (!catalogue_cancel && !copy_session_lost)
        read_catalogues = read_catalogue_files(copied, &catalogue_cancel);
    QueueEvent(new wxCommandEvent(wxEVT_TEXT, catalogue_ready_id));
}

void Configurator_INDI::on_catalogue_ready(wxCommandEvent& event)
{
    if (hold_until_pulse_returns(event))
        return;
    join_catalogue_worker(false);
    close_progress();
    if (end_lost_session())
        return;
    if (catalogue_cancel) {
        append_log("The copy of the driver catalogues was cancelled", tag_configurator);
        return;
    }
    choose_driver([this](wxString& device, wxString& driver) {
        return new UI_Server_AddDriver(device, driver, read_catalogues);
    });
}

} // namespace Orvantel_Servers
