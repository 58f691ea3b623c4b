#pragma once
// The driver programs a test's indiserver started: a driver killed as a crash kills it, for the
// server to start it again.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace Orvantel::Testing {

// The pid of the server's child that runs `program`, 0 when there is none.
inline pid_t driver_of(pid_t server, const std::string& program)
{
    std::ifstream children("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) + "/children");
    pid_t child = 0;
    while (children >> child) {
        // The command line's first word (comm keeps only 15 characters of the name).
        std::ifstream command("/proc/" + std::to_string(child) + "/cmdline");
        std::string first;
        std::getline(command, first, '\0');
        const size_t slash = first.find_last_of('/');
        if (first.substr(slash == std::string::npos ? 0 : slash + 1) == program)
            return child;
    }
    return 0;
}

} // namespace Orvantel::Testing
