// The launcher: sets ORV_LAUNCHER and replaces itself with the main binary beside it, passing
// the same arguments.
#include "launcher_token.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "Orvantel-Zivizuv: unable to find the program folder: %s\n", std::strerror(errno));
        return 127;
    }
    self[n] = '\0';
    std::string folder(self);
    // "/opt/orv/start" gives "/opt/orv"; a launcher directly under "/" gives "", and the path
    // built next still begins with "/".
    folder = folder.substr(0, folder.find_last_of('/'));
    const std::string program = folder + "/" + main_binary_name;

    // The 1 replaces an inherited value; execv passes the changed environment on.
    if (setenv(launcher_variable, launcher_token, 1) != 0) {
        std::fprintf(stderr, "Orvantel-Zivizuv: unable to set %s: %s\n", launcher_variable, std::strerror(errno));
        return 127;
    }
    std::vector<char*> args;
    // The vector only borrows from program and argv, so both must outlive the execv call.
    args.push_back(const_cast<char*>(program.c_str()));
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    // Returns only on failure, with errno set.
    execv(program.c_str(), args.data());
    std::fprintf(stderr, "Orvantel-Zivizuv: unable to start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
