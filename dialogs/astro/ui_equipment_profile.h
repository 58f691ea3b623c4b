#pragma once
// The telescope equipment profiles: list with figures, add, edit, delete, "Set" as active,
// export and import of the "*.orv" file. Built with new, run modally; destroys itself.
// Modal result 0 after "OK", 1 after the close box.
#include <memory>
#include <optional>
#include <string>

#include <wx/dialog.h>

#include "astro/equipment_file.h"

class wxButton;
class wxChoice;
class wxListBox;
class wxListCtrl;
class wxListEvent;
class wxSizer;
class wxTextCtrl;

namespace Orvantel {
class Cam_Processor;
}

class UI_Equipment_Profile : public wxDialog {
public:
    explicit UI_Equipment_Profile(Orvantel::Cam_Processor* camera);
    ~UI_Equipment_Profile() override;

    // The work behind the buttons, reachable without the file dialogs.
    void export_profiles(const std::string& chosen_path);
    void import_profiles(const std::string& path);
    void select_row(long row);

    Orvantel_ADV::Equipment_Editor& editor() { return *model; }
    wxListCtrl* profile_list() const { return list; }
    wxListBox* info_pane() const { return info; }
    wxTextCtrl* field(int index) const { return fields[index]; }  // name, focal length, aperture, reducer, barlow
    wxButton* form_button() const { return form; }
    bool editing() const;

private:
    void refresh_list();
    void show_list_view();
    void show_edit_view();
    void notify(const std::optional<Orvantel_ADV::Equipment_Notice>& notice);
    Orvantel_ADV::Equipment_Profile field_texts() const;
    void on_button(wxCommandEvent& event);
    void on_choice(wxCommandEvent& event);
    void on_item_selected(wxListEvent& event);
    void on_close(wxCloseEvent&);
    void finish(int code);

    std::unique_ptr<Orvantel_ADV::Equipment_Editor> model;
    Orvantel::Cam_Processor* camera;
    wxListCtrl* list = nullptr;
    wxListBox* info = nullptr;
    wxButton* delete_button = nullptr;
    wxButton* edit_button = nullptr;
    wxButton* set_button = nullptr;
    wxButton* form = nullptr;
    wxTextCtrl* fields[5] = {};
    wxChoice* reducer_choice = nullptr;
    wxChoice* barlow_choice = nullptr;
    wxSizer* list_view = nullptr;
    wxSizer* edit_view = nullptr;
};
