#pragma once
// A folder of a test's own, made by mkdtemp in TMPDIR (/tmp when TMPDIR is unset). One that
// cannot be made ends the test with the reason (an exception, which the test framework
// reports), never a path the test did not make.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace Orvantel::Testing {

inline std::string make_temp_folder(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    return pattern;
}

} // namespace Orvantel::Testing
