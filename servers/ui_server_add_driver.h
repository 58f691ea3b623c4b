#pragma once
// "Add INDI Driver": the modal dialog that shows a server's driver catalogue as a tree
// (groups, for INDI also manufacturers, then devices) and returns the device and driver the
// user double-clicks. The INDI form reads the local copies of the server's catalogue files,
// the INDIGO form one catalogue text. Each device item carries its own driver, so two
// devices that read the same stay apart. Created with new, ShowModal once (0: a driver was
// chosen and both outputs written; 1: Cancel or the close box, outputs untouched); it
// destroys itself. GUI thread only.
#include "servers/driver_catalogue.h"
#include "servers/modal_end.h"

#include <wx/dialog.h>
#include <wx/font.h>

#include <string>
#include <vector>

class wxTreeCtrl;
class wxTreeEvent;

namespace Orvantel_Servers {

class UI_Server_AddDriver : public Self_Closing_Dialog {
public:
    static constexpr int tree_id = 1000;
    static constexpr int cancel_id = 1001;

    // An unreadable file is skipped (skipped_files lists it) and the others are shown; only
    // when none can be read does it throw "Unable to add INDI devices.\n\nXML files not
    // found.". A file whose root is not "driversList" is skipped with a log line.
    UI_Server_AddDriver(wxString& chosen_device, wxString& chosen_driver, const std::vector<wxString>& paths);
    // The same, from catalogue files already read (off the window's thread).
    UI_Server_AddDriver(wxString& chosen_device, wxString& chosen_driver, const std::vector<Read_Catalogue>& catalogues);
    // Throws std::runtime_error when the text cannot be read or its root is not "driversList".
    UI_Server_AddDriver(wxString& chosen_device, wxString& chosen_driver, const wxString& catalogue);

    const std::vector<std::string>& skipped_files() const { return skipped; }
    wxTreeCtrl* tree() const { return driver_tree; }

private:
    UI_Server_AddDriver(wxString& chosen_device, wxString& chosen_driver, const char* framework_word);
    void build_layout(const wxString& framework_word);
    void load_indi_catalogues(const std::vector<Read_Catalogue>& catalogues);
    void load_indigo_catalogue(const wxString& catalogue);
    void bind_events();
    void on_item_activated(wxTreeEvent& event);
    void on_cancel(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);

    wxTreeCtrl* driver_tree = nullptr;
    wxString* chosen_device;
    wxString* chosen_driver;
    wxFont font;
    std::vector<std::string> skipped;
};

} // namespace Orvantel_Servers
