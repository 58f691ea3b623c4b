#pragma once
// The shell commands the server configurators run on the server host, and the reading of
// what they print. Every text that comes from the user, the settings, the database or the
// host enters a command as one single-quoted word; only the fixed words, pipes and
// redirections of the commands here stay unquoted. GUI-free.
#include <cstddef>
#include <string>
#include <vector>

namespace Orvantel_Servers {

// Quoted for a POSIX shell as one word: wrapped in single quotes, each single quote inside
// written as '\''.
std::string shell_quote(const std::string& text);
// Every CR LF pair, lone CR and lone LF deleted.
std::string remove_line_breaks(const std::string& text);

// Throws std::runtime_error unless the text is a bare file name a program can have.
void require_program_name(const std::string& name);

// The process ids of this user's processes whose program name is exactly `name` (names of
// more than 15 characters, which the kernel cuts, are matched on their command line), one
// per line. Only the host user's own processes are ever listed: nothing here reaches the
// processes of other users.
std::string process_query(const std::string& name);
// The same, listing "PID command line" per line.
std::string process_listing_query(const std::string& name);
// This user's processes whose command line starts a program of that file name (a path to
// it or the bare name, any arguments after it): how a server starts its drivers.
std::string command_query(const std::string& program);

// This user's processes that run for the INDI device of that name: the INDI server hands a
// driver the device name it was started with ("-n") in the driver's environment (INDIDEV),
// whatever the program is (a script's interpreter included), so that two entries on one
// program are told apart. Throws std::runtime_error for a name with a line break.
std::string device_query(const std::string& device);

// Splits a process query's output into its ids. Throws std::runtime_error when a line is
// anything but decimal digits (the host's answer is not what was asked for).
std::vector<std::string> parse_pids(const std::string& output);

// Ends the processes: SIGTERM to all, a grace of about three seconds for them to go, then
// SIGKILL to those still there. Exits with the status of the first kill (0 once that has
// reached them all). `also` are ended with them, and may have gone already (a server's
// drivers). The ids must have come through parse_pids.
std::string kill_command(const std::vector<std::string>& pids, const std::vector<std::string>& also = {});
// This user's processes below the given ones (their children, and theirs, and so on), one
// id per line: the drivers a server started. The ids must have come through parse_pids.
std::string descendants_query(const std::vector<std::string>& pids);

// The INDI server's command pipe: a FIFO (mode 0600) in a folder of the host user's own
// (mode 0700) in that user's home, never at a fixed name in a shared folder.
inline constexpr const char* fifo_folder_expression = "\"$HOME/.orvantel-server\"";
inline constexpr const char* fifo_path_expression = "\"$HOME/.orvantel-server/orvFIFO\"";
// What the INDI and INDIGO servers started there say (each start begins its log anew; it is
// rotated while the server runs, see server_launch_command).
inline constexpr const char* server_log_expression = "\"$HOME/.orvantel-server/indiserver.log\"";
inline constexpr const char* indigo_log_expression = "\"$HOME/.orvantel-server/indigo_server.log\"";
inline constexpr int indi_port = 7624;
// Exit status of fifo_write_command when the pipe is not a FIFO of this user.
inline constexpr int fifo_refused_status = 90;

// Makes the folder (0700, this user's, no link), where the pipe and the servers' logs are.
std::string server_folder_prepare_command();
// The same, and removes an old pipe in it.
std::string fifo_prepare_command();
std::string fifo_create_command();
// Listed servers started on our pipe; exit status 0 when one is.
std::string fifo_server_check_command(const std::string& server_name);

// One line of the INDI server's pipe: verb, the driver's path, then "-n" and the custom name
// in double quotes (the form in which indiserver reads a device name). Throws std::runtime_error when a piece would change the line's meaning: a double
// quote, CR or LF anywhere, a driver that is not a bare file name, or a blank in the driver's
// path (the server reads the path as one word).
std::string fifo_line(bool stop, const std::string& root_path, const std::string& driver,
                      const std::string& custom_name);
// Writes the line into the pipe (after checking that the pipe is a FIFO of this user and no
// link), waiting at most `write_seconds` for the server to read it, then waits up to about
// three seconds for the driver of that device name to have started (or ended).
std::string fifo_write_command(const std::string& line, const std::string& device, bool stop,
                               int write_seconds = 5);

// The server program under the root path.
std::string server_binary(const std::string& root_path, const std::string& server_name);
// Starts it in the background with the root's libraries first in the library paths, its
// output discarded, so the command returns at once.
std::string server_start_command(const std::string& root_path, const std::string& server_name,
                                 const std::vector<std::string>& arguments);
// Who holds the server's port on the host, asked before a server is started there: whether
// something listens on it (read from the host's /proc/net/tcp and tcp6; nothing is known on a
// host without them), and the servers of that program name that run under other users and
// see that listening socket (a server in another network namespace, a container's, does not).
struct Port_Holders {
    bool held = false;
    std::vector<std::string> others;   // "user 'NAME' ( pid N )"
};
std::string port_holders_command(const std::string& server_name, int port);
Port_Holders parse_port_holders(const std::string& output);
// What to tell the user when the port is taken, naming the other users' servers that may
// hold it; empty when it is free (or cannot be known).
std::string port_holders_text(const Port_Holders& holders, const std::string& server_title, const std::string& host,
                              int port);

// Starts the server as server_start_command does, but with its output kept in `log_path`
// (a shell expression) and the command waiting until the server listens on `port`, has
// ended, or `wait_seconds` have passed; a process that is ending (a zombie) counts as ended.
// While the server runs, its log is rotated about once a second: once it holds more than
// half of `log_cap` bytes, it is moved to log_path + ".1" (the one older part kept) and
// begun again, so that the two stay within the cap (and a second's output).
std::string server_launch_command(const std::string& root_path, const std::string& server_name,
                                  const std::vector<std::string>& arguments, const std::string& log_path, int port,
                                  std::size_t log_cap, int wait_seconds = 5);
// Removes the given files of the host (shell expressions, each with its ".1"): the command
// pipe and the logs of a server that was killed.
std::string server_files_remove_command(const std::vector<std::string>& files);
struct Server_Launch {
    bool running = false;
    std::string pid;      // while running
    int exit_status = -1; // once ended
    std::string reason;   // once ended: the server's own lines, time stamps and greetings dropped
};
// Throws std::runtime_error when the output is not the command's.
Server_Launch parse_server_launch(const std::string& output);

// The version texts in the servers' own output; "UNKNOWN" when the markers are missing.
std::string indi_version(const std::string& output);
std::string indigo_version(const std::string& output);

// Case-insensitive substring test.
bool contains_ignoring_case(const std::string& text, const std::string& part);

} // namespace Orvantel_Servers
