// The login steps, one remote command and one SFTP copy against a real sshd on loopback, and
// the configurators' commands run on it: the host-key checks (nothing is sent to an unknown
// or changed host, as the sshd log shows), passwords, exit statuses and outputs of any size,
// quoting of any text through two shells, the time limit and Cancel, the process queries and
// the kill by exact name and user, the command pipe's checks and bounded write, and SFTP.
#include "ssh_test_support.h"

#include "servers/remote_commands.h"
#include "slow_link.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace Orv_Servers_Test;

namespace {

[[maybe_unused]] const bool private_network = Orvantel::Testing::enter_private_network();

// Connects and reads the host key's state, without authenticating; the session is closed.
Host_Key_Check host_key_of(const Sshd_Peer& peer)
{
    SSH_Connection connection;
    std::atomic<bool> cancel{false};
    std::lock_guard<std::mutex> hold(connection.use_lock);
    Host_Key_Check check;
    if (open_ssh_session(connection, target_of(peer), Ssh_Limits{}, cancel).ok)
        check = check_host_key(connection);
    close_ssh_session(connection);
    return check;
}

class RemoteShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_SSHD();
        peer = sshd();
        ASSERT_TRUE(log_in(connection, *peer, peer->password()));
    }
    void TearDown() override
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        close_ssh_session(connection);
    }
    Sshd_Peer* peer = nullptr;
    SSH_Connection connection;
};

} // namespace

TEST(SshLogin, GoodPasswordLogsInAndAWrongOneIsRefused)
{
    ORV_REQUIRE_SSHD();
    Sshd_Peer& peer = *sshd();
    SSH_Connection good;
    const std::size_t requests = auth_requests(peer);
    ASSERT_TRUE(log_in(good, peer, peer.password()));
    EXPECT_TRUE(eventually([&] { return auth_requests(peer) > requests; })) << "the log shows no requests";
    EXPECT_EQ(remote(good, "id -un").output, peer.user() + "\n");
    close_ssh_session(good);
    EXPECT_EQ(good.session, nullptr);
    EXPECT_FALSE(good.connected);

    SSH_Connection wrong;
    EXPECT_FALSE(log_in(wrong, peer, peer.password() + "x"));
    EXPECT_EQ(wrong.session, nullptr);
    EXPECT_FALSE(wrong.connected);
    EXPECT_TRUE(eventually([&] { return peer.log().find("Failed password for " + peer.user()) != std::string::npos; }));
}

TEST(SshLogin, AnUnknownOrChangedHostKeyIsReportedBeforeAnyRequestIsSent)
{
    ORV_REQUIRE_SSHD();
    Sshd_Peer& peer = *sshd();
    struct Case {
        const char* what;
        std::string known_hosts;
        Host_Key_State expected;
    } cases[] = {
        {"no known hosts", "", Host_Key_State::unknown},
        {"other hosts only", "[127.0.0.1]:1 " + peer.other_key_line().substr(peer.other_key_line().find(' ') + 1) + "\n",
         Host_Key_State::unknown},
        {"changed key", peer.other_key_line() + "\n", Host_Key_State::changed},
        {"known key", peer.known_hosts_line() + "\n", Host_Key_State::known},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_known_hosts(c.known_hosts);
        const std::size_t requests = auth_requests(peer);
        const std::size_t closed = closed_connections(peer);
        const Host_Key_Check check = host_key_of(peer);
        EXPECT_EQ(check.state, c.expected);
        EXPECT_EQ(check.fingerprint, peer.fingerprint());
        ASSERT_TRUE(eventually([&] { return closed_connections(peer) > closed; })) << peer.log();
        EXPECT_EQ(auth_requests(peer), requests) << "the client asked to authenticate";
    }
}

TEST(SshLogin, AcceptingAnUnknownHostAddsItsKeyToTheKnownHosts)
{
    ORV_REQUIRE_SSHD();
    Sshd_Peer& peer = *sshd();
    write_known_hosts("");
    {
        SSH_Connection connection;
        std::atomic<bool> cancel{false};
        std::lock_guard<std::mutex> hold(connection.use_lock);
        ASSERT_TRUE(open_ssh_session(connection, target_of(peer), Ssh_Limits{}, cancel).ok);
        ASSERT_EQ(check_host_key(connection).state, Host_Key_State::unknown);
        EXPECT_TRUE(trust_host_key(connection).ok);
        close_ssh_session(connection);
    }
    EXPECT_EQ(host_key_of(peer).state, Host_Key_State::known);
}

TEST(SshLogin, ANonListeningPortFailsAndCancelEndsAConnectAtOnce)
{
    ORV_REQUIRE_SSHD();
    SSH_Connection connection;
    Ssh_Target target;
    target.host = "127.0.0.1";
    target.port = Orvantel::Testing::Indi_Server_Peer::free_port();
    std::atomic<bool> cancel{false};
    std::lock_guard<std::mutex> hold(connection.use_lock);
    Step_Result r = open_ssh_session(connection, target, Ssh_Limits{}, cancel);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(connection.session, nullptr);

    cancel = true;
    target.port = sshd()->port();
    r = open_ssh_session(connection, target, Ssh_Limits{}, cancel);
    EXPECT_TRUE(r.cancelled || r.ok);   // a loopback handshake may finish before the first look
    close_ssh_session(connection);
}

TEST(SshLogin, ALoginThatGetsNoAnswerEndsAtItsLimitOrOnCancel)
{
    ORV_REQUIRE_SSHD();
    Sshd_Peer& peer = *sshd();
    write_known_hosts(peer.known_hosts_line() + "\n");
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "time limit");
        SSH_Connection connection;
        std::atomic<bool> cancel{false};
        std::lock_guard<std::mutex> hold(connection.use_lock);
        ASSERT_TRUE(open_ssh_session(connection, target_of(peer), Ssh_Limits{}, cancel).ok);
        // The connection's sshd stops answering before the password is sent.
        std::vector<pid_t> stalled;
        ASSERT_TRUE(eventually([&] { return !(stalled = own_processes_with_command("sshd: [")).empty(); }));
        for (pid_t pid : stalled)
            ::kill(pid, SIGSTOP);
        Ssh_Limits limits;
        limits.call_seconds = cancelled ? 60 : 1;
        std::thread user;
        if (cancelled)
            user = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel = true;
            });
        const Step_Result r = authenticate_password(connection, peer.password(), cancel, limits);
        if (user.joinable())
            user.join();
        for (pid_t pid : stalled)
            ::kill(pid, SIGCONT);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.cancelled, cancelled);
        if (!cancelled) {
            EXPECT_EQ(r.error, "The host did not answer the login within 1 seconds");
        }
        close_ssh_session(connection);
    }
}

TEST_F(RemoteShell, ExitStatusesAndOutputsAsTheHostGivesThem)
{
    Remote_Run r = remote(connection, "exit 3");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "");

    std::string output = "kept ";
    std::atomic<bool> cancel{false};
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        EXPECT_EQ(run_remote_command(connection.session, "ls /no/such/file", output, {}, cancel), 2);
        EXPECT_EQ(output, "kept ");   // ls's complaint went to standard error
        EXPECT_EQ(run_remote_command(connection.session, "printf 'a\\r\\nb'", output, {}, cancel), 0);
        EXPECT_EQ(output, "kept a\r\nb");
    }

    r = remote(connection, "head -c 3000000 /dev/zero | tr '\\0' x");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.output.size(), 3000000u);
    EXPECT_EQ(r.output.find_first_not_of('x'), std::string::npos);

    // Two megabytes on standard error before the line on standard output: nothing stalls.
    r = remote(connection, "head -c 2000000 /dev/zero >&2; echo done");
    EXPECT_EQ(r.output, "done\n");
}

TEST_F(RemoteShell, AnyTextQuotedForTheShellArrivesUnchangedThroughTwoShells)
{
    std::mt19937 random(48);
    std::uniform_int_distribution<int> length(0, 40), byte(1, 255);
    std::vector<std::string> texts = {"", "'", "''", "a'b", "$HOME", "`id`", "$(id)", "\\", "\"", "-n", "*", "~",
                                      "a b\tc", "line\nbreak", "x; rm -rf /tmp/none", "!", "%s", "é ü 星"};
    for (int i = 0; i < 60; ++i) {
        std::string s;
        for (int n = length(random); n > 0; --n)
            s += char(byte(random));
        texts.push_back(s);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const std::string printf_command = "printf '%s' " + shell_quote(text);
        EXPECT_EQ(remote(connection, printf_command).output, text);
        EXPECT_EQ(remote(connection, "sh -c " + shell_quote(printf_command)).output, text);
    }
}

TEST_F(RemoteShell, ARootPathWithBlanksAndQuotesReachesLsAsOnePath)
{
    const std::string root = peer->home() + "/it's a \"root\" $x";
    ASSERT_EQ(remote(connection, "mkdir -p " + shell_quote(root + "/bin") + " && : > " +
                                     shell_quote(server_binary(root, "indiserver")))
                  .status,
              0);
    EXPECT_EQ(remote(connection, "ls " + shell_quote(server_binary(root, "indiserver"))).status, 0);
    EXPECT_NE(remote(connection, "ls " + shell_quote(server_binary(root, "indigo_server"))).status, 0);
}

TEST_F(RemoteShell, TheTimeLimitAndCancelEndACommandThatDoesNotEnd)
{
    Remote_Limits limits;
    limits.command_seconds = 1;
    try {
        remote(connection, "sleep 30", limits);
        ADD_FAILURE() << "no time-out";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The command did not finish on the host within 1 seconds");
    }

    std::atomic<bool> cancel{false};
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    std::string output;
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        EXPECT_THROW(run_remote_command(connection.session, "sleep 30", output, {}, cancel), Remote_Cancelled);
    }
    user.join();
    // The session serves the next command after either.
    EXPECT_EQ(remote(connection, "echo next").output, "next\n");

    limits = {};
    limits.max_output = 1000;
    EXPECT_THROW(remote(connection, "head -c 5000 /dev/zero", limits), std::runtime_error);
}

TEST_F(RemoteShell, ProcessQueriesMatchThisUsersProgramsByExactName)
{
    // Programs of the test user: two of one name, one whose name only begins the same, one
    // long name (the kernel keeps 15 characters), and one of root's of the same name.
    const std::string bin = peer->home() + "/orvbin";
    ASSERT_EQ(remote(connection, "mkdir -p " + shell_quote(bin) + " && for n in orv_sleeper orv_sleeper2 "
                                 "indi_simulator_ccd indi_simulator_ccd2; do cp /bin/sleep " + shell_quote(bin) +
                                 "/$n; done")
                  .status,
              0);
    for (const char* program : {"orv_sleeper", "orv_sleeper", "orv_sleeper2", "indi_simulator_ccd2"})
        ASSERT_EQ(remote(connection, shell_quote(bin + "/" + program) + " 60 < /dev/null > /dev/null 2>&1 &").status, 0);
    const pid_t roots = fork();
    if (roots == 0) {
        execl((bin + "/orv_sleeper").c_str(), "orv_sleeper", "60", static_cast<char*>(nullptr));
        _exit(127);
    }

    const auto count = [&](const std::string& query) {
        const Remote_Run r = remote(connection, query);
        return parse_pids(r.output).size();
    };
    EXPECT_TRUE(eventually([&] { return count(process_query("orv_sleeper")) == 2; }));
    EXPECT_EQ(count(process_query("orv_sleeper2")), 1u);
    EXPECT_EQ(count(command_query("indi_simulator_ccd")), 0u);
    EXPECT_EQ(count(command_query("indi_simulator_ccd2")), 1u);
    EXPECT_EQ(count(process_query("indi_simulator_ccd2")), 1u);   // long: matched on its command line
    EXPECT_EQ(remote(connection, process_query("orv_sleeper")).status, 0);
    EXPECT_EQ(remote(connection, process_query("no_such_program")).status, 1);

    // One kill for both; root's process of the same name is not touched.
    const std::vector<std::string> pids = parse_pids(remote(connection, process_query("orv_sleeper")).output);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(remote(connection, kill_command(pids)).status, 0);
    EXPECT_EQ(count(process_query("orv_sleeper")), 0u);
    EXPECT_EQ(::kill(roots, 0), 0);
    ::kill(roots, SIGKILL);
    ::waitpid(roots, nullptr, 0);

    // One that ignores SIGTERM gets SIGKILL after the grace.
    ASSERT_EQ(remote(connection, "sh -c " + shell_quote("trap '' TERM; exec " + shell_quote(bin + "/orv_sleeper2") +
                                                        " 60") +
                                     " < /dev/null > /dev/null 2>&1 &")
                  .status,
              0);
    std::vector<std::string> stubborn;
    ASSERT_TRUE(eventually([&] {
        stubborn = parse_pids(remote(connection, process_query("orv_sleeper2")).output);
        return stubborn.size() == 2;
    }));
    EXPECT_EQ(remote(connection, kill_command(stubborn)).status, 0);
    EXPECT_EQ(count(process_query("orv_sleeper2")), 0u);
    remote(connection, kill_command(parse_pids(remote(connection, command_query("indi_simulator_ccd2")).output)));
}

TEST_F(RemoteShell, TheCommandPipeIsMadePrivateCheckedAndItsWriteIsBounded)
{
    ASSERT_EQ(remote(connection, fifo_prepare_command()).status, 0);
    ASSERT_EQ(remote(connection, fifo_create_command()).status, 0);
    EXPECT_EQ(remote(connection, "stat -c '%a %F' " + std::string(fifo_folder_expression) + " " +
                                     fifo_path_expression)
                  .output,
              "700 directory\n600 fifo\n");
    // Preparing again replaces the pipe and puts the folder's mode back.
    ASSERT_EQ(remote(connection, "chmod 755 " + std::string(fifo_folder_expression)).status, 0);
    ASSERT_EQ(remote(connection, fifo_prepare_command()).status, 0);
    EXPECT_EQ(remote(connection, "stat -c %a " + std::string(fifo_folder_expression)).output, "700\n");
    EXPECT_NE(remote(connection, "test -e " + std::string(fifo_path_expression)).status, 0);

    // No reader: the write gives up after its limit.
    ASSERT_EQ(remote(connection, fifo_create_command()).status, 0);
    const std::string line = fifo_line(false, "/usr", "indi_simulator_ccd", "My CCD");
    EXPECT_EQ(remote(connection, fifo_write_command(line, "indi_simulator_ccd", false, 1)).status, 124);

    // A reader gets the line exactly.
    const Remote_Run echoed = remote(connection, "cat " + std::string(fifo_path_expression) + " & sleep 0.2; " +
                                                     fifo_write_command(line, "orv_absent", true, 5) + "; wait");
    EXPECT_EQ(echoed.output, "start /usr/bin/indi_simulator_ccd -n \"My CCD\"\n");

    // Not a FIFO, or a link to one: refused before anything is written.
    ASSERT_EQ(remote(connection, "rm -f " + std::string(fifo_path_expression) + "; : > " + fifo_path_expression).status,
              0);
    EXPECT_EQ(remote(connection, fifo_write_command(line, "indi_simulator_ccd", false, 1)).status, fifo_refused_status);
    ASSERT_EQ(remote(connection, "rm -f " + std::string(fifo_path_expression) + "; mkfifo \"$HOME/other\"; ln -s "
                                 "\"$HOME/other\" " + fifo_path_expression)
                  .status,
              0);
    EXPECT_EQ(remote(connection, fifo_write_command(line, "indi_simulator_ccd", false, 1)).status, fifo_refused_status);
    remote(connection, "rm -f \"$HOME/other\" " + std::string(fifo_path_expression));
}

TEST_F(RemoteShell, SftpCopiesFilesOfAnySizeAndRefusesWhatItMustNotWrite)
{
    ASSERT_EQ(remote(connection, ": > empty.xml; head -c 100000 /dev/urandom > random.bin; chmod 600 random.bin").status,
              0);
    const std::string folder = std::string(std::getenv("HOME")) + "/copies";
    std::filesystem::create_directories(folder);
    std::atomic<bool> cancel{false};
    std::string error;
    std::lock_guard<std::mutex> hold(connection.use_lock);

    EXPECT_TRUE(sftp_download(connection, peer->home() + "/empty.xml", folder + "/empty.xml", {}, cancel, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(folder + "/empty.xml"));
    EXPECT_EQ(std::filesystem::file_size(folder + "/empty.xml"), 0u);

    EXPECT_TRUE(sftp_download(connection, peer->home() + "/random.bin", folder + "/random.bin", {}, cancel, error));
    std::ifstream copy(folder + "/random.bin", std::ios::binary), original(peer->home() + "/random.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}),
              std::string(std::istreambuf_iterator<char>(original), {}));
    struct stat info {};
    ASSERT_EQ(::stat((folder + "/random.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_FALSE(sftp_download(connection, peer->home() + "/absent.xml", folder + "/absent.xml", {}, cancel, error));
    EXPECT_EQ(error, "SFTP server: No such file");
    EXPECT_FALSE(std::filesystem::exists(folder + "/absent.xml"));

    EXPECT_FALSE(sftp_download(connection, peer->home() + "/empty.xml", folder + "/no/such/folder/x.xml", {}, cancel,
                               error));
    EXPECT_EQ(error, "No such file or directory");
    // A folder nobody may write into, root included.
    EXPECT_FALSE(sftp_download(connection, peer->home() + "/empty.xml", "/sys/orv-copy.xml", {}, cancel, error));
    EXPECT_EQ(error, "Permission denied");

    // A link planted at the local name is refused, and what it points at stays as it was.
    std::ofstream(folder + "/target") << "untouched";
    std::filesystem::create_symlink(folder + "/target", folder + "/link.xml");
    EXPECT_FALSE(sftp_download(connection, peer->home() + "/random.bin", folder + "/link.xml", {}, cancel, error));
    EXPECT_EQ(error, "Too many levels of symbolic links");
    std::ifstream target(folder + "/target");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "untouched");

    // A file as large as allowed is copied; a larger one is refused at its size.
    Remote_Limits small;
    small.max_download = 100000;
    EXPECT_TRUE(sftp_download(connection, peer->home() + "/random.bin", folder + "/bound.bin", small, cancel, error))
        << error;
    EXPECT_EQ(std::filesystem::file_size(folder + "/bound.bin"), 100000u);
    small.max_download = 1000;
    EXPECT_FALSE(sftp_download(connection, peer->home() + "/random.bin", folder + "/big.bin", small, cancel, error));
    EXPECT_NE(error.find("more than the 1000 allowed"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder + "/big.bin"));
}

TEST_F(RemoteShell, TheSftpSessionGoesWithItsSshSessionAndANewLoginCopiesAgain)
{
    std::atomic<bool> cancel{false};
    std::string error;
    const std::string local = std::string(std::getenv("HOME")) + "/again.txt";
    ASSERT_EQ(remote(connection, "echo again > again.txt").status, 0);
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        ASSERT_TRUE(sftp_download(connection, peer->home() + "/again.txt", local, {}, cancel, error)) << error;
        ASSERT_NE(connection.sftp, nullptr);
        close_ssh_session(connection);   // the login dialog's Disconnect
        EXPECT_EQ(connection.sftp, nullptr);
    }
    ASSERT_TRUE(log_in(connection, *peer, peer->password()));   // and Connect again
    std::lock_guard<std::mutex> hold(connection.use_lock);
    EXPECT_TRUE(sftp_download(connection, peer->home() + "/again.txt", local, {}, cancel, error)) << error;
}

TEST_F(RemoteShell, CancelEndsTheCommandAndWhatItStartedOnTheHost)
{
    // A slow command that runs a program below its shell, as the pipe write and the server
    // start do.
    const std::string slow = peer->home() + "/orvbin/orv_slow";
    ASSERT_EQ(remote(connection, "mkdir -p \"$HOME/orvbin\" && cp /bin/sleep " + shell_quote(slow)).status, 0);
    std::atomic<bool> cancel{false};
    std::thread user([&] {
        // Cancel once the program runs on the host.
        eventually([&] { return !user_programs(*peer, "orv_slow").empty(); });
        cancel = true;
    });
    std::string output;
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        EXPECT_THROW(run_remote_command(connection.session, shell_quote(slow) + " 60; echo after", output, {}, cancel),
                     Remote_Cancelled);
    }
    user.join();
    EXPECT_TRUE(eventually([&] { return user_programs(*peer, "orv_slow").empty(); }, 10))
        << "the command still runs on the host";
    EXPECT_EQ(output, "");
    EXPECT_EQ(remote(connection, "echo next").output, "next\n");
}

TEST_F(RemoteShell, AStalledSessionIsGivenUpSoonAfterCancel)
{
    // The session's sshd stops answering, before the channel is opened and while a command runs.
    // Its limits are far beyond the Cancel grace: the wait ends at Cancel, as the exception says.
    Remote_Limits limits;
    limits.call_seconds = 120;
    limits.command_seconds = 120;
    for (const char* command : {"echo never", "sleep 30"}) {
        SCOPED_TRACE(command);
        const bool running = std::string(command) == "sleep 30";
        std::atomic<bool> cancel{false};
        std::atomic<bool> returned{false};
        std::exception_ptr failure;
        remote(connection, "true");   // the session's sshd has taken its name
        std::unique_lock<std::mutex> hold(connection.use_lock);
        const std::vector<pid_t> served_by = session_sshd(*peer);
        ASSERT_EQ(served_by.size(), 2u);
        if (!running)
            for (pid_t pid : served_by)
                ::kill(pid, SIGSTOP);
        std::thread worker([&] {
            std::string output;
            try {
                run_remote_command(connection.session, command, output, limits, cancel);
            } catch (...) {
                failure = std::current_exception();
            }
            returned = true;
        });
        if (running) {
            ASSERT_TRUE(eventually([&] { return !user_programs(*peer, "sleep").empty(); }));
            for (pid_t pid : served_by)
                ::kill(pid, SIGSTOP);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the worker is waiting
        EXPECT_FALSE(returned);
        cancel = true;
        const bool ended = eventually([&] { return returned.load(); }, 60);
        for (pid_t pid : served_by)
            ::kill(pid, SIGCONT);
        worker.join();
        ASSERT_TRUE(ended);
        ASSERT_TRUE(failure);
        EXPECT_THROW(std::rethrow_exception(failure), Remote_Cancelled);
        hold.unlock();
        // Going on again, the session serves the next command, or says it must be logged in
        // again; it never hangs.
        try {
            remote(connection, "true");
        } catch (const Session_Lost&) {
            std::lock_guard<std::mutex> again(connection.use_lock);
            close_ssh_session(connection);
            ASSERT_TRUE(log_in(connection, *peer, peer->password()));
        }
        EXPECT_EQ(remote(connection, "echo next").output, "next\n");
    }
}

TEST_F(RemoteShell, ASessionWhoseSshdWasKilledIsReportedLost)
{
    ASSERT_EQ(remote(connection, "echo up").output, "up\n");
    const std::vector<pid_t> served_by = session_sshd(*peer);
    ASSERT_EQ(served_by.size(), 2u);
    for (pid_t pid : served_by)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(eventually([&] { return session_sshd(*peer).empty(); }));
    try {
        remote(connection, "echo gone");
        ADD_FAILURE() << "the command ran";
    } catch (const Session_Lost& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The SSH connection was lost: ", 0), 0u) << e.what();
    }
    // And the next attempt says so at once.
    EXPECT_THROW(remote(connection, "echo again"), Session_Lost);
}


TEST_F(RemoteShell, CancelEndsTheWholeSessionWhateverTheLoginShellWroteFirst)
{
    // A program that forks into the background twice, leaving its tree, and one the command
    // waits for; behind login shells that write to standard error before anything runs (a
    // start-up file's locale warning), with and without a line end.
    const std::string slow = peer->home() + "/orvbin/orv_slow";
    ASSERT_EQ(remote(connection, "mkdir -p \"$HOME/orvbin\" && cp /bin/sleep " + shell_quote(slow)).status, 0);
    const std::string command = "( " + shell_quote(slow) + " 61 < /dev/null > /dev/null 2>&1 & ); " + shell_quote(slow) +
                                " 60; echo after";
    const struct {
        const char* name;
        const char* first;
    } shells[] = {
        {"a plain shell", nullptr},
        {"a warning line first", "printf 'bash: warning: setlocale: LC_ALL: cannot change locale (xx_XX)\\n' >&2"},
        {"warning text without a line end", "printf 'warning without end' >&2"},
        {"much text first", "head -c 300000 /dev/zero | tr '\\0' w >&2; echo >&2"},
    };
    for (const auto& shell : shells) {
        SCOPED_TRACE(shell.name);
        std::unique_ptr<Login_Shell> login;
        if (shell.first) {
            login = std::make_unique<Login_Shell>(*peer, std::string("#!/bin/sh\n") + shell.first + "\nexec /bin/sh \"$@\"\n");
            ASSERT_TRUE(login->changed);
            std::lock_guard<std::mutex> hold(connection.use_lock);
            close_ssh_session(connection);
        }
        if (!connection.connected) {
            ASSERT_TRUE(log_in(connection, *peer, peer->password()));
        }
        ASSERT_EQ(remote(connection, "echo up").output, "up\n");

        std::atomic<bool> cancel{false};
        std::thread user([&] {
            eventually([&] { return user_programs(*peer, "orv_slow").size() == 2; });
            cancel = true;
        });
        std::string output;
        {
            std::lock_guard<std::mutex> hold(connection.use_lock);
            EXPECT_THROW(run_remote_command(connection.session, command, output, {}, cancel), Remote_Cancelled);
        }
        user.join();
        EXPECT_TRUE(eventually([&] { return user_programs(*peer, "orv_slow").empty(); }, 10))
            << "a process of the session still runs on the host";
        EXPECT_EQ(output, "");
        EXPECT_EQ(remote(connection, "echo next").output, "next\n");
        peer->end_user_processes();
        if (login) {
            login.reset();
            std::lock_guard<std::mutex> hold(connection.use_lock);
            close_ssh_session(connection);
        }
    }
}

TEST_F(RemoteShell, WhatALoginShellPrintsAroundACommandNeverHidesItsOutputOrStatus)
{
    // Login shells whose start-up files greet on standard output (with and without a line
    // end, or with the very marks a naive frame would use), and one that wraps the command
    // and says goodbye after it, ending with its own status.
    const struct {
        const char* name;
        const char* script;
    } shells[] = {
        {"a greeting line", "#!/bin/sh\necho 'Welcome to the observatory'\nexec /bin/sh \"$@\"\n"},
        {"a greeting without a line end", "#!/bin/sh\nprintf 'Last login: today'\nexec /bin/sh \"$@\"\n"},
        {"a greeting on both streams", "#!/bin/sh\necho 'orv-out-0 orv-end-0 7'; echo 'hello' >&2\nexec /bin/sh \"$@\"\n"},
        {"a wrapper that speaks after", "#!/bin/sh\necho before\n/bin/sh \"$@\"\necho goodbye\nexit 0\n"},
    };
    for (const auto& shell : shells) {
        SCOPED_TRACE(shell.name);
        Login_Shell login(*peer, shell.script);
        ASSERT_TRUE(login.changed);
        {
            std::lock_guard<std::mutex> hold(connection.use_lock);
            close_ssh_session(connection);
        }
        ASSERT_TRUE(log_in(connection, *peer, peer->password()));
        Remote_Run r = remote(connection, "echo 4242; exit 3");
        EXPECT_EQ(r.output, "4242\n");
        EXPECT_EQ(r.status, 3);
        r = remote(connection, "printf 'no line end'");
        EXPECT_EQ(r.output, "no line end");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(remote(connection, "true").output, "");
        // A process query answers with process ids alone.
        ASSERT_EQ(remote(connection, "sleep 30 < /dev/null > /dev/null 2>&1 &").status, 0);
        const std::vector<std::string> sleeping = parse_pids(remote(connection, process_query("sleep")).output);
        EXPECT_EQ(sleeping.size(), 1u);
        remote(connection, kill_command(sleeping));
    }
    std::lock_guard<std::mutex> hold(connection.use_lock);
    close_ssh_session(connection);
}

TEST_F(RemoteShell, AStalledSftpCopyIsGivenUpAtItsLimitAndCancelledOneKeepsTheSession)
{
    ASSERT_EQ(remote(connection, "head -c 2000000 /dev/urandom > big.xml").status, 0);
    const std::string folder = std::string(std::getenv("HOME")) + "/stalled-copies";
    std::filesystem::create_directories(folder);
    const std::string local = folder + "/big.xml";
    const std::string remote_path = peer->home() + "/big.xml";
    // The session's sshd stops answering before the copy asks anything (a first copy, or one
    // over an SFTP session opened before), or once the first block has come; the user cancels
    // 300 ms later, or not at all. Cancelled, the copy ends while it waits for blocks, and the
    // session carries the next command; a host that sends nothing for the limit (2 s) is given
    // up, cancelled or not.
    struct Case {
        const char* name;
        bool sftp_open_before;
        bool stop_after_first_block;
        bool cancelled;
    };
    const Case cases[] = {
        {"first copy, at the limit", false, false, false},
        {"SFTP session open, at the limit", true, false, false},
        {"cancelled while blocks are awaited", true, true, true},
        {"cancelled while the file is opened", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!connection.connected) {
            ASSERT_TRUE(log_in(connection, *peer, peer->password()));
        }
        Remote_Limits limits;
        limits.call_seconds = 2;
        std::atomic<bool> cancel{false};
        std::string error;
        if (c.sftp_open_before) {
            std::lock_guard<std::mutex> hold(connection.use_lock);
            ASSERT_TRUE(sftp_download(connection, remote_path, local, limits, cancel, error)) << error;
            ASSERT_EQ(std::filesystem::file_size(local), 2000000u);
            std::filesystem::remove(local);
        } else {
            remote(connection, "true");   // the session's sshd has taken its name
        }
        const std::vector<pid_t> served_by = session_sshd(*peer);
        ASSERT_FALSE(served_by.empty());
        std::atomic<bool> stopped{false};
        const auto stop = [&] {
            for (pid_t pid : served_by)
                ::kill(pid, SIGSTOP);
            stopped = true;
        };
        if (!c.stop_after_first_block)
            stop();
        std::atomic<bool> returned{false};
        std::exception_ptr failure;
        bool copied = true;
        const auto started = std::chrono::steady_clock::now();   // before the copy's call
        std::thread worker([&] {
            std::lock_guard<std::mutex> hold(connection.use_lock);
            try {
                copied = sftp_download(connection, remote_path, local, limits, cancel, error, [&](const Copy_Progress&) {
                    if (!stopped)
                        stop();
                });
            } catch (...) {
                failure = std::current_exception();
            }
            returned = true;
        });
        if (c.cancelled) {
            ASSERT_TRUE(eventually([&] { return stopped.load(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the copy waits on the host
            EXPECT_FALSE(returned);
            cancel = true;
        }
        const bool ended = eventually([&] { return returned.load(); }, 60);
        const auto now = std::chrono::steady_clock::now();
        for (pid_t pid : served_by)
            ::kill(pid, SIGCONT);
        worker.join();
        ASSERT_TRUE(ended);
        EXPECT_FALSE(std::filesystem::exists(local));
        // Stopped after the first block, the host may have sent part of the next one: the
        // library then waits inside its read for the rest, which only the limit ends.
        if (c.stop_after_first_block && !failure) {
            EXPECT_FALSE(copied);
            EXPECT_EQ(error, "Cancelled");
            EXPECT_EQ(remote(connection, "echo next").output, "next\n");
            std::lock_guard<std::mutex> hold(connection.use_lock);
            cancel = false;
            EXPECT_TRUE(sftp_download(connection, remote_path, local, limits, cancel, error)) << error;
            EXPECT_EQ(std::filesystem::file_size(local), 2000000u);
            std::filesystem::remove(local);
            continue;
        }
        EXPECT_GE(now - started, std::chrono::seconds(2)) << "not before its limit";
        ASSERT_TRUE(failure) << "copied: " << copied << " " << error;
        try {
            std::rethrow_exception(failure);
        } catch (const Session_Lost& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The host did not answer the copy of " + remote_path + " within 2 seconds: the SSH connection "
                      "was given up");
        } catch (...) {
            ADD_FAILURE() << "not Session_Lost";
        }
        std::lock_guard<std::mutex> hold(connection.use_lock);
        EXPECT_EQ(connection.sftp, nullptr);
        close_ssh_session(connection);
    }
}

namespace {

// A random file of `bytes` in the account's home, with its content.
std::string random_remote_file(SSH_Connection& connection, const Sshd_Peer& peer, const std::string& name,
                               std::size_t bytes)
{
    EXPECT_EQ(remote(connection, "head -c " + std::to_string(bytes) + " /dev/urandom > " + name).status, 0);
    std::ifstream in(peer.home() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Over a link with a long round trip the copy keeps its reads on their way: the next blocks
// have been asked for before the first one is written, and every byte arrives in order, a
// last block shorter than the others included.
TEST_F(RemoteShell, ACopyKeepsSeveralReadsOnTheirWayOverALongRoundTrip)
{
    Orvantel::Testing::Slow_Link link(peer->port(), {std::chrono::milliseconds(100), 0, 0});
    ASSERT_NE(link.port(), 0) << link.error();
    SSH_Connection slow;
    ASSERT_TRUE(log_in(slow, *peer, peer->password(), link.port()));
    const std::string local = std::string(std::getenv("HOME")) + "/pipelined.bin";
    for (const std::size_t bytes : {std::size_t(1) << 20, std::size_t(20 * copy_block + 1234), std::size_t(100)}) {
        SCOPED_TRACE(bytes);
        const std::string original = random_remote_file(slow, *peer, "pipelined.bin", bytes);
        std::vector<Copy_Progress> seen;
        std::atomic<bool> cancel{false};
        std::string error;
        {
            std::lock_guard<std::mutex> hold(slow.use_lock);
            ASSERT_TRUE(sftp_download(slow, peer->home() + "/pipelined.bin", local, {}, cancel, error,
                                      [&](const Copy_Progress& p) { seen.push_back(p); }))
                << error;
        }
        EXPECT_TRUE(file_text(local) == original);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().copied, bytes);
        EXPECT_EQ(seen.front().size, bytes);
        if (bytes > copy_reads_in_flight * copy_block) {
            EXPECT_EQ(seen.front().in_flight, copy_reads_in_flight - 1) << "the reads were not kept on their way";
        }
        for (std::size_t i = 1; i < seen.size(); ++i)
            EXPECT_GT(seen[i].copied, seen[i - 1].copied);
    }
    std::lock_guard<std::mutex> hold(slow.use_lock);
    close_ssh_session(slow);
}

// The limit runs from the last byte the host sent: a link so slow that one block takes longer
// than the limit to arrive still carries the whole file.
TEST_F(RemoteShell, ASlowCopyIsNeverGivenUpWhileItsBytesKeepComing)
{
    Orvantel::Testing::Slow_Link link(peer->port(), {std::chrono::milliseconds(20), 0, 12000});
    ASSERT_NE(link.port(), 0) << link.error();
    SSH_Connection slow;
    ASSERT_TRUE(log_in(slow, *peer, peer->password(), link.port()));
    const std::string original = random_remote_file(slow, *peer, "trickle.bin", 2 * copy_block);
    const std::string local = std::string(std::getenv("HOME")) + "/trickle.bin";
    Remote_Limits limits;
    limits.call_seconds = 1;   // a 16 kB read alone takes more than 1.3 s at 12 kB/s
    std::atomic<bool> cancel{false};
    std::string error;
    std::lock_guard<std::mutex> hold(slow.use_lock);
    EXPECT_NO_THROW(EXPECT_TRUE(sftp_download(slow, peer->home() + "/trickle.bin", local, limits, cancel, error))
                    << error);
    EXPECT_TRUE(file_text(local) == original);
    close_ssh_session(slow);
}

// Cancel at any moment of a copy over a slow link (before the first block, after a random
// number of blocks, at the last one) ends it with "Cancelled" and no local file, and the same
// session runs the next command and copies the whole file afterwards.
TEST_F(RemoteShell, CancelAtAnyMomentOfACopyKeepsTheSessionAndLeavesNoFile)
{
    Orvantel::Testing::Slow_Link link(peer->port(), {std::chrono::milliseconds(50), 0, 1000000});
    ASSERT_NE(link.port(), 0) << link.error();
    SSH_Connection slow;
    ASSERT_TRUE(log_in(slow, *peer, peer->password(), link.port()));
    const std::size_t bytes = 1500000;
    const std::string original = random_remote_file(slow, *peer, "cancelled.bin", bytes);
    const std::string local = std::string(std::getenv("HOME")) + "/cancelled.bin";
    const std::size_t blocks = (bytes + copy_block - 1) / copy_block;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<std::size_t> moments{0, blocks};   // blocks seen when Cancel is pressed
    while (moments.size() < 10)
        moments.push_back(std::uniform_int_distribution<std::size_t>(1, blocks - 1)(random));
    for (const std::size_t moment : moments) {
        SCOPED_TRACE("cancelled after " + std::to_string(moment) + " blocks");
        std::atomic<bool> cancel{moment == 0};
        std::size_t seen = 0;
        std::string error;
        bool copied = true;
        {
            std::lock_guard<std::mutex> hold(slow.use_lock);
            ASSERT_NO_THROW(copied = sftp_download(slow, peer->home() + "/cancelled.bin", local, {}, cancel, error,
                                                   [&](const Copy_Progress&) {
                                                       if (++seen == moment)
                                                           cancel = true;
                                                   }));
        }
        if (moment < blocks) {
            EXPECT_FALSE(copied);
            EXPECT_EQ(error, "Cancelled");
            EXPECT_FALSE(std::filesystem::exists(local));
        } else {
            // Pressed as the last block came: the copy was already whole.
            EXPECT_TRUE(copied || (error == "Cancelled" && !std::filesystem::exists(local))) << error;
        }
        EXPECT_TRUE(slow.connected);
        ASSERT_NO_THROW(EXPECT_EQ(remote(slow, "echo next").output, "next\n"));
    }
    std::atomic<bool> cancel{false};
    std::string error;
    std::lock_guard<std::mutex> hold(slow.use_lock);
    EXPECT_TRUE(sftp_download(slow, peer->home() + "/cancelled.bin", local, {}, cancel, error)) << error;
    EXPECT_TRUE(file_text(local) == original);
    close_ssh_session(slow);
}

TEST_F(RemoteShell, AHostThatDoesNotAnswerARequestIsAStalledLink)
{
    remote(connection, "true");
    const std::vector<pid_t> served_by = session_sshd(*peer);
    ASSERT_FALSE(served_by.empty());
    for (pid_t pid : served_by)
        ::kill(pid, SIGSTOP);
    Remote_Limits limits;
    limits.call_seconds = 1;
    std::string thrown;
    try {
        remote(connection, "echo never", limits);
    } catch (const Session_Lost& e) {
        thrown = e.what();
    } catch (const std::exception& e) {
        thrown = std::string("not Session_Lost: ") + e.what();
    }
    for (pid_t pid : served_by)
        ::kill(pid, SIGCONT);
    EXPECT_EQ(thrown, "The host did not answer the request for a channel within 1 seconds: the SSH connection was "
                      "given up");
}
