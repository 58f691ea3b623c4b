// Preloaded into the program by the startup test: a library whose exit-time handler never
// returns (a pool that waits for a thread of its own, a bus call that is never answered). The
// program must end all the same once it has said "Application ended". Only the program itself
// gets the handler; the commands it starts do not inherit the library.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void stall()
{
    for (;;)
        ::pause();
}

struct Register_Stall {
    Register_Stall()
    {
        // The launcher passes the library on to the program it becomes.
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return;
        self[n] = '\0';
        const char* name = std::strrchr(self, '/');
        if (!name || std::strcmp(name + 1, "orvantel-zivizuv-bin") != 0)
            return;
        ::unsetenv("LD_PRELOAD");
        std::atexit(stall);
    }
} register_stall;

} // namespace
