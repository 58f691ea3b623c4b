#pragma once
// Shared helpers of the output tests: a private folder per test, running the real readers,
// little-endian field access.
#include "app/main_settings.h"

#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv_test {

class Temp_Folder {
public:
    Temp_Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orv_output_XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data()))
            throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
        path_ = buffer.data();
    }
    ~Temp_Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Settings that name files "<folder>/cap__000007__data<ext>" with stamps off.
inline Orvantel::Main_Settings naming_settings(const std::string& folder, const std::string& extension,
                                               int32_t index = 7)
{
    Orvantel::Main_Settings s;
    s.Filename_Parameters.path = folder;
    s.run_folder = "";
    s.Filename_Parameters.prefix = "cap";
    s.Filename_Parameters.extension = extension;
    s.Filename_Parameters.index = index;
    s.Capture_Parameters.timestamp_toggle = false;
    s.filter_name_enabled = false;
    s.filter_name.clear();
    return s;
}

struct Run_Result {
    int status = -1;
    std::string out;
};

// Runs a shell command line built by the test itself (fixed tool names, test-made paths).
inline Run_Result run(const std::string& command)
{
    Run_Result result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

inline std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
inline uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
inline uint64_t le64(const std::vector<uint8_t>& b, size_t at)
{
    return le32(b, at) | (uint64_t(le32(b, at + 4)) << 32);
}
inline std::string fourcc(const std::vector<uint8_t>& b, size_t at)
{
    return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

// Deterministic test pattern.
inline std::vector<uint8_t> pattern_8(size_t count, unsigned seed)
{
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<uint8_t>((i * 31 + seed * 17 + (i >> 7)) & 0xff);
    return v;
}
inline std::vector<uint16_t> pattern_16(size_t count, unsigned seed)
{
    std::vector<uint16_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<uint16_t>((i * 2654435761u + seed * 40503u) >> 7);
    return v;
}

} // namespace orv_test
