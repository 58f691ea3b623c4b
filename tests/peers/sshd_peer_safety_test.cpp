// The sshd peer touches only what it made: run in a PID and mount namespace of the test's
// own, beside a sentinel root process, with account tools first in PATH that say yes to
// useradd and no to everything else, it leaves the sentinel alive, the machine's account
// files as they were and no folder of its own behind, whether its server starts or fails
// after the account was made.
#include "peer_process.h"
#include "sshd_peer.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Orvantel::Testing::Peer_Command;
using Orvantel::Testing::run_peer_command;
using Orvantel::Testing::Sshd_Peer;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string make_temp_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-sshd-safety.XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Account tools that would let a peer half-make an account: useradd succeeds, chpasswd and
// the rest refuse. Each call is recorded.
void write_account_tools(const std::string& folder)
{
    for (const char* tool : {"useradd", "chpasswd", "userdel", "usermod", "groupadd", "groupdel"}) {
        const std::string path = folder + "/" + tool;
        const bool agrees = std::string(tool) == "useradd";
        std::ofstream(path) << "#!/bin/sh\necho \"" << tool << " $*\" >> " << folder << "/calls\nexit "
                            << (agrees ? 0 : 1) << "\n";
        ::chmod(path.c_str(), 0755);
    }
}

// Runs `check` as the first process of a new PID namespace (with its own /proc) beside a
// sentinel root process; the failures it reports, or why it could not run.
std::string in_private_pid_namespace(const std::function<std::string(pid_t sentinel)>& check)
{
    int report[2];
    if (::pipe(report) != 0)
        return "pipe";
    const pid_t outer = ::fork();
    if (outer == 0) {
        ::close(report[0]);
        const auto say = [&](const std::string& text) {
            if (::write(report[1], text.data(), text.size()) < 0) {
            }
        };
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
            say(std::string("SKIP unshare: ") + std::strerror(errno));
            ::_exit(0);
        }
        const pid_t first = ::fork();
        if (first == 0) {
            // The namespace's first process: /proc of its own, so that the peer sees only
            // the processes of this namespace.
            // An empty /run stands for the machine's: what the peer makes there is seen.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
                ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
                say(std::string("SKIP /proc: ") + std::strerror(errno));
                ::_exit(0);
            }
            const pid_t sentinel = ::fork();
            if (sentinel == 0) {
                for (;;)
                    ::pause();
            }
            say(check(sentinel));
            ::kill(sentinel, SIGKILL);
            ::waitpid(sentinel, nullptr, 0);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(first, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            say("the namespace's first process ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0));
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(report[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    ::close(report[0]);
    ::waitpid(outer, nullptr, 0);
    return text;
}

struct Machine_Accounts {
    std::string passwd = read_file("/etc/passwd"), group = read_file("/etc/group"), shadow = read_file("/etc/shadow");
    bool operator==(const Machine_Accounts&) const = default;
};

// What `peer` left behind that it must not have, once it is gone; empty when nothing.
std::string after_peer(const std::function<void(Sshd_Peer&, std::string& failures)>& use, const std::string& sshd,
                       pid_t sentinel, const std::string& tools)
{
    std::string failures;
    const Machine_Accounts before;
    std::string folder, user;
    {
        Sshd_Peer peer(sshd);
        use(peer, failures);
        folder = peer.folder();
        user = peer.user();
    }
    if (::kill(sentinel, 0) != 0 || ::waitpid(sentinel, nullptr, WNOHANG) != 0)
        failures += "the sentinel root process was ended; ";
    if (!(Machine_Accounts{} == before))
        failures += "the machine's account files changed; ";
    if (!user.empty() && ::getpwnam(user.c_str()))
        failures += "the machine has the account " + user + "; ";
    if (!folder.empty() && fs::exists(folder))
        failures += "the peer's folder " + folder + " is left; ";
    if (fs::exists("/run/sshd"))
        failures += "the peer made /run/sshd on the machine; ";
    if (fs::exists(tools + "/calls"))
        failures += "account tools were called: " + read_file(tools + "/calls") + "; ";
    return failures;
}

class Sshd_Peer_Safety : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_FAIL() << "the sshd peer needs root";
        if (::access("/usr/sbin/sshd", X_OK) != 0)
            GTEST_FAIL() << "no /usr/sbin/sshd (Debian package openssh-server)";
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty()) << "mkdtemp: " << std::strerror(errno);
        // The peer's folder (and its account's home) lies in here: the account passes through.
        ::chmod(folder.c_str(), 0711);
        tools = folder + "/tools";
        fs::create_directory(tools);
        write_account_tools(tools);
        // As the sshd peer itself is started: its account tools found first.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (tools + ":" + saved_path).c_str(), 1);
        ::setenv("TMPDIR", folder.c_str(), 1);
        // A server that fails at once, once the account is made.
        failing_sshd = folder + "/sshd";
        std::ofstream(failing_sshd) << "#!/bin/sh\necho 'no server today' >&2\nexit 1\n";
        ::chmod(failing_sshd.c_str(), 0755);
    }
    void TearDown() override
    {
        if (folder.empty())
            return;
        ::setenv("PATH", saved_path.c_str(), 1);
        ::unsetenv("TMPDIR");
        fs::remove_all(folder);
    }
    void expect_clean(const std::string& report)
    {
        // A namespace that cannot be made is a set-up failure, not a reason to pass.
        if (report.rfind("SKIP", 0) == 0)
            GTEST_FAIL() << report.substr(5);
        EXPECT_EQ(report, "");
    }
    std::string folder, tools, saved_path, failing_sshd;
};

TEST_F(Sshd_Peer_Safety, AServerThatFailsAfterItsAccountIsMadeLeavesTheMachineAsItWas)
{
    expect_clean(in_private_pid_namespace([&](pid_t sentinel) {
        return after_peer(
            [](Sshd_Peer& peer, std::string& failures) {
                if (peer.start(10000))
                    failures += "a server that exits at once was taken as started; ";
                else if (peer.error().find("ended before it answered") == std::string::npos)
                    failures += "the failure does not say the server ended: " + peer.error() + "; ";
                if (peer.uid() == 0 || ::getpwuid(peer.uid()))
                    failures += "the test account's uid " + std::to_string(peer.uid()) + " is one of the machine's; ";
            },
            failing_sshd, sentinel, tools);
    }));
}

TEST_F(Sshd_Peer_Safety, ARunningServerAndItsAccountLeaveTheMachineAsItWas)
{
    expect_clean(in_private_pid_namespace([&](pid_t sentinel) {
        return after_peer(
            [](Sshd_Peer& peer, std::string& failures) {
                if (!peer.start()) {
                    failures += "the server did not start: " + peer.error() + "; ";
                    return;
                }
                if (::getpwnam(peer.user().c_str()))
                    failures += "the test account is one of the machine's; ";
                if (peer.home().rfind(peer.folder() + "/", 0) != 0)
                    failures += "the account's home " + peer.home() + " is outside the peer's folder; ";
                peer.end_user_processes();
            },
            "/usr/sbin/sshd", sentinel, tools);
    }));
}

// Whether process `pid` runs (a zombie has ended), and as whom.
bool alive_as(pid_t pid, uid_t* uid = nullptr)
{
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t uid_at = status.find("\nUid:\t"), state_at = status.find("\nState:\t");
    if (uid_at == std::string::npos || state_at == std::string::npos || status[state_at + 8] == 'Z')
        return false;
    if (uid)
        *uid = uid_t(std::strtoul(status.c_str() + uid_at + 6, nullptr, 10));
    return true;
}

bool running(pid_t pid) { return ::kill(pid, 0) == 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Waits for `done` (a guard of a minute: the state comes, however loaded the machine is).
bool wait_for(const std::function<bool()>& done)
{
    for (int i = 0; i < 3000 && !done(); ++i)
        ::usleep(20000);
    return done();
}

// A daemon left by a session is ended with the server's sessions; a process of the same uid
// that the server did not start (here a child of the test, a stranger to the server) is not.
TEST_F(Sshd_Peer_Safety, OnlyWhatTheServerRunsIsEnded)
{
    const std::string askpass = folder + "/askpass";
    expect_clean(in_private_pid_namespace([&](pid_t sentinel) {
        return after_peer(
            [&](Sshd_Peer& peer, std::string& failures) {
                if (!peer.start()) {
                    failures += "the server did not start: " + peer.error() + "; ";
                    return;
                }
                const uid_t uid = peer.uid();
                const pid_t stranger = ::fork();
                if (stranger == 0) {
                    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                        ::_exit(1);
                    for (;;)
                        ::pause();
                }
                std::ofstream(askpass) << "#!/bin/sh\necho '" << peer.password() << "'\n";
                ::chmod(askpass.c_str(), 0700);
                // ssh run directly: no shell between the test and the paths it names.
                Peer_Command login;
                login.argv = {"ssh", "-n", "-p", std::to_string(peer.port()), "-o", "StrictHostKeyChecking=no", "-o",
                              "UserKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no", "-o",
                              "NumberOfPasswordPrompts=1", peer.user() + "@127.0.0.1",
                              "nohup sleep 600 </dev/null >/dev/null 2>&1 & echo $! > \"$HOME/daemon.pid\""};
                login.env = {"PATH=/usr/bin:/bin", "HOME=" + std::string(std::getenv("HOME")),
                             "SSH_ASKPASS=" + askpass, "SSH_ASKPASS_REQUIRE=force"};
                login.log_path = "/dev/null";
                if (run_peer_command(login) != 0)
                    failures += "the session did not run; ";
                // The session has ended; the daemon it left stays, as the account.
                const pid_t session_daemon = std::atoi(read_file(peer.home() + "/daemon.pid").c_str());
                uid_t session_daemon_uid = 0;
                if (session_daemon <= 0 || !alive_as(session_daemon, &session_daemon_uid) || session_daemon_uid != uid)
                    failures += "the session left no daemon of the account; ";
                peer.end_user_processes();
                if (session_daemon > 0 && !wait_for([&] { return !alive_as(session_daemon); }))
                    failures += "the session's daemon outlived end_user_processes; ";
                if (!running(stranger))
                    failures += "end_user_processes ended the stranger; ";
                peer.stop();
                if (!running(stranger))
                    failures += "the stranger was ended; ";
                ::kill(stranger, SIGKILL);
                ::waitpid(stranger, nullptr, 0);
            },
            "/usr/sbin/sshd", sentinel, tools);
    }));
}

} // namespace
