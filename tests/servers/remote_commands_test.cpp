// The configurators' command texts and the reading of the hosts' answers, without a host:
// quoting, the process ids a host may send, the command pipe's lines and what they refuse,
// and the version texts of the servers' own output.
#include "servers/remote_commands.h"
#include "servers/remote_shell.h"

#include <gtest/gtest.h>

using namespace Orvantel_Servers;

// shell_quote wraps the text in single quotes, where the shell treats no other character
// specially. A single quote inside closes the word, adds \' and opens it again, so it's becomes
// 'it', \' and 's' joined. The empty text must give '' or the argument would vanish from the
// command.
TEST(RemoteCommands, QuotingMakesOneWordOfAnyText)
{
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"", "''"},
        {"/usr", "'/usr'"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"$(rm -rf ~) `id` \"x\"", "'$(rm -rf ~) `id` \"x\"'"},
        {"a\nb", "'a\nb'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell_quote(c.text), c.quoted) << c.text;
    // Line breaks go without a blank in their place, so 21, 7 and 3 run together as 2173. That
    // suits output of one line; lists of ids go through parse_pids.
    EXPECT_EQ(remove_line_breaks("21\r\n7\n\r3\r"), "2173");
}

TEST(RemoteCommands, ProcessIdsMustBeDigitsOneALine)
{
    EXPECT_EQ(parse_pids(""), std::vector<std::string>{});
    EXPECT_EQ(parse_pids("21\n7\n"), (std::vector<std::string>{"21", "7"}));
    EXPECT_EQ(parse_pids("21\r\n7"), (std::vector<std::string>{"21", "7"}));
    // Each text breaks the form in its own way, such as two ids on a line, a sign, hexadecimal or
    // eleven digits, and throws instead of being skipped.
    for (const char* lie : {"21 7\n", "-1\n", "1;reboot\n", "0x10\n", "12345678901\n", "$(id)\n"})
        EXPECT_THROW(parse_pids(lie), std::runtime_error) << lie;
    // The kill takes each id as one quoted word, whatever reached it.
    EXPECT_EQ(kill_command({"21", "7"}).rfind("set -- '21' '7'; kill -TERM \"$@\"", 0), 0u);
}

// A short name is matched against the process name; indi_simulator_ccd has 18 characters where
// Linux keeps 15, so -f matches the command line instead. device_query searches the environments
// under /proc: -z splits them at their null bytes, and -F with -x asks for one whole literal
// entry, so CCD does not find CCD 2.
TEST(RemoteCommands, ProcessQueriesAskForThisUsersProgramsOfOneName)
{
    EXPECT_EQ(process_query("indiserver"), "pgrep -x -u \"$(id -u)\" -- 'indiserver'");
    // Longer than the kernel keeps: matched on the command line, the dots of a name literal.
    EXPECT_EQ(process_query("indi_simulator_ccd"), "pgrep -x -f -u \"$(id -u)\" -- '([^ ]*/)?indi_simulator_ccd( .*)?'");
    EXPECT_EQ(command_query("a.b+c"), "pgrep -x -f -u \"$(id -u)\" -- '([^ ]*/)?a\\.b\\+c( .*)?'");
    for (const char* bad : {"", "..", "bin/indiserver", "a b", "x\"y", "a\nb"})
        EXPECT_THROW(process_query(bad), std::runtime_error) << bad;
    // A device is asked for by its whole name as one quoted word; a line break would make
    // grep look for two names.
    EXPECT_EQ(device_query("it's (main)").rfind("grep -lzFx -e 'INDIDEV=it'\\''s (main)' /proc/[0-9]*/environ", 0), 0u);
    for (const char* bad : {"a\nb", "a\rb", "\n"})
        EXPECT_THROW(device_query(bad), std::runtime_error) << bad;
}

TEST(RemoteCommands, PipeLinesCarryTheDriverPathAndTheQuotedCustomName)
{
    EXPECT_EQ(fifo_line(false, "/usr", "indi_simulator_ccd", "My CCD"), "start /usr/bin/indi_simulator_ccd -n \"My CCD\"");
    EXPECT_EQ(fifo_line(true, "/opt/indi", "indi_asi_ccd", "it's (main)"),
              "stop /opt/indi/bin/indi_asi_ccd -n \"it's (main)\"");
    // The line has no escapes, so what would change its meaning is refused: a double quote ends
    // the name early, a line break begins a second command and a blank splits the path.
    const struct {
        const char* why;
        std::string root, driver, custom;
    } refused[] = {
        {"quote in the name", "/usr", "indi_simulator_ccd", "a\" -n \"b"},
        {"line break in the name", "/usr", "indi_simulator_ccd", "a\nstop indi_x \"b"},
        {"carriage return", "/usr", "indi_simulator_ccd", "a\rb"},
        {"quote in the root", "/u\"sr", "indi_simulator_ccd", "x"},
        {"path as driver", "/usr", "../../tmp/evil", "x"},
        {"blank in driver", "/usr", "indi_x -c", "x"},
        {"blank in root", "/my root", "indi_simulator_ccd", "x"},
        {"line break in root", "/usr\nstart /tmp", "indi_simulator_ccd", "x"},
    };
    for (const auto& r : refused)
        EXPECT_THROW(fifo_line(false, r.root, r.driver, r.custom), std::runtime_error) << r.why;
}

TEST(RemoteCommands, TheServerIsStartedWithTheRootsLibrariesAndNothingTiedToTheChannel)
{
    // The root is quoted, but the arguments go in as they come, so that $HOME in the pipe's path
    // is expanded on the host; a caller must quote its own. The redirections matter as much as the
    // &: a background program that kept the channel's streams could hold the channel open.
    EXPECT_EQ(server_start_command("/opt/it's", "indiserver", {"-f", fifo_path_expression}),
              "LD_LIBRARY_PATH='/opt/it'\\''s/lib64:/opt/it'\\''s/lib' DYLD_LIBRARY_PATH='/opt/it'\\''s/lib64:/opt/"
              "it'\\''s/lib' '/opt/it'\\''s/bin/indiserver' -f \"$HOME/.orvantel-server/orvFIFO\" < /dev/null > "
              "/dev/null 2>&1 &");
}

TEST(RemoteCommands, VersionTextsAreTakenBetweenTheServersMarkers)
{
    // The version is the text from "INDI Library: " to "Code". Without an end marker it is
    // UNKNOWN; when the only one lies before the start, the rest of the text is taken.
    const struct {
        std::string output, version;
    } indi[] = {
        {"Usage: indiserverINDI Library: 1.9.9Code 1.9.9-tgz. Protocol 1.7.", "1.9.9"},
        {"INDI Library: 1.2.3Code", "1.2.3"},
        {"indi library without the markers", "UNKNOWN"},
        {"INDI Library: 1.2.3 and no end", "UNKNOWN"},
        {"Code first, then INDI Library: 2.0", "2.0"},   // the end lies before the start
    };
    for (const auto& c : indi)
        EXPECT_EQ(indi_version(c.output), c.version) << c.output;
    // Here the text runs from "INDIGO server v." to "built", and the blank before "built" stays in
    // the version; the log line expected by the INDIGO window test ends in that blank too.
    const struct {
        std::string output, version;
    } indigo[] = {
        {"INDIGO server v.2.0-orv-test built 2025-01-01 00:00\nusage", "2.0-orv-test "},
        {"INDIGO server v.2.0-176 built", "2.0-176 "},
        {"INDIGO server v.2.0 and nothing else", "UNKNOWN"},
        {"built before: INDIGO server v.2.0-1", "2.0-1"},
        {"INDIGO server", "UNKNOWN"},
    };
    for (const auto& c : indigo)
        EXPECT_EQ(indigo_version(c.output), c.version) << c.output;
    EXPECT_TRUE(contains_ignoring_case("Usage: indi server", "INDI "));
    EXPECT_FALSE(contains_ignoring_case("indiserver", "INDI "));
}

TEST(RemoteCommands, AServersStartAndThePortsHoldersAreReadFromWhatTheHostSaid)
{
    Server_Launch up = parse_server_launch("running 4242\n");
    EXPECT_TRUE(up.running);
    EXPECT_EQ(up.pid, "4242");
    // The reason is picked from the server's own lines: the time stamp is cut off, and the startup
    // line and the good bye are passed over.
    const Server_Launch failed = parse_server_launch("ended 1\n2026-12-28T00:00:12: startup: indiserver -f x\n"
                                                     "2026-12-28T00:00:12: bind: Address already in use\n"
                                                     "2026-12-28T00:00:12: good bye\n");
    EXPECT_FALSE(failed.running);
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.reason, "bind: Address already in use");
    EXPECT_EQ(parse_server_launch("ended 127\nsh: 1: /opt/bin/indiserver: not found\n").reason,
              "sh: 1: /opt/bin/indiserver: not found");
    EXPECT_EQ(parse_server_launch("ended 0\n").reason, "");
    // The first line must be a whole verdict: a greeting before it, a missing or malformed number,
    // or a status above 2147483647 throws.
    for (const char* odd : {"", "running", "running 12a", "ended x", "Welcome to the host\nrunning 1\n",
                            "ended 2434567672\n"})
        EXPECT_THROW(parse_server_launch(odd), std::runtime_error) << odd;

    // Unlike parse_server_launch, this skips lines it cannot read: the one with an empty user
    // name, the one whose pid is x, and the noise. Only bob is left.
    const Port_Holders holders = parse_port_holders("held\nother bob 42\nother  7\nother eve x\nnoise\n");
    EXPECT_TRUE(holders.held);
    EXPECT_EQ(holders.others, std::vector<std::string>{"user 'bob' ( pid 42 )"});
    EXPECT_EQ(port_holders_text(holders, "INDI server", "192.0.2.7", 7624),
              "Port 7624 of 192.0.2.7 is held by a program this window did not start, so an INDI server cannot be "
              "started there until it ends. An INDI server of another user runs there: user 'bob' ( pid 42 ). This "
              "login can neither steer nor stop it: stop it as that user, or log in as that user.");
    EXPECT_EQ(port_holders_text(parse_port_holders("held\n"), "INDI server", "192.0.2.7", 7624),
              "Port 7624 of 192.0.2.7 is held by a program this window did not start, so an INDI server cannot be "
              "started there until it ends.");
    // Another user's server that does not hold the port is in nobody's way.
    EXPECT_EQ(port_holders_text(parse_port_holders("other bob 42\n"), "INDI server", "192.0.2.7", 7624), "");
}

TEST(RemoteCommands, ACommandsOutputIsCutOutOfWhatTheLoginShellPrintedAroundIt)
{
    // The shared ending of both words tells this command's frame from another's. The end mark may
    // directly follow output without a line break, as in abcorv-end-00ff 1. It counts only with a
    // possible exit status: 1234 is above 255, so that output is treated as cut short.
    const Output_Frame frame{"orv-out-00ff", "orv-end-00ff"};
    const struct {
        const char* raw;
        const char* output;
        int status;
    } cases[] = {
        {"\norv-out-00ff\n4242\norv-end-00ff 3\n", "4242\n", 3},
        {"Welcome\n\norv-out-00ff\n4242\norv-end-00ff 0\nbye\n", "4242\n", 0},
        {"no end\norv-out-00ff\nabcorv-end-00ff 1\n", "abc", 1},
        // Marks of another command, or without their word, are output like any other.
        {"\norv-out-00ff\norv-out-1234\norv-end-1234 7\norv-end-00ff 0\n", "orv-out-1234\norv-end-1234 7\n", 0},
        // Cut short (the mark never came): the output so far, the host's status.
        {"\norv-out-00ff\npartial", "partial", -2},
        {"\norv-out-00ff\nx\norv-end-00ff 1234\n", "x\n", -2},
        // Only the login shell spoke: the command printed nothing.
        {"Welcome\n", "", -2},
        {"", "", -2},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a call that left the status unwritten would fail the comparison.
        int status = 99;
        EXPECT_EQ(framed_output(c.raw, frame, status), c.output) << c.raw;
        EXPECT_EQ(status, c.status) << c.raw;
    }
}
