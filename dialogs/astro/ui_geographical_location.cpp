/*
 * Edits the observer's site as degrees, minutes, seconds and elevation, manages named profiles of
 * such sites and exchanges coordinates with a mount. Button, choice and degree-text events meet in
 * on_command, which passes profile work to the book and shows the notice it may return. The window
 * switches between a coordinate view and a name entry through begin_name_entry and end_name_entry.
 * Buttons are found by id offset and text fields by index 0 to 6, so these orders must stay in
 * step across the methods.
 */
#include "dialogs/astro/ui_geographical_location.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/program_values.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "astro/orv_database.h"
#include "devices/device_mount.h"

using Orvantel_ADV::Location_Notice;

namespace {

// The ids from id_get_mount to id_cancel also serve as indexes into buttons once 1000 is
// subtracted: id_delete, 1005, is slot 5. Keep them consecutive, and keep the two degree ids
// adjacent, since the text event is bound to them as a range.
enum : int { id_get_mount = 1000, id_set_mount = 1001, id_set = 1002, id_close = 1003, id_add = 1004, id_delete = 1005,
             id_rename = 1006, id_apply_add = 1007, id_apply_rename = 1008, id_cancel = 1009, id_profiles = 1010,
             id_ns = 1011, id_ew = 1012, id_units = 1013, id_lat_degrees = 1014, id_lon_degrees = 1015 };
// The Apply button takes the id of what it applies; it keeps the slot of its first one.
constexpr int apply_slot = id_apply_add - id_get_mount;

constexpr const char* site_title = "Geographic Coordinates";

// Each character becomes its own entry in the include list. The filter looks at characters and not
// at their order, so "1-2" passes the degrees filter: accepted text need not be a number.
wxTextValidator only(const char* characters) {
    wxTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST);
    wxArrayString list;
    for (const char* c = characters; *c; ++c) list.Add(wxString(*c));
    validator.SetIncludes(list);
    return validator;
}

}  // namespace

// Site and mount are both borrowed. The site must outlive the dialog; the mount may be null, which
// enable_controls and on_command test before using it.
UI_GeographicalLocation::UI_GeographicalLocation(Orvantel_ADV::Observer_Site& site, Orvantel_Device::Device_Mount* device)
    : wxDialog(nullptr, wxID_ANY, "Geographical Location", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      record(site),
      mount(device) {
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    auto* main = new wxBoxSizer(wxVERTICAL);
    auto button = [&](int id, const wxString& label) {
        wxButton* b = create_button(this, id, label, font, button_border_style);
        b->SetMaxSize(wxSize(-1, 30));
        // Stores the button under its id offset so that enable_controls can reach it by id.
        if (id >= id_get_mount && id <= id_cancel) buttons[id - id_get_mount] = b;
        return b;
    };
    auto text = [&](const wxString& label) { return create_static_text(this, label, font); };
    qzStaticText* header = text("Enter your geographical location below in the sexegesimal format.");
    qzStaticText* detail = text("This information is required to calculate if an object is currently above the horizon "
                                "and rise set times at your specific location. The values can also be used to set the "
                                "mount's Latitude and Longitude parameters.");
    detail->Wrap(500);
    main->Add(header, 0, wxALL, 5);
    main->Add(detail, 0, wxALL, 5);

    auto* choice_row = new wxBoxSizer(wxHORIZONTAL);
    choice_row->Add(text("Location Profile"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    profiles = new wxChoice(this, id_profiles);
    profiles->SetFont(font);
    choice_row->Add(profiles, 1, wxALL, 3);
    main->Add(choice_row, 0, wxEXPAND);
    auto* profile_buttons = new wxBoxSizer(wxHORIZONTAL);
    profile_buttons->Add(button(id_add, "Add Profile"), 1, wxALL, 3);
    profile_buttons->Add(button(id_rename, "Rename Profile"), 1, wxALL, 3);
    profile_buttons->Add(button(id_delete, "Delete Profile"), 1, wxALL, 3);
    main->Add(profile_buttons, 0, wxEXPAND);
    name_row = new wxBoxSizer(wxHORIZONTAL);
    name_row->Add(text("Profile Name"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    name = create_text_ctrl(this, wxID_ANY, font, true);
    name_row->Add(name, 1, wxALL, 3);
    // Made without the helper above because it has no fixed id: begin_name_entry gives it the add
    // or rename id and end_name_entry takes it away again.
    buttons[apply_slot] = create_button(this, wxID_ANY, "Apply", font, button_border_style);
    buttons[apply_slot]->SetDefault();
    name_row->Add(buttons[apply_slot], 0, wxALL, 3);
    name_row->Add(button(id_cancel, "Cancel"), 0, wxALL, 3);
    main->Add(name_row, 0, wxEXPAND);

    coordinates = new wxBoxSizer(wxVERTICAL);
    std::vector<wxWindow*> leading;
    // Fills three consecutive fields from first_field: 0 puts latitude in fields 0 to 2, 3 puts
    // longitude in 3 to 5. The hemisphere pointer comes by reference so that the member itself is
    // set. S or W must be appended second, because selection 1 is read as the negative side
    // elsewhere.
    auto coordinate_row = [&](const char* label, wxChoice*& hemisphere, int choice_id, const char* a, const char* b,
                              int first_field, int degrees_id) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        qzStaticText* l = text(label);
        leading.push_back(l);
        row->Add(l, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
        hemisphere = new wxChoice(this, choice_id);
        hemisphere->SetFont(font);
        hemisphere->Append(a);
        hemisphere->Append(b);
        row->Add(hemisphere, 0, wxALL, 3);
        // Only degrees accept a minus sign and only seconds a decimal point.
        const char* filters[] = {"0123456789-", "0123456789", "0123456789."};
        const char* units_text[] = {"Degrees", "Min", "Sec"};
        for (int i = 0; i < 3; ++i) {
            // Only the degrees field needs a known id, since typing there can change the
            // hemisphere.
            wxTextCtrl* f = create_text_ctrl_validated(this, i == 0 ? degrees_id : wxID_ANY, only(filters[i]), font, false);
            f->SetMinSize(wxSize(50, -1));
            f->SetMaxSize(wxSize(-1, 30));
            fields[first_field + i] = f;
            row->Add(f, 1, wxALL, 3);
            row->Add(text(units_text[i]), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
        }
        coordinates->Add(row, 0, wxEXPAND);
    };
    coordinate_row("Latitude:", ns, id_ns, "N", "S", 0, id_lat_degrees);
    coordinate_row("Longitude:", ew, id_ew, "E", "W", 3, id_lon_degrees);
    auto* elevation_row = new wxBoxSizer(wxHORIZONTAL);
    qzStaticText* elevation_label = text("Elevation:");
    leading.push_back(elevation_label);
    elevation_row->Add(elevation_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    fields[6] = create_text_ctrl_validated(this, wxID_ANY, only("0123456789"), font, false);
    elevation_row->Add(fields[6], 1, wxALL, 3);
    units = new wxChoice(this, id_units);
    units->SetFont(font);
    units->Append("Metres");
    units->Append("Feet");
    elevation_row->Add(units, 0, wxALL, 3);
    coordinates->Add(elevation_row, 0, wxEXPAND);
    equalise_sizes_list(leading);
    main->Add(coordinates, 0, wxEXPAND);

    button_rows = new wxBoxSizer(wxVERTICAL);
    auto* mount_row = new wxBoxSizer(wxHORIZONTAL);
    mount_row->Add(button(id_get_mount, "Get Mount's Location"), 1, wxALL, 3);
    mount_row->Add(button(id_set_mount, "Set Mount's Location"), 1, wxALL, 3);
    auto* last_row = new wxBoxSizer(wxHORIZONTAL);
    last_row->Add(button(id_set, "Set Location"), 1, wxALL, 3);
    last_row->Add(button(id_close, "Close"), 0, wxALL, 3);
    button_rows->Add(mount_row, 0, wxEXPAND);
    button_rows->Add(last_row, 0, wxEXPAND);
    main->Add(button_rows, 0, wxEXPAND);
    SetSizer(main);

    Bind(wxEVT_BUTTON, &UI_GeographicalLocation::on_command, this);
    Bind(wxEVT_CHOICE, &UI_GeographicalLocation::on_command, this);
    Bind(wxEVT_TEXT, &UI_GeographicalLocation::on_command, this, id_lat_degrees, id_lon_degrees);
    Bind(wxEVT_CLOSE_WINDOW, &UI_GeographicalLocation::on_close, this);

    try {
        store = std::make_unique<Orvantel_ADV::Orv_Database>(Orvantel_ADV::database_location);
    } catch (const std::exception& e) {
        // Without its store the dialog still shows; nothing is read from or written to it.
        Orvantel::message_box(std::string("A critical error occurred while processing the database. The exact error "
                                          "is detailed below:\n\n") +
                                  e.what(),
                              "Mount", wxOK | wxICON_INFORMATION, this);
    }
    // Built even if the store could not be opened, then with a null pointer, because the handlers
    // call the book without testing it. The store object keeps ownership.
    book = std::make_unique<Orvantel_ADV::Location_Book>(store.get(), record);
    ns->SetSelection(0);
    ew->SetSelection(0);
    // Taken from the record here because show_site sets texts and hemispheres but leaves the units
    // alone.
    units->SetSelection(record.units == 1 ? 1 : 0);
    try {
        const auto shown = book->init();
        refill_choice();
        enable_controls(shown.has_value());
        if (shown) show_site(*shown);
    } catch (const std::exception& e) {
        log_line(std::string("[UI_LOCATION] Unable to setup default values: ") + e.what(), Log_Level::info);
        Orvantel::message_box(std::string("Unable to setup default values. The exact error is detailed below:") + e.what(),
                              "Error", wxOK | wxICON_ERROR, this);
    }
    // enable_controls(false) also locks the profile choice; it is released here so that a profile
    // can still be picked when none is shown.
    profiles->Enable(true);
    // Hidden before Fit, so that the window is measured without the name row.
    main->Show(name_row, false, true);
    Fit();
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

UI_GeographicalLocation::~UI_GeographicalLocation() = default;

bool UI_GeographicalLocation::name_entry_shown() const { return GetSizer()->IsShown(name_row); }

void UI_GeographicalLocation::notify(const std::optional<Location_Notice>& notice) {
    if (notice)
        Orvantel::message_box(notice->text, notice->title, wxOK | (notice->error ? wxICON_ERROR : wxICON_INFORMATION), this);
}

// Clear drops the selection along with the names, so it is restored from the book; if the book has
// none, the choice stays blank.
void UI_GeographicalLocation::refill_choice() {
    profiles->Clear();
    for (const auto& n : book->names()) profiles->Append(Orvantel::to_wx(n));
    if (const auto s = book->selected()) profiles->SetSelection(static_cast<int>(*s));
}

// Applies the flag first and the mount rule on top, so passing true does not enable the mount
// buttons without a connection. Add Profile ignores the flag and is turned on either way.
void UI_GeographicalLocation::enable_controls(bool on) {
    buttons[id_add - id_get_mount]->Enable(true);
    for (int id : {id_delete, id_rename, id_set, id_get_mount, id_set_mount}) buttons[id - id_get_mount]->Enable(on);
    for (auto* f : fields) f->Enable(on);
    units->Enable(on);
    profiles->Enable(on);
    const bool connected = mount && mount->is_device_connected(mount->device_name());
    if (!connected)
        for (int id : {id_get_mount, id_set_mount}) {
            buttons[id - id_get_mount]->Enable(false);
            buttons[id - id_get_mount]->SetLabel("Mount not connected");
        }
}

// ChangeValue, unlike SetValue, sends no text event, so filling the degrees does not run the
// typing case and move a hemisphere. The order of the texts must match field indexes 0 to 6.
void UI_GeographicalLocation::show_site(const Orvantel_ADV::Shown_Site& site) {
    const auto& f = site.fields;
    const std::string* texts[] = {&f.latitude_degrees,  &f.latitude_minutes,  &f.latitude_seconds, &f.longitude_degrees,
                                  &f.longitude_minutes, &f.longitude_seconds, &f.elevation};
    for (int i = 0; i < 7; ++i) fields[i]->ChangeValue(Orvantel::to_wx(*texts[i]));
    ns->SetSelection(site.south ? 1 : 0);
    ew->SetSelection(site.west ? 1 : 0);
}

// Fills the result by position: three latitude parts, three longitude parts, elevation, then units
// as 1 for feet and 0 for metres. The texts are passed on unchecked.
Orvantel_ADV::Site_Fields UI_GeographicalLocation::read_fields() const {
    auto t = [this](int i) { return fields[i]->GetValue().utf8_string(); };
    return {t(0), t(1), t(2), t(3), t(4), t(5), t(6), units->GetSelection() == 1 ? 1 : 0};
}

// The book must enter its add or rename mode here, because apply_name later receives only the
// typed text.
void UI_GeographicalLocation::begin_name_entry(bool renaming) {
    renaming ? book->begin_rename() : book->begin_add();
    GetSizer()->Show(name_row, true, true);
    GetSizer()->Show(coordinates, false, true);
    GetSizer()->Show(button_rows, false, true);
    enable_controls(false);
    buttons[apply_slot]->SetId(renaming ? id_apply_rename : id_apply_add);
    // Must follow enable_controls, which has just turned this button on.
    buttons[id_add - id_get_mount]->Enable(false);
    Fit();
    Layout();
}

// Serves Cancel as well as a successful Apply, and undoes each step of begin_name_entry.
void UI_GeographicalLocation::end_name_entry() {
    book->cancel_edit();
    enable_controls(true);
    // With no profile selected, as when adding is cancelled before one was chosen, there is
    // nothing to rename or delete.
    if (!book->selected())
        for (int id : {id_rename, id_delete}) buttons[id - id_get_mount]->Enable(false);
    buttons[apply_slot]->SetId(wxID_ANY);
    GetSizer()->Show(name_row, false, true);
    GetSizer()->Show(coordinates, true, true);
    GetSizer()->Show(button_rows, true, true);
    Fit();
    Layout();
}

void UI_GeographicalLocation::on_command(wxCommandEvent& event) {
    const int id = event.GetId();
    switch (id) {
        case id_lat_degrees:
        case id_lon_degrees: {
            wxTextCtrl* f = fields[id == id_lat_degrees ? 0 : 3];
            const auto edit = Orvantel_ADV::on_degrees_typed(f->GetValue().utf8_string());
            // An empty optional leaves the hemisphere as it is; true selects S or W, false N or E.
            if (edit.negative) (id == id_lat_degrees ? ns : ew)->SetSelection(*edit.negative ? 1 : 0);
            // Writing back only a changed text avoids disturbing the insertion point during
            // ordinary typing, and ChangeValue keeps this case from being entered again by its own
            // edit.
            if (edit.text != f->GetValue().utf8_string()) f->ChangeValue(Orvantel::to_wx(edit.text));
            return;
        }
        case id_ns:
        case id_ew: {
            // The opposite direction: the chosen hemisphere rewrites the degrees text. No text
            // event follows, so the two cases do not set each other off.
            wxTextCtrl* f = fields[id == id_ns ? 0 : 3];
            const bool negative = (id == id_ns ? ns : ew)->GetSelection() == 1;
            f->ChangeValue(Orvantel::to_wx(Orvantel_ADV::on_hemisphere_chosen(f->GetValue().utf8_string(), negative)));
            return;
        }
        case id_profiles: {
            if (profiles->GetSelection() == wxNOT_FOUND) return;
            try {
                // The controls are changed only after this call returns, so if it throws, the old
                // figures stay in the fields.
                const auto shown = book->choose(static_cast<size_t>(profiles->GetSelection()));
                units->SetSelection(shown.fields.units == 1 ? 1 : 0);
                show_site(shown);
                enable_controls(true);
            } catch (const std::exception& e) {
                log_line(std::string("[UI_LOCATION] Unable to read the location profile: ") + e.what(),
                         Log_Level::info);
                notify(Location_Notice{site_title, std::string("Unable to read the location profile. The exact error "
                                                               "is detailed below:\n\n") + e.what(), false});
            }
            return;
        }
        case id_add: begin_name_entry(false); return;
        case id_rename: begin_name_entry(true); return;
        case id_cancel: end_name_entry(); return;
        case id_apply_add:
        case id_apply_rename: {
            // A notice keeps the name entry open for another try. On success an added profile
            // starts with blank fields, while a renamed one keeps the figures shown.
            const auto notice = book->apply_name(name->GetValue().utf8_string());
            if (notice) {
                notify(notice);
                return;
            }
            if (id == id_apply_add)
                for (auto* f : fields) f->Clear();
            refill_choice();
            end_name_entry();
            return;
        }
        case id_delete: {
            // The book asks its question through this callback. A "No" produces no notice, so the
            // selection is checked afterwards to tell it from a deletion.
            const auto notice = book->delete_selected([this](const std::string& n) {
                return Orvantel::message_box("Delete the location profile " + n + "?", site_title,
                                             wxYES_NO | wxICON_QUESTION, this) == wxYES;
            });
            if (notice) {
                notify(notice);
                return;
            }
            if (book->selected()) return;  // answered "No"
            for (auto* f : fields) f->Clear();
            refill_choice();
            enable_controls(false);
            profiles->Enable(true);
            return;
        }
        case id_set: {
            const auto notice = book->set_location(read_fields());
            if (notice) {
                notify(notice);
                return;
            }
            finish(0);
            return;
        }
        case id_get_mount:
        case id_set_mount: {
            if (!mount) return;
            const std::string lead = id == id_get_mount ? "Unable to get the geographical coordinates from the mount. "
                                                        : "Unable to set the geographical coordinates to the mount. ";
            try {
                // Reading from the mount only fills the fields, with the elevation shown for the
                // selected unit; set_location is not called here.
                if (id == id_get_mount) {
                    double latitude = 0, longitude = 0, elevation = 0;
                    mount->get_site(latitude, longitude, elevation);
                    const int selected = units->GetSelection() == 1 ? 1 : 0;
                    show_site(Orvantel_ADV::show_coordinates(
                        latitude, longitude, Orvantel_ADV::mount_elevation_shown(elevation, record, selected), selected));
                } else {
                    // The result holds either a notice or the checked values. std::get is reached
                    // only once the notice is ruled out.
                    const auto checked = Orvantel_ADV::site_for_mount(read_fields());
                    if (const auto* refusal = std::get_if<Location_Notice>(&checked)) {
                        notify(*refusal);
                        return;
                    }
                    const auto& s = std::get<Orvantel_ADV::Site_Values>(checked);
                    // These values come from the fields as they stand, whether or not they were
                    // stored with Set Location.
                    mount->set_site(s.latitude, s.longitude, s.elevation);
                }
            } catch (const std::exception& e) {
                log_line("[UI_LOCATION] " + lead + e.what(), Log_Level::info);
                notify(Location_Notice{site_title, lead + "The exact error is detailed below:\n\n" + e.what(), false});
            }
            return;
        }
        case id_close: {
            // A notice is shown here too, but unlike in the cases above it does not keep the
            // dialog open.
            notify(book->close());
            finish(0);
            return;
        }
        // The units choice has no case and ends up here; its selection is read when the fields are
        // used.
        default: event.Skip();
    }
}

// Also works when the dialog is not modal: EndModal is then skipped and only the deferred deletion
// takes place.
void UI_GeographicalLocation::finish(int code) {
    if (IsModal()) EndModal(code);
    Destroy();
}

// Gives 1 and does not call the book's close(), whereas the Close button does so and gives 0.
void UI_GeographicalLocation::on_close(wxCloseEvent&) { finish(1); }
