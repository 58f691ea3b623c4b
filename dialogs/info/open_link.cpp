#include "dialogs/info/open_link.h"

#include "app/log.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace Orvantel {

namespace {

bool web_address(const std::string& address)
{
    if (address.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    return address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
}

} // namespace

bool open_web_page(const std::string& address, std::string* error)
{
    const auto fail = [&](const std::string& why) {
        log_line("[LINK] Unable to open " + address + ": " + why, Log_Level::error);
        if (error)
            *error = why;
        return false;
    };
    if (!web_address(address))
        return fail("not a web address");
    std::string program = "xdg-open";
    std::string target = address;
    std::vector<char*> argv = {program.data(), target.data(), nullptr};
    pid_t pid = -1;
    // The browser gets the default action for the broken pipes this program ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawnp(&pid, "xdg-open", nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return fail(std::strerror(rc));
    // xdg-open may stay until the browser ends; only its exit status is left to collect.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace Orvantel
