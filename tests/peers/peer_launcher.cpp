// Runs a peer program as its child and stays its parent: it reaps whatever is orphaned below
// it (a child subreaper: a server host reaps the daemons its users start in the background,
// and a test machine's first process may not), hands SIGTERM, SIGINT and SIGHUP on to the
// child, and exits with the child's status.
//
//   orv_peer_launcher PROGRAM ARGS...   runs PROGRAM (an absolute path or found in PATH)
//   orv_peer_launcher --accounts DIR PROGRAM ARGS...
//                                       the same in a mount namespace of its own, in which
//                                       DIR/passwd, DIR/group and DIR/shadow stand over the
//                                       machine's /etc files: a test server's logins see the
//                                       test's own accounts, and the machine's account files
//                                       are never written; /run is a private one holding an
//                                       empty /run/sshd
//   orv_peer_launcher --test PROGRAM ARGS...
//                                       runs a test program (run_isolated.sh): a signal handed on
//                                       that does not end it within five seconds is followed by
//                                       SIGKILL, and so is the end of this launcher's parent;
//                                       whatever the program left running is killed two seconds
//                                       after it ended
//   orv_peer_launcher --guard           the guard of a test program's peers (peer_process.cpp): it
//                                       leaves its parent at once, reads "+GROUP" and "-GROUP"
//                                       lines from descriptor 3 and, once the test program's end
//                                       of it has closed (however the program ended), ends the
//                                       process groups still listed: SIGTERM, then SIGKILL to
//                                       what is left a few seconds later
//   indigo_server ARGS...               installed under that name beside indigo_test_server.py:
//                                       runs the INDIGO test server, so that the process a
//                                       server host lists as "indigo_server" is a program of
//                                       that name, as the real server's is
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t child_pid = 0;
volatile sig_atomic_t signalled = 0;

void pass_on(int signal_number)
{
    signalled = 1;
    if (child_pid > 0)
        ::kill(child_pid, signal_number);
}

std::string own_folder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string text = path;
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

// The account files of DIR over the machine's, seen only by this process and its children.
bool use_accounts_of(const std::string& folder)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        std::fprintf(stderr, "unshare(CLONE_NEWNS): %s\n", std::strerror(errno));
        return false;
    }
    // Nothing mounted here may reach the machine's mount namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "making / private: %s\n", std::strerror(errno));
        return false;
    }
    for (const char* name : {"passwd", "group", "shadow"}) {
        const std::string own = folder + "/" + name, machine = std::string("/etc/") + name;
        struct stat st {};
        if (::lstat(own.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "%s is not a file\n", own.c_str());
            return false;
        }
        if (::mount(own.c_str(), machine.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            std::fprintf(stderr, "bind %s on %s: %s\n", own.c_str(), machine.c_str(), std::strerror(errno));
            return false;
        }
    }
    // A /run of its own, with the privilege separation folder an OpenSSH server needs (a
    // normal system makes /run/sshd at boot; the machine's is neither made nor written), and
    // the server's login records kept there too.
    if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 || ::mkdir("/run/sshd", 0755) != 0) {
        std::fprintf(stderr, "a private /run: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// The processes below this one (not itself), as /proc has them now.
std::vector<pid_t> descendants()
{
    std::vector<std::pair<pid_t, pid_t>> all;   // pid, parent
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
            std::stringstream text;
            text << in.rdbuf();
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const std::string stat = text.str();
            const size_t name_end = stat.rfind(')');
            if (name_end == std::string::npos)
                continue;
            std::istringstream fields(stat.substr(name_end + 1));
            std::string state;
            pid_t parent = 0;
            if (fields >> state >> parent)
                all.emplace_back(pid, parent);
        }
        ::closedir(proc);
    }
    std::vector<pid_t> below{::getpid()};
    for (size_t at = 0; at < below.size(); ++at)
        for (const auto& [pid, parent] : all)
            if (parent == below[at])
                below.push_back(pid);
    below.erase(below.begin());
    return below;
}

// Whatever still runs below this process is killed and reaped (orphans of the peer that a
// subreaper collected, and their children).
void end_what_is_left()
{
    for (;;) {
        for (pid_t pid : descendants())
            ::kill(pid, SIGKILL);
        int status = 0;
        const pid_t reaped = ::waitpid(-1, &status, 0);
        if (reaped < 0 && errno != EINTR)
            return;
    }
}

bool group_alive(pid_t group) { return ::kill(-group, 0) == 0 || errno == EPERM; }

int guard()
{
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT})
        ::signal(s, SIG_IGN);
    // Out of the test program's process tree: what ends the program and its children does not
    // end the guard before it has done its work.
    const pid_t second = ::fork();
    if (second < 0)
        return 1;
    if (second > 0)
        return 0;
    ::setsid();
    std::set<pid_t> groups;
    std::string pending;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(3, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            const pid_t group = line.size() > 1 ? std::atoi(line.c_str() + 1) : 0;
            if (group <= 1)
                continue;
            if (line[0] == '+')
                groups.insert(group);
            else if (line[0] == '-')
                groups.erase(group);
        }
    }
    ::close(3);
    for (pid_t group : groups)
        ::kill(-group, SIGTERM);
    // A peer's launcher gives the orphans below it two seconds before it kills them itself.
    const time_t give_up = std::time(nullptr) + 5;
    for (;;) {
        bool left = false;
        for (pid_t group : groups)
            left = left || group_alive(group);
        if (!left || std::time(nullptr) > give_up)
            break;
        ::usleep(20000);
    }
    for (pid_t group : groups)
        ::kill(-group, SIGKILL);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--guard") == 0)
        return guard();
    std::vector<std::string> command;
    bool test_program = false;
    pid_t parent = 0;
    const std::string name = std::strrchr(argv[0], '/') ? std::strrchr(argv[0], '/') + 1 : argv[0];
    if (name == "indigo_server") {
        command = {"/usr/bin/python3", own_folder() + "/indigo_test_server.py"};
        for (int i = 1; i < argc; ++i)
            command.push_back(argv[i]);
    } else {
        // A peer of a test ends with the test, even one that crashed (a server host's daemon,
        // as indigo_server above, outlives the shell that started it).
        parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            return 1;
        int first = 1;
        if (argc > 1 && std::strcmp(argv[1], "--test") == 0) {
            test_program = true;
            first = 2;
        } else if (argc > 2 && std::strcmp(argv[1], "--accounts") == 0) {
            if (!use_accounts_of(argv[2]))
                return 126;
            first = 3;
        }
        if (argc <= first) {
            std::fprintf(stderr, "usage: %s [--test | --accounts DIR] PROGRAM ARGS...\n", argv[0]);
            return 2;
        }
        for (int i = first; i < argc; ++i)
            command.push_back(argv[i]);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    struct sigaction action {};
    action.sa_handler = pass_on;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        return 127;
    if (pid == 0) {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(s, &defaults, nullptr);
        std::vector<char*> args;
        for (auto& a : command)
            args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    child_pid = pid;

    int child_status = 0;
    bool child_done = false;
    time_t give_up = 0, kill_at = 0;
    for (;;) {
        // A test program told to end, or whose runner has gone, gets SIGKILL if it stays.
        if (test_program && !child_done) {
            if (parent != 0 && ::getppid() != parent)
                ::kill(pid, SIGKILL);
            if (signalled && kill_at == 0)
                kill_at = std::time(nullptr) + 5;
            if (kill_at != 0 && std::time(nullptr) > kill_at)
                ::kill(pid, SIGKILL);
        }
        int status = 0;
        const pid_t reaped = ::waitpid(-1, &status, child_done || kill_at != 0 ? WNOHANG : 0);
        if (reaped == pid) {
            child_status = status;
            child_done = true;
            give_up = std::time(nullptr) + 2;   // orphans still running get a little time
            continue;
        }
        if (reaped < 0 && errno == EINTR)
            continue;
        if (reaped < 0)
            break;   // no children left
        if (reaped == 0) {
            if (child_done && std::time(nullptr) > give_up) {
                end_what_is_left();
                break;
            }
            ::usleep(20000);
        }
    }
    if (WIFEXITED(child_status))
        return WEXITSTATUS(child_status);
    return 128 + (WIFSIGNALED(child_status) ? WTERMSIG(child_status) : 0);
}
