#pragma once
// Files the solvers write for themselves: a private folder per use (never a fixed name in a
// shared folder), and a file put in place by renaming a finished copy over it.
#include <functional>
#include <string>

namespace Orvantel_Astrometry {

// A folder of this user's alone (mkdtemp, mode 0700) in `parent` ($TMPDIR or /tmp when empty),
// removed with what it holds when the object goes. Throws std::runtime_error when it cannot be
// made.
class Private_Temp_Folder {
public:
    explicit Private_Temp_Folder(const std::string& prefix, const std::string& parent = "");
    ~Private_Temp_Folder();
    Private_Temp_Folder(const Private_Temp_Folder&) = delete;
    Private_Temp_Folder& operator=(const Private_Temp_Folder&) = delete;
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

// Has `write` make the file under a fresh name beside final_path, then renames it over
// final_path: a link planted at that name is replaced, never followed, and a failed write
// leaves what was there. What `write` throws passes on (its partial file removed).
void replace_file(const std::string& final_path, const std::function<void(const std::string& temp_path)>& write);

// The text after the last "/" or "\\".
std::string base_name(const std::string& path);

} // namespace Orvantel_Astrometry
