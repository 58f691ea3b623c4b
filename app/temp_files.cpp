#include "app/temp_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace Orvantel_Astrometry {

Private_Temp_Folder::Private_Temp_Folder(const std::string& prefix, const std::string& parent)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = !parent.empty() ? parent : std::string(tmp && *tmp ? tmp : "/tmp");
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("Unable to create a temporary folder: " + std::string(std::strerror(errno)));
    folder = name.data();
}

Private_Temp_Folder::~Private_Temp_Folder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string base_name(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void replace_file(const std::string& final_path, const std::function<void(const std::string&)>& write)
{
    const size_t slash = final_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : final_path.substr(0, slash);
    std::string pattern = folder + "/." + base_name(final_path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Save error: " + std::string(std::strerror(errno)));
    ::close(fd);
    const std::string temp = name.data();
    try {
        write(temp);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (::rename(temp.c_str(), final_path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error("Save error: " + std::string(std::strerror(saved)));
    }
}

} // namespace Orvantel_Astrometry
