#pragma once
// Driver catalogues: the XML lists of a device server's drivers ("driversList" of "devGroup"
// groups of "device" entries, each naming its program in a "driver" child), read from the
// INDI server's own files or from the text the INDIGO configurator writes from the server's
// DRIVERS property; and which of the INDI host's listed files are copied, to where. GUI-free.
#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace Orvantel_Servers {

struct Catalogue_Device {
    std::string label;          // empty when the attribute is missing
    std::string manufacturer;   // as given; empty when missing
    std::string driver;         // text of the last "driver" child
    bool has_driver = false;
};

struct Catalogue_Group {
    std::string name;           // the "group" attribute; empty when missing
    std::vector<Catalogue_Device> devices;
};

struct Driver_Catalogue {
    std::vector<Catalogue_Group> groups;
};

enum class Catalogue_Status { ok, unreadable, wrong_root };

// Reads a catalogue file or text (UTF-8). Every value is trimmed of the blanks and line
// breaks around it; the root must be named exactly "driversList".
Catalogue_Status read_catalogue_file(const std::string& path, Driver_Catalogue& catalogue);
Catalogue_Status read_catalogue_text(const std::string& text, Driver_Catalogue& catalogue);

// Catalogue files read one after the other, in the order given: what the add-driver dialog
// shows. Large catalogues take a while to read: the INDI configurator reads them on its copy
// worker, never on the window's thread. Stops early (the rest left out) once `cancel` is set.
struct Read_Catalogue {
    std::string path;
    Catalogue_Status status = Catalogue_Status::unreadable;
    Driver_Catalogue catalogue;
};
std::vector<Read_Catalogue> read_catalogue_files(const std::vector<std::string>& paths,
                                                 const std::atomic<bool>* cancel = nullptr);

// The INDIGO catalogue from the server's drivers (label -> DRIVERS item name): the groups
// "Mounts", "CCD", "Focuser" and "Filter Wheels" hold the drivers whose item name contains
// "mount", "CCD", "focuser" or "wheel" (any letter case), in label order. Labels and names
// are escaped for XML.
std::string make_indigo_catalogue(const std::map<std::string, std::string>& driver_labels);
std::string xml_escape(const std::string& text);

// Which files of the INDI host's catalogue listing ("ls" output, one path per line) are
// copied and where to: paths without "/", paths with "_sk.xml" (not catalogues) and base
// names that are no plain file name are skipped; each local copy is named host + "_" + the
// base name, in `folder`, with the host part reduced to letters, digits, "." and "-".
struct Catalogue_Copy {
    std::string remote_path;
    std::string local_path;
};
std::vector<Catalogue_Copy> plan_catalogue_copies(const std::string& listing, const std::string& folder,
                                                  const std::string& host);
std::string safe_host_part(const std::string& host);

} // namespace Orvantel_Servers
