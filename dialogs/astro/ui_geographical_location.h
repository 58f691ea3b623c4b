#pragma once
// "Geographical Location": named observer sites, the one in use written into the caller's
// record, and the site exchanged with a connected mount. Built with new, run modally
// (0 after "Set Location" or "Close", 1 after the close box); destroys itself.
#include <memory>

#include <wx/dialog.h>

#include "astro/location_logic.h"

class wxButton;
class wxChoice;
class wxSizer;
class wxTextCtrl;

namespace Orvantel_Device {
class Device_Mount;
}

class UI_GeographicalLocation : public wxDialog {
public:
    UI_GeographicalLocation(Orvantel_ADV::Observer_Site& record, Orvantel_Device::Device_Mount* mount);
    ~UI_GeographicalLocation() override;

    wxChoice* profile_choice() const { return profiles; }
    wxChoice* north_south() const { return ns; }
    wxChoice* east_west() const { return ew; }
    wxChoice* unit_choice() const { return units; }
    wxTextCtrl* field(int index) const { return fields[index]; }  // lat d m s, lon d m s, elevation
    wxTextCtrl* name_field() const { return name; }
    bool name_entry_shown() const;

private:
    void enable_controls(bool on);
    void show_site(const Orvantel_ADV::Shown_Site& site);
    Orvantel_ADV::Site_Fields read_fields() const;
    void begin_name_entry(bool renaming);
    void end_name_entry();
    void refill_choice();
    void notify(const std::optional<Orvantel_ADV::Location_Notice>& notice);
    void on_command(wxCommandEvent& event);
    void on_close(wxCloseEvent&);
    void finish(int code);

    Orvantel_ADV::Observer_Site& record;
    Orvantel_Device::Device_Mount* mount;
    std::unique_ptr<Orvantel_ADV::Orv_Database> store;
    std::unique_ptr<Orvantel_ADV::Location_Book> book;
    wxChoice* profiles = nullptr;
    wxChoice* ns = nullptr;
    wxChoice* ew = nullptr;
    wxChoice* units = nullptr;
    wxTextCtrl* fields[7] = {};
    wxTextCtrl* name = nullptr;
    wxButton* buttons[10] = {};  // by id, from the first button's
    wxSizer* name_row = nullptr;
    wxSizer* coordinates = nullptr;
    wxSizer* button_rows = nullptr;
};
