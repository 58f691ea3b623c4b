#pragma once
// A fresh folder under the test's private HOME, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace Orvantel::Testing {

class Test_Folder {
public:
    explicit Test_Folder(const std::string& name)
    {
        const char* home = std::getenv("HOME");
        path_ = std::filesystem::path(home ? home : "/tmp") /
                ("orv-drivers-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Test_Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Test_Folder(const Test_Folder&) = delete;
    Test_Folder& operator=(const Test_Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace Orvantel::Testing
