#include "servers/ui_server_add_driver.h"

#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "servers/driver_catalogue.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace Orvantel_Servers {

namespace {

const char* const not_found_text = "Unable to add INDI devices.\n\nXML files not found.";

// The driver of a device item.
class Driver_Item : public wxTreeItemData {
public:
    explicit Driver_Item(std::string driver) : driver(std::move(driver)) {}
    const std::string driver;
};

wxString wx(const std::string& text) { return Orvantel::to_wx(text); }

wxTreeItemId append_device(wxTreeCtrl* tree, const wxTreeItemId& parent, const Catalogue_Device& device,
                           const std::string& group)
{
    return tree->AppendItem(parent, wx(device.label + " ( " + group + " )"), -1, -1,
                            device.has_driver ? new Driver_Item(device.driver) : nullptr);
}

} // namespace

UI_Server_AddDriver::UI_Server_AddDriver(wxString& device, wxString& driver, const char* framework_word)
    : Self_Closing_Dialog(nullptr, wxID_ANY, "Add INDI Driver", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP, "dialog"),
      chosen_device(&device), chosen_driver(&driver)
{
    font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    build_layout(framework_word);
}

namespace {

std::vector<Read_Catalogue> read_files(const std::vector<wxString>& paths)
{
    std::vector<std::string> names;
    for (const wxString& p : paths)
        names.push_back(p.utf8_string());
    return read_catalogue_files(names);
}

} // namespace

UI_Server_AddDriver::UI_Server_AddDriver(wxString& device, wxString& driver, const std::vector<wxString>& paths)
    : UI_Server_AddDriver(device, driver, read_files(paths))
{
}

UI_Server_AddDriver::UI_Server_AddDriver(wxString& device, wxString& driver, const std::vector<Read_Catalogue>& catalogues)
    : UI_Server_AddDriver(device, driver, "INDI")
{
    // A throw here runs the destructor (the delegated constructor has finished).
    load_indi_catalogues(catalogues);
    bind_events();
}

UI_Server_AddDriver::UI_Server_AddDriver(wxString& device, wxString& driver, const wxString& catalogue)
    : UI_Server_AddDriver(device, driver, "INDIGO")
{
    // A throw here runs the destructor (the delegated constructor has finished).
    load_indigo_catalogue(catalogue);
    bind_events();
}

void UI_Server_AddDriver::build_layout(const wxString& framework_word)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, sizer);
    auto* find = create_static_text(panel,
                                    "Find the correct " + framework_word +
                                        " driver pertaining to the device you wish to use. Once found, double-click "
                                        "the name to use this driver.",
                                    font);
    find->Wrap(500);
    auto* accident = create_static_text(
        panel, "If you have started this dialog accidentally, then click the 'Cancel' button.", font);
    accident->Wrap(500);
    driver_tree = new wxTreeCtrl(panel, tree_id, wxDefaultPosition, wxDefaultSize, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT);
    driver_tree->SetMinSize(wxSize(500, 300));
    wxButton* cancel = create_button(panel, cancel_id, "Cancel", font, 0);
    sizer->Add(find, 0, wxALL, 8);
    sizer->Add(accident, 0, wxALL, 8);
    sizer->Add(driver_tree, 1, wxEXPAND | wxALL, 8);
    sizer->Add(cancel, 0, wxEXPAND | wxALL, 8);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND);
    SetSizer(outer);
    outer->Fit(this);
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

void UI_Server_AddDriver::bind_events()
{
    Bind(wxEVT_CLOSE_WINDOW, &UI_Server_AddDriver::on_close, this);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &UI_Server_AddDriver::on_item_activated, this, tree_id);
    Bind(wxEVT_BUTTON, &UI_Server_AddDriver::on_cancel, this, cancel_id);
}

void UI_Server_AddDriver::load_indi_catalogues(const std::vector<Read_Catalogue>& catalogues)
{
    const wxTreeItemId root = driver_tree->AddRoot("INDI Driver List");
    std::map<std::string, wxTreeItemId> groups, manufacturers;
    std::size_t readable = 0;
    for (const Read_Catalogue& file : catalogues) {
        const std::string& path = file.path;
        if (file.status == Catalogue_Status::unreadable) {
            log_line("XML cannot read file: " + path + ", it was skipped", Log_Level::info);
            skipped.push_back(path);
            continue;
        }
        ++readable;
        if (file.status == Catalogue_Status::wrong_root) {
            log_line("XML cannot parse file: " + path + " not a valid INDI driver xml file", Log_Level::info);
            continue;
        }
        for (const Catalogue_Group& group : file.catalogue.groups) {
            auto g = groups.find(group.name);
            if (g == groups.end())
                g = groups.emplace(group.name, driver_tree->AppendItem(root, wx(group.name))).first;
            // Each manufacturer's devices are sorted once the group's are in (a sort after each
            // device gives the same order, at the cost of one sort per device).
            std::vector<wxTreeItemId> filled;
            for (const Catalogue_Device& device : group.devices) {
                const std::string key = group.name + ":" + device.manufacturer;
                auto m = manufacturers.find(key);
                if (m == manufacturers.end())
                    m = manufacturers
                            .emplace(key, driver_tree->AppendItem(
                                              g->second, wx(device.manufacturer.empty() ? "Unknown" : device.manufacturer)))
                            .first;
                append_device(driver_tree, m->second, device, group.name);
                if (std::find(filled.begin(), filled.end(), m->second) == filled.end())
                    filled.push_back(m->second);
            }
            for (const wxTreeItemId& m : filled)
                driver_tree->SortChildren(m);
            driver_tree->SortChildren(root);
            driver_tree->SortChildren(g->second);
        }
        driver_tree->Expand(root);
    }
    if (!catalogues.empty() && readable == 0)
        throw std::runtime_error(not_found_text);
}

void UI_Server_AddDriver::load_indigo_catalogue(const wxString& text)
{
    const wxTreeItemId root = driver_tree->AddRoot("INDIGO Driver List");
    Driver_Catalogue catalogue;
    switch (read_catalogue_text(text.utf8_string(), catalogue)) {
    case Catalogue_Status::unreadable:
        throw std::runtime_error(not_found_text);
    case Catalogue_Status::wrong_root:
        throw std::runtime_error("XML cannot parse file: " + text.utf8_string() + " not a valid INDI driver xml file.");
    case Catalogue_Status::ok:
        break;
    }
    std::map<std::string, wxTreeItemId> groups;
    for (const Catalogue_Group& group : catalogue.groups) {
        auto g = groups.find(group.name);
        if (g == groups.end())
            g = groups.emplace(group.name, driver_tree->AppendItem(root, wx(group.name))).first;
        for (const Catalogue_Device& device : group.devices)
            append_device(driver_tree, g->second, device, group.name);
        driver_tree->SortChildren(g->second);
        driver_tree->SortChildren(root);
    }
    driver_tree->Expand(root);
}

void UI_Server_AddDriver::on_item_activated(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    if (!item.IsOk())
        return;
    const auto* data = dynamic_cast<const Driver_Item*>(driver_tree->GetItemData(item));
    if (!data)
        return;   // a group, a manufacturer, or a device without a driver
    const wxString text = driver_tree->GetItemText(item);
    log_line("Driver name is: " + text.utf8_string(), Log_Level::info);
    const int cut = text.Find(" (");
    *chosen_device = cut == wxNOT_FOUND ? text : text.Left(cut);
    *chosen_driver = wx(data->driver);
    end_with(0);
}

void UI_Server_AddDriver::on_cancel(wxCommandEvent&) { end_with(1); }

void UI_Server_AddDriver::on_close(wxCloseEvent&) { end_with(1); }

} // namespace Orvantel_Servers
