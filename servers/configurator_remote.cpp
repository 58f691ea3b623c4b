// The configurator's remote operations: one shell command on the server host, the server's
// processes found and ended, the server binary found and tested, one file copied.
#include "app/wx_text.h"
#include "servers/busy_call.h"
#include "servers/configurator_base.h"
#include "servers/remote_commands.h"

#include <wx/textctrl.h>

namespace Orvantel_Servers {

bool ConfiguratorBase::is_ssh_connected() const { return ssh && ssh->connected; }

wxString ConfiguratorBase::host_label() const
{
    return mode == 1 ? "Host = " + Orvantel::to_wx(host) : wxString("Host = Local");
}

int ConfiguratorBase::remote_exec(const std::string& command, std::string& output)
{
    if (mode == 0)
        throw std::runtime_error("Local mode not supported on this platform");
    if (mode != 1 || !is_ssh_connected())
        throw -1;
    int status = -1;
    bool session_gone = false;
    try {
        run_busy(this, "Waiting for " + Orvantel::to_wx(host) + "...", [&](const std::atomic<bool>& cancel) {
            std::lock_guard<std::mutex> hold(ssh->use_lock);
            if (!ssh->session) {
                session_gone = true;
                return;
            }
            status = run_remote_command(ssh->session, command, output, remote_limits, cancel);
        });
    } catch (const Session_Lost& lost) {
        end_session(lost.what());
        throw -1;
    }
    if (session_gone)
        throw -1;
    return status;
}

void ConfiguratorBase::end_session(const std::string& why)
{
    // The session can carry nothing more: it is ended here, so that the window and the login
    // dialog show it as down and Connect makes a new one.
    {
        std::lock_guard<std::mutex> hold(ssh->use_lock);
        close_ssh_session(*ssh);
    }
    append_log(Orvantel::to_wx(why + " (" + host + ")"), tag_ssh);
    show_ssh_state();
}

bool ConfiguratorBase::end_lost_session()
{
    if (!copy_session_lost.exchange(false))
        return false;
    end_session("The SSH connection was given up during the copy");
    set_panel_state(NoConnection);
    return true;
}

std::vector<std::string> ConfiguratorBase::query_pids(const std::string& query)
{
    std::string output;
    const int status = remote_exec(query, output);
    // pgrep: 0 found, 1 none; anything else means the host could not be asked.
    if (status != 0 && status != 1)
        throw std::runtime_error("Unable to list the processes of the host (exit code " + std::to_string(status) + ")");
    return parse_pids(output);
}

std::string ConfiguratorBase::joined(const std::vector<std::string>& pids)
{
    // Apart: ids run together ("2293122949") read as one that does not exist.
    std::string text;
    for (const auto& p : pids)
        text += (text.empty() ? "" : ", ") + p;
    return text;
}

bool ConfiguratorBase::server_process_runs(const std::string& name, std::string* pid)
{
    std::string ignored;
    remote_exec("echo", ignored);
    const std::vector<std::string> pids = query_pids(process_query(name));
    if (pid) {
        *pid = joined(pids);
        server_pid = *pid;
    }
    return !pids.empty();
}

std::string ConfiguratorBase::port_holders_message(const std::string& title, int port)
{
    std::string output;
    remote_exec(port_holders_command(server_name, port), output);
    return port_holders_text(parse_port_holders(output), title, host, port);
}

bool ConfiguratorBase::launch_server(const std::vector<std::string>& arguments, const std::string& log_path, int port,
                                     const std::string& title)
{
    // The command waits until the server listens or has ended, so that one which ends at once
    // (its port taken, say) is never reported as running, and what it said is kept.
    std::string said;
    if (remote_exec(server_launch_command(root_path, server_name, arguments, log_path, port, remote_limits.host_log), said) != 0)
        return false;
    const Server_Launch launch = parse_server_launch(said);
    if (!launch.running)
        throw std::runtime_error("The " + title + " did not start: " +
                                 (launch.reason.empty() ? "it ended with exit code " + std::to_string(launch.exit_status)
                                                        : launch.reason));
    started_pid = launch.pid;
    killed = false;
    return true;
}

void ConfiguratorBase::kill_server(const std::string& name)
{
    killed = false;
    append_log("Killing Server...", tag_configurator);
    const std::vector<std::string> pids = query_pids(process_query(name));
    if (pids.empty())
        throw std::runtime_error("Unable to kill the server, PID not found");
    // The drivers the server started go with it: one that does not end when its server's
    // pipe closes would otherwise live on, holding its device.
    std::string output;
    std::vector<std::string> drivers;
    try {
        if (remote_exec(descendants_query(pids), output) == 0)
            drivers = parse_pids(output);
    } catch (const Remote_Cancelled&) {
        throw;
    } catch (const std::runtime_error&) {
        drivers.clear();   // the server alone is ended, as before
    }
    output.clear();
    const int status = remote_exec(kill_command(pids, drivers), output);
    if (status != 0)
        throw std::runtime_error("Unable to kill INDI server: Exit Code = " + std::to_string(uint32_t(status)));
    started_pid.clear();
    killed = true;
    append_log("Killed Server at " + host_label(), tag_configurator);
    // The pipe and the log go with the server; a file that cannot be removed is only logged.
    if (!host_files.empty() && remote_exec(server_files_remove_command(host_files), output) != 0)
        append_log("Unable to remove the server's pipe and log on the host", tag_error);
}

void ConfiguratorBase::find_server(const std::string& name)
{
    root_failed = false;
    bool testing = false;
    try {
        append_log(Orvantel::to_wx("Searching for server at " + root_path), tag_configurator);
        const std::string binary = server_binary(root_path, name);
        std::string output;
        if (remote_exec("ls " + shell_quote(binary), output) != 0) {
            append_log("Server not found.", tag_configurator);
            set_panel_state(ServerNotFound);
            return;
        }
        append_log(Orvantel::to_wx("Server found: " + binary), tag_configurator);
        ui.path->ChangeValue(Orvantel::to_wx(root_path));
        append_log("Testing server", tag_configurator);
        testing = true;
        const bool valid = test_server_binary();
        testing = false;
        if (!valid) {
            root_failed = true;
            return;
        }
        append_log("Server appears valid", tag_configurator);
        append_log(Orvantel::to_wx("Server Version: " + server_version), tag_configurator);
        refresh_server_state(name);
    } catch (const Remote_Cancelled&) {
        append_log("Cancelled", tag_configurator);
        mark_unread(Pending_Read::check);
        root_failed = root_failed || testing;
        // Nothing is known of the server under this root: another one can be set.
        set_panel_state(ServerNotFound);
    } catch (const std::exception& e) {
        append_log(Orvantel::to_wx(e.what()), tag_error);
        if (testing) {
            // A server that cannot be tested (one that hangs, say) is not taken: another root
            // can be set over the same connection.
            root_failed = true;
            append_log(Orvantel::to_wx("The server at " + root_path + " failed its test"), tag_error);
            set_panel_state(ServerNotFound);
        } else {
            set_panel_state(NoConnection);
        }
    } catch (int) {
        append_log("Not Connected", tag_ssh);
        set_panel_state(NoConnection);
    }
}

bool ConfiguratorBase::sftp_download(const std::string& remote_path, const std::string& local_path,
                                     const std::atomic<bool>& cancel)
{
    std::string error;
    bool copied = false;
    try {
        std::lock_guard<std::mutex> hold(ssh->use_lock);
        const uint64_t before = copied_bytes.load();
        copied = Orvantel_Servers::sftp_download(*ssh, remote_path, local_path, remote_limits, cancel, error,
                                                 [&](const Copy_Progress& p) { copied_bytes = before + p.copied; });
    } catch (const Session_Lost& lost) {
        // Ended on the GUI thread, which owns the connected state, once the copies are over.
        error = lost.what();
        copy_session_lost = true;
    }
    if (!copied)
        queue_log(error, tag_ssh);
    return copied;
}

} // namespace Orvantel_Servers
