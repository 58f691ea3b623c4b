// Linked into every test program and benchmark: the program runs with a HOME of its own,
// whoever started it.
//
// The fixtures clear the settings folder and the capture folder under HOME before each test.
// Through CTest, tests/run_isolated.sh has already made a private HOME and named it in
// ORV_TEST_PRIVATE_HOME; a test program started by hand (from a shell, a debugger, an IDE)
// would otherwise clear the user's own ~/.Orvantel and ~/Desktop/Orvantel DATA. Before
// anything else of the program runs, a HOME that is not the one the script made is replaced
// by a new folder of this process's own, removed again when the process ends, and the rest of
// the private space run_isolated.sh gives is set up as it does: every XDG folder inside that
// HOME, no session bus, settings in memory, no virtual-file-system or accessibility daemon.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

char own_home[4096];
pid_t own_home_maker = 0;

void remove_own_home()
{
    // A child that was forked and exits through exit() must not take its parent's folder.
    if (own_home_maker != ::getpid() || own_home[0] == '\0')
        return;
    struct stat st {};
    if (::lstat(own_home, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(own_home, ignored);
}

bool is_private_home(const char* home)
{
    const char* made = std::getenv("ORV_TEST_PRIVATE_HOME");
    if (!home || !made || !*made || std::strcmp(home, made) != 0)
        return false;
    struct stat st {};
    return ::lstat(home, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

[[noreturn]] void refuse(const std::string& what)
{
    std::fprintf(stderr,
                 "This test program (or benchmark) needs a private HOME and could not make one (%s).\n"
                 "Nothing was run. Set TMPDIR to a folder you can write to, or run the tests "
                 "through ctest.\n",
                 what.c_str());
    std::fflush(stderr);
    ::_exit(2);
}

// Priority 101: before every static object of the program and its libraries is built.
__attribute__((constructor(101))) void take_private_home()
{
    if (is_private_home(std::getenv("HOME")))
        return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-test-home.XXXXXX";
    if (pattern.size() >= sizeof own_home)
        refuse("TMPDIR is too long");
    if (!::mkdtemp(pattern.data()))
        refuse("mkdtemp " + pattern + ": " + std::strerror(errno));
    std::strcpy(own_home, pattern.c_str());
    own_home_maker = ::getpid();
    std::atexit(remove_own_home);
    const std::string desktop = pattern + "/Desktop";
    if (::mkdir(desktop.c_str(), 0700) != 0)
        refuse("mkdir " + desktop + ": " + std::strerror(errno));
    const std::string runtime = pattern + "/.runtime";
    if (::mkdir(runtime.c_str(), 0700) != 0)
        refuse("mkdir " + runtime + ": " + std::strerror(errno));
    ::setenv("HOME", own_home, 1);
    ::setenv("ORV_TEST_PRIVATE_HOME", own_home, 1);
    ::setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (pattern + "/.cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (pattern + "/.local/state").c_str(), 1);
    ::setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // A session bus nobody listens on: nothing reaches the user's session, nothing is started.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime + "/no-session-bus").c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("GIO_USE_VFS", "local", 1);
    ::setenv("GVFS_DISABLE_FUSE", "1", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GTK_A11Y", "none", 1);
    ::unsetenv("SESSION_MANAGER");
    // As in run_isolated.sh: the version check asks a closed loopback port.
    ::setenv("ORV_VERSION_SERVICE", "http://127.0.0.1:1", 0);
}

} // namespace
