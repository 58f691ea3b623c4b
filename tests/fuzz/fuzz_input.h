#pragma once
// The readers take paths: each input is written to one private file, reused between runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace orv_fuzz {

// A private folder for this process, removed at exit.
inline const std::string& folder()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_fuzz_XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror(pattern.c_str());
            std::abort();
        }
        return pattern;
    }();
    return path;
}

inline std::string write_input(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path;
}

} // namespace orv_fuzz
