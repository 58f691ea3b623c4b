#pragma once
// "Orvantel - Object List": search the catalogue, see an object's details, GOTO with the
// mount (the Sun check asks first) or USE to hand the object back. Built with new, run
// modally (0 after GOTO or USE, 1 after the close box), destroyed by its caller once ShowModal
// has returned; shown modelessly, it destroys itself.
#include <functional>
#include <memory>
#include <string>

#include <wx/dialog.h>

#include "astro/object_search.h"
#include "astro/observer_site.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxListCtrl;
class wxListEvent;
class wxSearchCtrl;
class wxTextCtrl;

namespace Orvantel_Device {
class Device_Mount;
}

namespace Orvantel_ADV {
class Orv_Database;

struct Object_Target {
    std::string name = "Object";  // "Object": none chosen yet
    double ra = 0;                // degrees, J2000
    double dec = 0;
};

// What the list reads of the configuration: time zone offsets and the star-table switch.
struct Object_List_Settings {
    double utc_offset_hours = 0;
    double dst_hours = 0;
    bool star_catalogues = false;
    // Runs the mount's "Date and Time Settings" dialog modally (it keeps the two offsets above
    // current); "Setup Daylight Saving" is offered when there is one.
    std::function<void()> setup_date_and_time;
};
}  // namespace Orvantel_ADV

class UI_Objects : public wxDialog {
public:
    // use_mode: the action button reads "USE" and hands the object back without a slew.
    UI_Objects(Orvantel_ADV::Observer_Site& site, Orvantel_ADV::Object_Target& target,
               Orvantel_Device::Device_Mount* mount, Orvantel_ADV::Object_List_Settings& settings, bool use_mode);
    ~UI_Objects() override;

    void run_search();
    void show_details(long row);
    void goto_object();

    wxSearchCtrl* search_field() const { return search; }
    wxListCtrl* result_list() const { return results; }
    wxListBox* details_box() const { return details; }
    wxListBox* search_log() const { return log; }
    wxButton* action_button() const { return action; }
    wxTextCtrl* time_zone_box() const { return time_zone_field; }

private:
    void log_status(const std::string& line);
    void fill_locations();
    void update_time_zone_text();
    void on_text(wxCommandEvent&);
    void on_choice(wxCommandEvent& event);
    void on_button(wxCommandEvent& event);
    void on_selected(wxListEvent& event);
    void on_close(wxCloseEvent&);
    void finish(int code);

    Orvantel_ADV::Observer_Site& site;
    Orvantel_ADV::Object_Target& target;
    Orvantel_Device::Device_Mount* mount;
    Orvantel_ADV::Object_List_Settings& settings;
    std::unique_ptr<Orvantel_ADV::Orv_Database> catalogue;
    std::unique_ptr<Orvantel_ADV::Orv_Database> locations;
    Orvantel_ADV::Location_In_Use in_use;
    bool show_all = true;
    long remembered_row = 0;
    std::string taken_name, taken_catalogue;
    bool searching = false;

    wxSearchCtrl* search = nullptr;
    wxListCtrl* results = nullptr;
    wxListBox* details = nullptr;
    wxListBox* log = nullptr;
    wxButton* action = nullptr;
    wxChoice* location_choice = nullptr;
    wxChoice* filter = nullptr;
    wxCheckBox* stars = nullptr;
    wxTextCtrl* latitude_field = nullptr;
    wxTextCtrl* longitude_field = nullptr;
    wxTextCtrl* time_zone_field = nullptr;
};
