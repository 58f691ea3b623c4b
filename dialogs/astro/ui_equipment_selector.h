#pragma once
// "Telescope Selector": picks the active equipment and hands its name, focal length and
// aperture back. Built with new, run modally (0 confirmed, 1 otherwise); destroys itself.
#include <memory>
#include <string>

#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxChoice;

namespace Orvantel_ADV {
class Orv_Database;
}

class UI_EquipmentSelector : public wxDialog {
public:
    UI_EquipmentSelector(wxWindow* parent, std::string& aperture, std::string& focal_length, std::string& name);
    ~UI_EquipmentSelector() override;

    // False once "Don't show again" is ticked.
    bool show_next_time() const;
    // The database failed while the dialog was built: the caller's modal call returns 1 at once.
    bool failed() const { return !database; }
    int ShowModal() override;

    wxChoice* telescope_choice() const { return choice; }
    wxButton* use_button() const { return use; }
    wxCheckBox* dont_show_box() const { return dont_show; }
    void fill_telescope_choice();

private:
    void on_button(wxCommandEvent& event);
    void on_choice(wxCommandEvent&);
    void on_close(wxCloseEvent&);
    void finish(int code);

    std::string& aperture_out;
    std::string& focal_length_out;
    std::string& name_out;
    std::unique_ptr<Orvantel_ADV::Orv_Database> database;
    wxCheckBox* dont_show = nullptr;
    wxChoice* choice = nullptr;
    wxButton* use = nullptr;
};
