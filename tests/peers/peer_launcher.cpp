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
//                                       are never written
//   indigo_server ARGS...               installed under that name beside indigo_test_server.py:
//                                       runs the INDIGO test server, so that the process a
//                                       server host lists as "indigo_server" is a program of
//                                       that name, as the real server's is
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t child_pid = 0;

void pass_on(int signal_number)
{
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
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> command;
    const std::string name = std::strrchr(argv[0], '/') ? std::strrchr(argv[0], '/') + 1 : argv[0];
    if (name == "indigo_server") {
        command = {"/usr/bin/python3", own_folder() + "/indigo_test_server.py"};
        for (int i = 1; i < argc; ++i)
            command.push_back(argv[i]);
    } else {
        // A peer of a test ends with the test, even one that crashed (a server host's daemon,
        // as indigo_server above, outlives the shell that started it).
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            return 1;
        int first = 1;
        if (argc > 2 && std::strcmp(argv[1], "--accounts") == 0) {
            if (!use_accounts_of(argv[2]))
                return 126;
            first = 3;
        }
        if (argc <= first) {
            std::fprintf(stderr, "usage: %s [--accounts DIR] PROGRAM ARGS...\n", argv[0]);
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
    time_t give_up = 0;
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(-1, &status, child_done ? WNOHANG : 0);
        if (reaped == pid) {
            child_status = status;
            child_done = true;
            give_up = std::time(nullptr) + 3;   // orphans still running get a little time
            continue;
        }
        if (reaped < 0 && errno == EINTR)
            continue;
        if (reaped < 0)
            break;   // no children left
        if (reaped == 0) {
            if (std::time(nullptr) > give_up)
                break;
            ::usleep(20000);
        }
    }
    if (WIFEXITED(child_status))
        return WEXITSTATUS(child_status);
    return 128 + (WIFSIGNALED(child_status) ? WTERMSIG(child_status) : 0);
}
