// The reading of what a server host prints for a command: its output cut out of whatever the
// login shell printed around it, then read as process ids, a server start's report and the
// port holders. Any bytes either give an output that stands inside what came, or fail with
// the readers' own errors; nothing else may escape.
#include "servers/remote_commands.h"
#include "servers/remote_shell.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Orvantel_Servers;
    // The frame's word as the program draws it; short inputs are framed by what they hold.
    const Output_Frame frame{"orv-out-0123456789abcdef", "orv-end-0123456789abcdef"};
    const std::string raw(reinterpret_cast<const char*>(data), size);
    int status = 0;
    const std::string own = framed_output(raw, frame, status);
    if (own.size() > raw.size() || (!own.empty() && raw.find(own) == std::string::npos))
        std::abort();
    if (status < -2 || status > 999)
        std::abort();
    try {
        (void)parse_pids(own);
    } catch (const std::runtime_error&) {
    }
    try {
        (void)parse_server_launch(own);
    } catch (const std::runtime_error&) {
    }
    (void)parse_port_holders(own);
    return 0;
}
