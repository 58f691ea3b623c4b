#pragma once
// "Create New Profile" (mode 1) and "Manage Profiles" (mode 2) over the camera-settings
// profile store. Built with new, run modally (ends with 0); destroys itself. Without a
// connected camera every action is disabled.
#include <memory>
#include <string>

#include <wx/dialog.h>

#include "astro/profile_manager.h"
#include "astro/profiles_db.h"

class wxButton;
class wxChoice;
class wxGrid;
class wxTextCtrl;

namespace Orvantel {
class Cam_Processor;
}

class UI_Profiles : public wxDialog {
public:
    UI_Profiles(Orvantel::Cam_Processor* camera, const wxString& title, std::string& profile_name, int mode,
                bool& cancelled, bool show_percent);
    ~UI_Profiles() override;

    wxChoice* profile_choice() const { return choice; }
    wxGrid* value_grid() const { return grid; }
    wxTextCtrl* name_field() const { return name; }
    void populate();
    void load_profile_values(bool use_current);

private:
    void on_button(wxCommandEvent& event);
    void on_choice(wxCommandEvent&);
    void on_close(wxCloseEvent& event);
    void notify(const std::optional<Orvantel::Profile_Notice>& notice);
    void update_buttons();
    void finish();

    Orvantel::Cam_Processor* camera;
    std::string& name_out;
    bool& cancelled_out;
    bool percent;
    int mode;
    std::unique_ptr<Orvantel::profiles_db> store;
    std::unique_ptr<Orvantel::Profile_Manager> manager;
    wxChoice* choice = nullptr;
    wxGrid* grid = nullptr;
    wxTextCtrl* name = nullptr;
    wxButton* buttons[7] = {};  // indexed by id - 100
};
