#include "servers/remote_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace Orvantel_Servers {

namespace {

// The kernel keeps 15 characters of a program's name; a longer name is matched on the
// command line instead.
constexpr std::size_t process_name_length = 15;

// This user's processes only: pgrep's -u takes the effective user id of the remote shell.
constexpr const char* own_processes = "-u \"$(id -u)\"";

// Quoted for an extended regular expression (pgrep's patterns).
std::string regex_escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::string_view("\\.[]()*+?{}|^$").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

bool is_bare_file_name(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == ' ' || c == '"' || std::iscntrl(static_cast<unsigned char>(c));
    });
}

void require_bare_file_name(const std::string& name) { require_program_name(name); }

std::string library_paths(const std::string& root_path)
{
    return shell_quote(root_path + "/lib64:" + root_path + "/lib");
}

} // namespace

void require_program_name(const std::string& name)
{
    if (!is_bare_file_name(name))
        throw std::runtime_error("'" + name + "' is not the file name of a program");
}

std::string shell_quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string remove_line_breaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

std::string process_query(const std::string& name)
{
    require_bare_file_name(name);
    if (name.size() > process_name_length)
        return command_query(name);
    return std::string("pgrep -x ") + own_processes + " -- " + shell_quote(name);
}

std::string process_listing_query(const std::string& name)
{
    require_bare_file_name(name);
    return std::string("pgrep -a -x ") + own_processes + " -- " + shell_quote(name);
}

std::string command_query(const std::string& program)
{
    require_bare_file_name(program);
    // With -x the whole command line must match: the program's path (no blank in it) or its
    // bare name, then nothing or arguments. A program whose name only begins the same
    // ("indi_simulator_ccd2" for "indi_simulator_ccd") is not matched.
    const std::string pattern = "([^ ]*/)?" + regex_escape(program) + "( .*)?";
    return std::string("pgrep -x -f ") + own_processes + " -- " + shell_quote(pattern);
}

std::string device_query(const std::string& device)
{
    if (device.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("A device name cannot hold a line break.");
    // grep -z reads the environment's NUL-separated entries as lines. The files of other
    // users' processes cannot be read; a login as root keeps its own by the owner test.
    return "grep -lzFx -e " + shell_quote("INDIDEV=" + device) +
           " /proc/[0-9]*/environ 2>/dev/null | sed -n 's|^/proc/\\([0-9]*\\)/environ$|\\1|p' | "
           "while read -r p; do [ -O \"/proc/$p\" ] && echo \"$p\"; done; exit 0";
}

std::vector<std::string> parse_pids(const std::string& output)
{
    std::vector<std::string> pids;
    std::size_t start = 0;
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty()) {
            if (line.size() > 10 || !std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }))
                throw std::runtime_error("The host answered the process query with something that is not a process id: " +
                                         line.substr(0, 80));
            pids.push_back(line);
        }
        start = end + 1;
    }
    return pids;
}

std::string kill_command(const std::vector<std::string>& pids, const std::vector<std::string>& also)
{
    std::string command = "set --";
    for (const auto& pid : pids)
        command += " " + shell_quote(pid);
    command += "; kill -TERM \"$@\" || exit $?;";
    if (!also.empty()) {
        // These may have ended on their own by now (a driver whose server went): no failure.
        std::string listed;
        for (const auto& pid : also)
            listed += " " + shell_quote(pid);
        command += " kill -TERM" + listed + " 2>/dev/null; set -- \"$@\"" + listed + ";";
    }
    // A process that has gone by the time it is killed for good has ended as asked.
    command += " i=0; while [ $i -lt 30 ]; do left=; "
               "for p in \"$@\"; do kill -0 \"$p\" 2>/dev/null && left=\"$left $p\"; done; "
               "[ -z \"$left\" ] && exit 0; sleep 0.1; i=$((i+1)); done; kill -KILL $left 2>/dev/null; exit 0";
    return command;
}

std::string descendants_query(const std::vector<std::string>& pids)
{
    std::string command = "set --";
    for (const auto& pid : pids)
        command += " " + shell_quote(pid);
    // Generation by generation: the children of the last one found, of this user alone.
    command += "; me=$(id -u); all=\" $* \"; new=\"$*\"; while [ -n \"$new\" ]; do "
               "new=$(ps -e -o pid= -o ppid= -o uid= | awk -v l=\" $new \" -v a=\"$all\" -v me=\"$me\" "
               "'$3 == me && index(l, \" \" $2 \" \") && !index(a, \" \" $1 \" \") { printf \" %s\", $1 }'); "
               "all=\"$all$new \"; for p in $new; do echo \"$p\"; done; done; exit 0";
    return command;
}

std::string server_folder_prepare_command()
{
    const std::string d = fifo_folder_expression;
    return "umask 077; mkdir -p -- " + d + " && [ -d " + d + " ] && [ ! -L " + d + " ] && [ -O " + d +
           " ] && chmod 700 -- " + d;
}

std::string fifo_prepare_command() { return server_folder_prepare_command() + " && rm -f -- " + fifo_path_expression; }

std::string fifo_create_command() { return std::string("mkfifo -m 600 -- ") + fifo_path_expression; }

std::string fifo_server_check_command(const std::string& server_name)
{
    return process_listing_query(server_name) + " | grep -F -e " + shell_quote(server_name + " -f ") +
           fifo_path_expression + " > /dev/null";
}

std::string fifo_line(bool stop, const std::string& root_path, const std::string& driver,
                      const std::string& custom_name)
{
    const auto breaks_line = [](const std::string& text) {
        return text.find_first_of("\"\r\n") != std::string::npos;
    };
    if (breaks_line(root_path) || breaks_line(driver) || breaks_line(custom_name))
        throw std::runtime_error("A double quote or a line break cannot be sent to the INDI server's command pipe.");
    if (!is_bare_file_name(driver))
        throw std::runtime_error("The driver '" + driver + "' is not the file name of a program.");
    const std::string path = root_path + "/bin/" + driver;
    if (path.find(' ') != std::string::npos)
        throw std::runtime_error("The INDI server reads a driver's path as one word: the server path '" + root_path +
                                 "' must not contain a blank to start drivers through its command pipe.");
    // indiserver reads the device's name only behind "-n"; a bare quoted word after the path is
    // ignored and the driver comes up under its own name.
    return std::string(stop ? "stop" : "start") + " " + path + " -n \"" + custom_name + "\"";
}

std::string fifo_write_command(const std::string& line, const std::string& device, bool stop, int write_seconds)
{
    const std::string d = fifo_folder_expression;
    const std::string f = fifo_path_expression;
    return "[ -d " + d + " ] && [ ! -L " + d + " ] && [ -O " + d + " ] && [ -p " + f + " ] && [ ! -L " + f +
           " ] && [ -O " + f + " ] || exit " + std::to_string(fifo_refused_status) + "; timeout " +
           std::to_string(write_seconds) + " sh -c 'printf \"%s\\n\" \"$1\" > \"$2\"' sh " + shell_quote(line) + " " + f +
           " || exit $?; i=0; while [ $i -lt 30 ]; do [ -n \"$(" + device_query(device) + ")\" ]; [ $? -eq " +
           (stop ? "1" : "0") + " ] && exit 0; sleep 0.1; i=$((i+1)); done; exit 0";
}

std::string server_binary(const std::string& root_path, const std::string& server_name)
{
    return root_path + "/bin/" + server_name;
}

namespace {

// The server with the root's libraries first in the library paths.
std::string server_invocation(const std::string& root_path, const std::string& server_name,
                              const std::vector<std::string>& arguments)
{
    std::string command = "LD_LIBRARY_PATH=" + library_paths(root_path) + " DYLD_LIBRARY_PATH=" +
                          library_paths(root_path) + " " + shell_quote(server_binary(root_path, server_name));
    for (const auto& a : arguments)
        command += " " + a;
    return command;
}

} // namespace

std::string server_start_command(const std::string& root_path, const std::string& server_name,
                                 const std::vector<std::string>& arguments)
{
    return server_invocation(root_path, server_name, arguments) + " < /dev/null > /dev/null 2>&1 &";
}

namespace {

// Exit status 0 when something listens on the port (IPv4 or IPv6, any address).
std::string listening_test(int port)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unsigned(port) & 0xffffu);
    return std::string("cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk '$4 == \"0A\" && substr($2, length($2) - 4) "
                       "== \":") +
           hex + "\" { f = 1 } END { exit !f }'";
}

// The inodes of the sockets that listen on the port, in the tables given (the host's own
// /proc/net, or a process's /proc/PID/net, which shows that process's network namespace).
std::string listening_inodes(int port, const std::string& tables)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unsigned(port) & 0xffffu);
    return "cat " + tables +
           " 2>/dev/null | awk '$4 == \"0A\" && substr($2, length($2) - 4) == \":" + hex +
           "\" { printf \" %s\", $10 }'";
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool all_digits(const std::string& text)
{
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line of the server's log without its time stamp ("2026-12-28T00:00:12: ").
std::string without_time_stamp(const std::string& line)
{
    if (line.size() > 21 && line[4] == '-' && line[10] == 'T' && line[19] == ':' && line[20] == ' ')
        return line.substr(21);
    return line;
}

} // namespace

std::string port_holders_command(const std::string& server_name, int port)
{
    require_bare_file_name(server_name);
    // The user names in full (procps); a ps without the width form lists them as it can.
    const std::string others = "{ ps -e -o uid=,user:32=,pid=,comm= 2>/dev/null || ps -e -o uid= -o user= -o pid= -o "
                               "comm=; } | awk -v me=\"$(id -u)\" -v name=" +
                               shell_quote(server_name) + " '$1 != me && $4 == name { print $2, $3 }'";
    // A server of another network namespace (a container's) shows other sockets in its
    // process's tables, or none: only one that sees the socket listening here is named.
    const std::string same_namespace =
        "while read -r user pid; do for i in $(" +
        listening_inodes(port, "\"/proc/$pid/net/tcp\" \"/proc/$pid/net/tcp6\"") +
        "); do case \" $mine \" in *\" $i \"*) echo \"other $user $pid\"; break;; esac; done; done";
    return listening_test(port) + " && echo held; mine=$(" + listening_inodes(port, "/proc/net/tcp /proc/net/tcp6") +
           "); " + others + " | " + same_namespace + "; exit 0";
}

Port_Holders parse_port_holders(const std::string& output)
{
    Port_Holders holders;
    for (const std::string& line : split_lines(output)) {
        if (line == "held") {
            holders.held = true;
            continue;
        }
        if (line.rfind("other ", 0) != 0)
            continue;
        const std::size_t blank = line.rfind(' ');
        const std::string user = line.substr(6, blank > 6 ? blank - 6 : 0);
        const std::string pid = line.substr(blank + 1);
        if (user.empty() || !all_digits(pid))
            continue;
        holders.others.push_back("user '" + user + "' ( pid " + pid + " )");
    }
    return holders;
}

std::string port_holders_text(const Port_Holders& holders, const std::string& server_title, const std::string& host,
                              int port)
{
    // Another user's server on another port (or in another network namespace of the host)
    // stands in nobody's way; one that fails beside it says so itself when started.
    if (!holders.held)
        return {};
    const std::string held = "Port " + std::to_string(port) + " of " + host +
                             " is held by a program this window did not start, so an " + server_title +
                             " cannot be started there until it ends.";
    if (holders.others.empty())
        return held;
    // Which process holds the port cannot be seen from this login; the other users' servers
    // are named as what most likely does.
    std::string owners;
    for (const std::string& o : holders.others)
        owners += (owners.empty() ? "" : ", ") + o;
    return held + " An " + server_title + " of another user runs there: " + owners +
           ". This login can neither steer nor stop it: stop it as that user, or log in as that user.";
}

std::string server_launch_command(const std::string& root_path, const std::string& server_name,
                                  const std::vector<std::string>& arguments, const std::string& log_path, int port,
                                  std::size_t log_cap, int wait_seconds)
{
    const std::string start = server_invocation(root_path, server_name, arguments);
    // The server appends, so that the log begun again is written from its start. The
    // rotation is copied and the log emptied in place: the server keeps its file open.
    const std::string rotate =
        "( while kill -0 \"$pid\" 2>/dev/null && [ -f \"$log\" ]; do sleep 1; s=$(wc -c < \"$log\" 2>/dev/null); "
        "[ \"${s:-0}\" -gt " + std::to_string(log_cap / 2) +
        " ] && cat \"$log\" > \"$log.1\" && : > \"$log\"; done ) < /dev/null > /dev/null 2>&1 & ";
    // The server is this shell's child until the shell ends, so its end is seen (a zombie in
    // /proc, reaped by wait) and not mistaken for a server that runs. A server listens on its
    // port a moment before it takes its local socket, and ends when that is taken: it counts
    // as running once it is still there a little after it listened.
    return "log=" + log_path + "; rm -f -- \"$log.1\"; : > \"$log\"; " + start + " < /dev/null >> \"$log\" 2>&1 & pid=$!; " +
           rotate +
           "gone() { if [ -d /proc/self ]; then s=$(sed -n 's/^.*) \\(.\\).*$/\\1/p' \"/proc/$1/stat\" 2>/dev/null); "
           "[ -z \"$s\" ] || [ \"$s\" = Z ] || [ \"$s\" = X ]; else ! kill -0 \"$1\" 2>/dev/null; fi; }; "
           "ended() { wait \"$pid\"; echo \"ended $?\"; head -c 4000 \"$log\"; exit 0; }; i=0; while [ $i -lt " +
           std::to_string(wait_seconds * 10) + " ]; do gone \"$pid\" && ended; " + listening_test(port) +
           " && { sleep 0.3; gone \"$pid\" && ended; echo \"running $pid\"; exit 0; }; sleep 0.1; i=$((i+1)); done; "
           "gone \"$pid\" && ended; "
           "echo \"running $pid\"";
}

std::string server_files_remove_command(const std::vector<std::string>& files)
{
    std::string command = "rm -f --";
    for (const std::string& f : files)
        command += " " + f + " " + f + ".1";
    return command;
}

Server_Launch parse_server_launch(const std::string& output)
{
    const std::vector<std::string> lines = split_lines(output);
    Server_Launch launch;
    if (!lines.empty() && lines[0].rfind("running ", 0) == 0 && all_digits(lines[0].substr(8))) {
        launch.running = true;
        launch.pid = lines[0].substr(8);
        return launch;
    }
    // An exit status has at most three digits: a longer number is no status the shell gave.
    if (lines.empty() || lines[0].rfind("ended ", 0) != 0 || !all_digits(lines[0].substr(6)) || lines[0].size() > 9)
        throw std::runtime_error("The host did not say whether the server started");
    launch.exit_status = std::stoi(lines[0].substr(6));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string text = without_time_stamp(lines[i]);
        if (text.empty() || text.rfind("startup: ", 0) == 0 || text == "good bye")
            continue;
        launch.reason += (launch.reason.empty() ? "" : "; ") + text;
    }
    return launch;
}

std::string indi_version(const std::string& output)
{
    const std::string marker = "INDI Library: ";
    const std::size_t start = output.find(marker);
    const std::size_t end = output.find("Code");
    if (start == std::string::npos || end == std::string::npos)
        return "UNKNOWN";
    const std::size_t from = start + marker.size();
    if (end < from)
        return output.substr(from);
    return output.substr(from, end - from);
}

std::string indigo_version(const std::string& output)
{
    const std::size_t name = output.find("INDIGO server");
    const std::size_t built = output.find("built");
    if (name == std::string::npos || built == std::string::npos)
        return "UNKNOWN";
    const std::size_t from = name + 16;
    if (from > output.size())
        return "UNKNOWN";
    if (built < from)
        return output.substr(from);
    return output.substr(from, built - from);
}

bool contains_ignoring_case(const std::string& text, const std::string& part)
{
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end() || part.empty();
}

} // namespace Orvantel_Servers
