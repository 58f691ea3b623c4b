#include "servers/driver_catalogue.h"

#include "app/wx_text.h"
#include "servers/remote_commands.h"

#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include <cctype>

namespace Orvantel_Servers {

namespace {

// Catalogues are hand-edited and pretty-printed: "<driver>\n  indi_simulator_ccd\n</driver>" names
// the program indi_simulator_ccd, so the blanks and line breaks around every text go.
std::string utf8(const wxString& text)
{
    std::string out = Orvantel::from_wx(text);
    const std::size_t first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = out.find_last_not_of(" \t\r\n");
    return out.substr(first, last - first + 1);
}

Catalogue_Status read_document(wxXmlDocument& document, Driver_Catalogue& catalogue)
{
    if (!document.IsOk() || !document.GetRoot())
        return Catalogue_Status::unreadable;
    if (document.GetRoot()->GetName() != "driversList")
        return Catalogue_Status::wrong_root;
    for (wxXmlNode* group = document.GetRoot()->GetChildren(); group; group = group->GetNext()) {
        if (group->GetType() != wxXML_ELEMENT_NODE)
            continue;
        Catalogue_Group g;
        g.name = utf8(group->GetAttribute("group", ""));
        for (wxXmlNode* device = group->GetChildren(); device; device = device->GetNext()) {
            if (device->GetType() != wxXML_ELEMENT_NODE)
                continue;
            Catalogue_Device d;
            d.label = utf8(device->GetAttribute("label", ""));
            d.manufacturer = utf8(device->GetAttribute("manufacturer", ""));
            for (wxXmlNode* child = device->GetChildren(); child; child = child->GetNext()) {
                if (child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == "driver") {
                    d.driver = utf8(child->GetNodeContent());
                    d.has_driver = true;
                }
            }
            g.devices.push_back(std::move(d));
        }
        catalogue.groups.push_back(std::move(g));
    }
    return Catalogue_Status::ok;
}

void append_devices(std::string& out, const std::map<std::string, std::string>& driver_labels, const char* keyword)
{
    for (const auto& [label, item] : driver_labels) {
        if (!contains_ignoring_case(item, keyword))
            continue;
        const std::string l = xml_escape(label);
        out += "<device label=\"" + l + "\"><driver name=\"" + l + "\">" + xml_escape(item) +
               "</driver><version>0</version></device>";
    }
}

} // namespace

Catalogue_Status read_catalogue_file(const std::string& path, Driver_Catalogue& catalogue)
{
    wxLogNull quiet;   // the reader's complaints would pop up as message boxes
    wxXmlDocument document;
    if (!document.Load(Orvantel::to_wx(path)))
        return Catalogue_Status::unreadable;
    return read_document(document, catalogue);
}

Catalogue_Status read_catalogue_text(const std::string& text, Driver_Catalogue& catalogue)
{
    wxLogNull quiet;
    wxStringInputStream stream(Orvantel::to_wx(text));
    wxXmlDocument document;
    if (!document.Load(stream))
        return Catalogue_Status::unreadable;
    return read_document(document, catalogue);
}

std::vector<Read_Catalogue> read_catalogue_files(const std::vector<std::string>& paths, const std::atomic<bool>* cancel)
{
    std::vector<Read_Catalogue> read;
    read.reserve(paths.size());
    for (const std::string& path : paths) {
        if (cancel && *cancel)
            break;
        Read_Catalogue r;
        r.path = path;
        r.status = read_catalogue_file(path, r.catalogue);
        read.push_back(std::move(r));
    }
    return read;
}

std::string xml_escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string make_indigo_catalogue(const std::map<std::string, std::string>& driver_labels)
{
    static const struct {
        const char* group;
        const char* keyword;
    } groups[] = {{"Mounts", "mount"}, {"CCD", "CCD"}, {"Focuser", "focuser"}, {"Filter Wheels", "wheel"}};
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><driversList>";
    for (const auto& g : groups) {
        out += std::string("<devGroup group=\"") + g.group + "\">";
        append_devices(out, driver_labels, g.keyword);
        out += "</devGroup>";
    }
    return out + "</driversList>";
}

std::string safe_host_part(const std::string& host)
{
    std::string out;
    for (char c : host)
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return out;
}

std::vector<Catalogue_Copy> plan_catalogue_copies(const std::string& listing, const std::string& folder,
                                                  const std::string& host)
{
    std::vector<Catalogue_Copy> copies;
    std::size_t start = 0;
    while (start <= listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        const std::string piece = listing.substr(start, end - start);
        start = end + 1;
        const std::size_t slash = piece.rfind('/');
        if (slash == std::string::npos || piece.find("_sk.xml") != std::string::npos)
            continue;
        const std::string base = piece.substr(slash + 1);
        if (base.empty() || base == "." || base == ".." || base.find('\\') != std::string::npos)
            continue;
        copies.push_back({piece, folder + "/" + safe_host_part(host) + "_" + base});
    }
    return copies;
}

} // namespace Orvantel_Servers
