#pragma once
// "Add Custom Object": the user's own objects for the catalogue, stored through the
// catalogue database the object list owns. Built with new, run modally; destroys itself.
#include <wx/dialog.h>

class wxTextCtrl;

namespace Orvantel_ADV {
class Orv_Database;
}

class UI_ObjectCustom : public wxDialog {
public:
    // Throws std::runtime_error("Database object is null") without a database.
    explicit UI_ObjectCustom(Orvantel_ADV::Orv_Database* catalogue);

    void add_object();
    wxTextCtrl* identifier_field() const { return identifier; }
    wxTextCtrl* name_field() const { return name; }
    wxTextCtrl* magnitude_field() const { return magnitude; }
    wxTextCtrl* type_field() const { return type; }
    wxTextCtrl* ra_field() const { return right_ascension; }
    wxTextCtrl* dec_field() const { return declination; }

private:
    void on_add(wxCommandEvent&);
    void on_close_button(wxCommandEvent&);
    void on_close(wxCloseEvent&);
    void finish();

    Orvantel_ADV::Orv_Database* database;
    wxTextCtrl* identifier = nullptr;
    wxTextCtrl* name = nullptr;
    wxTextCtrl* magnitude = nullptr;
    wxTextCtrl* type = nullptr;
    wxTextCtrl* right_ascension = nullptr;
    wxTextCtrl* declination = nullptr;
};
