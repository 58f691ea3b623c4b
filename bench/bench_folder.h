#pragma once
// A folder of the benchmark's own, made by mkdtemp in ORV_BENCH_DIR when it is set (a disk to
// measure), else in TMPDIR (/tmp when unset). The benchmark ends with the reason when none can
// be made: it never writes to a folder it did not make.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Orvantel::Bench {

inline std::string make_folder(const char* name)
{
    const char* bench = std::getenv("ORV_BENCH_DIR");
    const char* tmp = std::getenv("TMPDIR");
    const char* base = bench && *bench ? bench : tmp && *tmp ? tmp : "/tmp";
    std::string pattern = std::string(base) + "/" + name + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a folder %s: %s\n", pattern.c_str(), std::strerror(errno));
        std::exit(2);
    }
    return pattern;
}

} // namespace Orvantel::Bench
