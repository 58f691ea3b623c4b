/*
 * Searches the object catalogue as the user types, shows the details of the selected row and hands
 * a chosen object's position back through target, slewing the mount first if there is one.
 * run_search fills the list, show_details turns a row into the taken object and enables the action
 * button, and goto_object acts on that object. Searches and details are worked out for in_use, a
 * location that can differ from the caller's site. The two databases are opened last in the
 * constructor, and a null handle makes the handlers that need it return early.
 */
#include "dialogs/astro/ui_objects.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/srchctrl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <vector>

#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/program_values.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "astro/maths_orv.h"
#include "astro/orv_database.h"
#include "devices/device_mount.h"
#include "dialogs/astro/ui_geographical_location.h"
#include "dialogs/astro/ui_object_custom.h"

namespace {
// All the handlers tell the controls apart by these ids, so each has to stay unique within the
// dialog.
enum : int { id_search = 1000, id_cancel = 1001, id_action = 1002, id_custom = 1003, id_setup = 1004,
             id_daylight_saving = 1005, id_list = 1006, id_locations = 1007, id_filter = 1008, id_stars = 1009 };
}

UI_Objects::UI_Objects(Orvantel_ADV::Observer_Site& observer, Orvantel_ADV::Object_Target& object,
                       Orvantel_Device::Device_Mount* device, Orvantel_ADV::Object_List_Settings& config, bool use_mode)
    : wxDialog(nullptr, wxID_ANY, "Orvantel - Object List", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      site(observer),
      target(object),
      mount(device),
      settings(config) {
    // A site that was never set falls back to the coordinates of Greenwich, the place named in the
    // warning of fill_locations; the profile name is copied either way.
    in_use = {site.profile_name, site.set ? site.latitude : 51.476852, site.set ? site.longitude : -0.0005};
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    const wxFont fixed = Orvantel::make_font(8, wxFONTFAMILY_MODERN);
    auto* main = new wxBoxSizer(wxVERTICAL);
    search = new wxSearchCtrl(this, id_search);
    search->SetDescriptiveText("Type catalogue number, object name, star name etc");
    main->Add(search, 0, wxEXPAND | wxALL, 5);

    // Three rows, their leading labels of one width: the location, the time zone, the filter.
    auto* options = new wxBoxSizer(wxVERTICAL);
    location_choice = new wxChoice(this, id_locations);
    location_choice->SetFont(font);
    filter = new wxChoice(this, id_filter);
    filter->SetFont(font);
    filter->Append("All Objects");
    filter->Append("Geographic Location");
    filter->SetSelection(0);
    latitude_field = create_text_ctrl(this, wxID_ANY, font, false);
    longitude_field = create_text_ctrl(this, wxID_ANY, font, false);
    time_zone_field = create_text_ctrl(this, wxID_ANY, font, false);
    stars = new wxCheckBox(this, id_stars, "Show Additional Star Catalogues (Henry Draper and Hipparcos)");
    stars->SetFont(font);
    const auto label = [&](const char* text) { return create_static_text(this, text, font); };
    std::vector<wxWindow*> leading = {label("Geographic Location:"), label("Timezone:"), label("Show Objects:")};
    equalise_sizes_list(leading);
    auto* location_row = new wxBoxSizer(wxHORIZONTAL);
    location_row->Add(leading[0], 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    location_row->Add(location_choice, 1, wxALL, 3);
    location_row->Add(label("Latitude:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    location_row->Add(latitude_field, 1, wxALL, 3);
    location_row->Add(label("Longitude"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    location_row->Add(longitude_field, 1, wxALL, 3);
    location_row->Add(create_button(this, id_setup, "Setup", font, button_border_style), 0, wxALL, 3);
    auto* time_row = new wxBoxSizer(wxHORIZONTAL);
    time_row->Add(leading[1], 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    time_row->Add(time_zone_field, 1, wxALL, 3);
    wxButton* daylight = create_button(this, id_daylight_saving, "Setup Daylight Saving", font, button_border_style);
    // The date and time dialog belongs to the mount's side; without it there is nothing to open.
    daylight->Enable(static_cast<bool>(settings.setup_date_and_time));
    time_row->Add(daylight, 0, wxALL, 3);
    auto* filter_row = new wxBoxSizer(wxHORIZONTAL);
    filter_row->Add(leading[2], 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    filter_row->Add(filter, 1, wxALL, 3);
    filter_row->Add(stars, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    for (wxSizer* row : {location_row, time_row, filter_row})
        options->Add(row, 0, wxEXPAND);
    main->Add(options, 0, wxEXPAND);

    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    results = new wxListCtrl(this, id_list, wxDefaultPosition, wxSize(680, 300), wxLC_REPORT | wxLC_SINGLE_SEL);
    results->SetFont(font);
    details = new wxListBox(this, wxID_ANY);
    details->SetFont(fixed);
    details->SetMinSize(wxSize(360, 300));
    middle->Add(results, 2, wxEXPAND | wxALL, 3);
    middle->Add(details, 1, wxEXPAND | wxALL, 3);
    main->Add(middle, 1, wxEXPAND);
    main->Add(create_static_text(this, "Search Log:", font), 0, wxLEFT, 5);
    log = new wxListBox(this, wxID_ANY);
    log->SetFont(font);
    log->SetMinSize(wxSize(-1, 80));
    main->Add(log, 0, wxEXPAND | wxALL, 3);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    action = create_button(this, id_action, use_mode ? "USE" : "GOTO", font, button_border_style);
    buttons->Add(action, 1, wxALL, 3);
    buttons->Add(create_button(this, id_custom, "Add Custom Object", font, button_border_style), 0, wxALL, 3);
    buttons->Add(create_button(this, id_cancel, "Cancel", font, button_border_style), 0, wxALL, 3);
    main->AddSpacer(4);
    main->Add(buttons, 0, wxEXPAND);
    SetSizerAndFit(main);
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
    // There is nothing to act on until show_details has loaded an object; it is the one place that
    // enables the button, and run_search disables it again.
    action->Enable(false);
    update_time_zone_text();

    Bind(wxEVT_TEXT, &UI_Objects::on_text, this, id_search);
    // Bound without an id, so both drop-down lists arrive here and on_choice sorts them by id. The
    // check box sends another event type and needs its own binding to reach the same handler.
    Bind(wxEVT_CHOICE, &UI_Objects::on_choice, this);
    Bind(wxEVT_CHECKBOX, &UI_Objects::on_choice, this, id_stars);
    Bind(wxEVT_BUTTON, &UI_Objects::on_button, this);
    results->Bind(wxEVT_LIST_ITEM_SELECTED, &UI_Objects::on_selected, this);
    Bind(wxEVT_CLOSE_WINDOW, &UI_Objects::on_close, this);

    // Opened only after every control exists and is bound, because a failure is reported in a
    // message box over this dialog and because filling the locations and searching write straight
    // into the controls.
    try {
        catalogue = std::make_unique<Orvantel_ADV::Orv_Database>(Orvantel_ADV::database_object_catalogue);
        locations = std::make_unique<Orvantel_ADV::Orv_Database>(Orvantel_ADV::database_location);
        // The saved switch goes to the catalogue before the first search, so that search already
        // covers the right tables. SetValue on a check box sends no event, so on_choice does not
        // run here.
        catalogue->set_star_catalogues(settings.star_catalogues);
        stars->SetValue(settings.star_catalogues);
        fill_locations();
        // "Object" is the target's default name and means that none was chosen yet, so the search
        // starts empty; any other name is searched for at once, bringing back the object of an
        // earlier visit.
        const std::string initial = target.name == "Object" ? std::string() : target.name;
        // ChangeValue, unlike SetValue, sends no text event. The search is therefore started once,
        // by the explicit call that follows.
        search->ChangeValue(Orvantel::to_wx(initial));
        run_search();
        if (!initial.empty() && results->GetItemCount() > 0) {
            results->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            show_details(0);
        }
        // Replaces whatever the first search logged with the instructions. As log_status inserts
        // at the top, "Object Search Ready!" ends up above the longer hint.
        log->Clear();
        log_status("Type a common name, catalogue id or catalogue name. ( Wildcards can be used. Example 'M*' shows "
                   "all Messier objects ).");
        log_status("Object Search Ready!");
        log->SetSelection(wxNOT_FOUND);
    } catch (const std::exception& e) {
        // Both handles are dropped even if just one failed to open. The window stays up, but
        // run_search, show_details, goto_object and the location handler return at their null
        // checks.
        catalogue.reset();
        locations.reset();
        Orvantel::message_box(std::string("A critical error occurred while processing the database. The exact error "
                                          "is detailed below:\n\n") +
                                  e.what(),
                              "Object List", wxOK | wxICON_ERROR, this);
    }
}

UI_Objects::~UI_Objects() = default;

void UI_Objects::log_status(const std::string& line) {
    // Newest line first: each entry goes in at index 0 and is selected, so the latest message is
    // visible without scrolling.
    log->Insert(Orvantel::to_wx(line), 0);
    log->SetSelection(0);
}

void UI_Objects::update_time_zone_text() {
    // The shown offset is the sum of both values: 1 hour of zone and 1 hour of daylight saving
    // give "UTC Offset: 2.0h DST: In Effect". Comparing with 0.01 rather than 0 keeps a tiny
    // rounding remainder from counting as daylight saving.
    const double dst = settings.dst_hours;
    char offset[32];
    std::snprintf(offset, sizeof offset, "%.1f", settings.utc_offset_hours + dst);
    time_zone_field->ChangeValue(Orvantel::to_wx(Orvantel_ADV::Maths_Orv().time_zone_name() + " - ( UTC Offset: " +
                                                    offset + "h " + (dst > 0.01 ? "DST: In Effect" : "DST: INACTIVE") +
                                                    " )"));
}

// Rebuilds the location list from the database and shows the coordinates in use. It runs at start
// and again after the Setup dialog, which may have changed the stored names. Database errors are
// left to the caller, so both calls sit inside a try block.
void UI_Objects::fill_locations() {
    if (!locations) return;
    std::vector<std::string> names;
    locations->list_location_names(names);
    location_choice->Clear();
    for (const auto& n : names) location_choice->Append(Orvantel::to_wx(n));
    if (names.empty())
        Orvantel::message_box("You have not set your geographical location.\n\nResults from the Object List will be "
                              "based on the Royal Observatory Greenwich and so will not be accurate for your location.",
                              "Orvantel - Object List", wxOK | wxICON_WARNING, this);
    Orvantel_ADV::Maths_Orv maths;
    latitude_field->ChangeValue(maths.format_sexagesimal(in_use.latitude, 2, false));
    longitude_field->ChangeValue(maths.format_sexagesimal(in_use.longitude, 3, false));
    // Selecting from code sends no choice event, so this does not start a search. A name that is
    // not in the list leaves nothing selected, since the list was cleared above.
    location_choice->SetStringSelection(Orvantel::to_wx(site.profile_name));
}

// Runs the typed text against the catalogue for the location in use and shows the outcome. The
// searching flag turns away a call that arrives while another is still at work. The result says
// separately whether to empty the search box and whether to replace the list, so a search can add
// log lines and leave the old rows standing.
void UI_Objects::run_search() {
    if (!catalogue || searching) return;
    searching = true;
    const auto result = Orvantel_ADV::run_object_search(*catalogue, search->GetValue().utf8_string(), show_all, in_use);
    if (result.clear_field) search->ChangeValue("");
    if (result.list_replaced) {
        // ClearAll removes the columns along with the rows, which is why the headings are inserted
        // again for each new list.
        results->ClearAll();
        const char* headings[] = {"Catalogue", "ID", "Object Type", "RA", "DEC", "Visible"};
        const int widths[] = {90, 100, 200, 110, 110, 50};
        for (int c = 0; c < 6; ++c) results->InsertColumn(c, headings[c], wxLIST_FORMAT_LEFT, widths[c]);
        for (size_t r = 0; r < result.rows.size(); ++r) {
            const auto& row = result.rows[r];
            const long item = results->InsertItem(static_cast<long>(r), Orvantel::to_wx(row.catalogue));
            // Five cells go to columns 1 to 5, as InsertItem has already filled column 0.
            // show_details reads the catalogue from column 0 and the identifier from column 1 to
            // look the object up, so these two positions must not change without changing it too.
            const std::string* cells[] = {&row.identifier, &row.type, &row.ra_text, &row.dec_text, &row.visible};
            for (int c = 0; c < 5; ++c) results->SetItem(item, c + 1, Orvantel::to_wx(*cells[c]));
        }
        log->Clear();
    }
    // Walked backwards because log_status puts each line on top: entries A, B, C are inserted as
    // C, B, A and read A, B, C from the top.
    for (auto it = result.log.rbegin(); it != result.log.rend(); ++it) log_status(*it);
    // Done even when the old rows stay, so after any completed search a row has to be selected
    // again before the action button works.
    action->Enable(false);
    details->Clear();
    searching = false;
}

// Loads the object of one row and makes it the one goto_object will use. It is called from the
// selection event and also with rows chosen by the program, so the index is checked against the
// current list; the database key is read back from the row's own text.
void UI_Objects::show_details(long row) {
    if (!catalogue || row < 0 || row >= results->GetItemCount()) return;
    const std::string cat = results->GetItemText(row, 0).utf8_string();
    const std::string id = results->GetItemText(row, 1).utf8_string();
    details->Clear();
    try {
        bool invalid = false;
        const auto d = Orvantel_ADV::object_details(*catalogue, cat, id, in_use, settings.utc_offset_hours,
                                                    settings.dst_hours, invalid);
        if (invalid) {
            log_status("Object has invalid RA and/or DEC value");
            Orvantel::message_box("This object has an invalid RA and/or DEC value.", "Object List",
                                  wxOK | wxICON_INFORMATION, this);
            return;
        }
        for (const auto& l : d->lines) details->Append(Orvantel::to_wx(l));
        // The taken object comes from the details record, not from the row's text, and goto_object
        // looks the position up under these two names. The button is enabled only once both are in
        // place.
        taken_name = d->identifier;
        taken_catalogue = d->catalogue;
        action->Enable(true);
        // Lets the Setup handler return to this row after it has repeated the search.
        remembered_row = row;
        log_status(d->log);
    } catch (const std::exception& e) {
        log_status(std::string("Database error: ") + e.what());
    }
}

// Finds the position of the taken object, slews if there is a mount, then fills target and closes
// with 0. Every refusal or failure returns before target is touched, so the caller sees either a
// complete new object or the old one. With no mount the slew is skipped and the position is just
// handed back.
void UI_Objects::goto_object() {
    if (!catalogue || taken_name.empty()) return;
    // The user may be browsing with a location other than the caller's site; both names are
    // compared by goto_location_refusal, and a text in return means no slew and no hand-over.
    if (const auto refusal = Orvantel_ADV::goto_location_refusal(in_use.name, site.profile_name)) {
        Orvantel::message_box(*refusal, "Object List", wxOK | wxICON_INFORMATION, this);
        return;
    }
    double ra = 0, dec = 0;
    try {
        // Solar System bodies move against the stars, so their position is computed by Maths_Orv;
        // anything else is read from the catalogue.
        if (taken_catalogue == "Solar System") {
            Orvantel_ADV::Maths_Orv().body_position(taken_name, ra, dec);
        } else {
            catalogue->get_object_position(taken_catalogue, taken_name, ra, dec);
        }
        if (mount) {
            try {
                mount->slew_to(ra, dec, taken_name, false);
            } catch (const Orvantel_Device::Sun_Exception& sun) {
                const int answer = Orvantel::message_box(sun.what(), "SUN WARNING", wxYES_NO | wxICON_QUESTION, this);
                log_status("WARNING: Sun is above the horizon");
                if (answer != wxYES) return;
                // The last argument goes from false to true only after the user has answered yes.
                // An exception from this second call is not caught by the neighbouring handler, as
                // it is thrown inside one, but by the outer catch, which also returns without
                // filling target.
                mount->slew_to(ra, dec, taken_name, true);
            } catch (const std::exception& e) {
                Orvantel::message_box(e.what(), "Unable to goto object", wxOK, this);
                log_status("WARNING: Cannot slew to object");
                return;
            }
        }
    } catch (const std::exception& e) {
        Orvantel::message_box(e.what(), "Error", wxOK | wxICON_ERROR, this);
        log_status("WARNING: Cannot slew to object");
        return;
    }
    target.ra = ra;
    target.dec = dec;
    target.name = taken_name;
    finish(0);
}

void UI_Objects::on_text(wxCommandEvent&) { run_search(); }

void UI_Objects::on_choice(wxCommandEvent& event) {
    switch (event.GetId()) {
        case id_locations: {
            // Clearing or refilling the list can leave nothing selected, and then there is no name
            // to look up.
            if (!locations || location_choice->GetSelection() == wxNOT_FOUND) return;
            const std::string chosen = location_choice->GetStringSelection().utf8_string();
            double latitude = 0, longitude = 0;
            int elevation = 0, units = 0, found = 0;
            try {
                locations->get_location(chosen, latitude, longitude, elevation, units, found);
            } catch (const std::exception& e) {
                log_status(std::string("Database error: ") + e.what());
                return;
            }
            if (!found) return;
            // Only the dialog's own working location changes here; the caller's site stays as it
            // was. That difference is what goto_object checks before a slew.
            in_use = {chosen, latitude, longitude};
            Orvantel_ADV::Maths_Orv maths;
            latitude_field->ChangeValue(maths.format_sexagesimal(latitude, 2, false));
            longitude_field->ChangeValue(maths.format_sexagesimal(longitude, 3, false));
            // Results and details depend on the location, so the list is built again for the new
            // one.
            run_search();
            return;
        }
        // Index 0 is "All Objects", the first entry appended in the constructor; reordering the
        // entries would turn the filter round.
        case id_filter: show_all = filter->GetSelection() == 0; run_search(); return;
        case id_stars:
            if (!catalogue) return;
            // The switch is set in two places: on the open catalogue for the search that follows,
            // and in the caller's settings so that the choice outlives this dialog.
            catalogue->set_star_catalogues(stars->GetValue());
            settings.star_catalogues = stars->GetValue();
            run_search();
            return;
        default: event.Skip();
    }
}

void UI_Objects::on_button(wxCommandEvent& event) {
    switch (event.GetId()) {
        case id_action: goto_object(); return;
        case id_custom: {
            if (!catalogue) return;
            // The dialog borrows the catalogue handle. ShowModal blocks until it closes, so the
            // handle owned here outlasts it; there is no delete because the dialog destroys
            // itself.
            auto* custom = new UI_ObjectCustom(catalogue.get());
            custom->ShowModal();
            return;
        }
        case id_cancel: finish(1); return;
        case id_daylight_saving:
            // Calling an empty std::function would throw, hence the test. The text is rebuilt
            // afterwards because the dialog behind it can change both offsets.
            if (settings.setup_date_and_time) settings.setup_date_and_time();
            update_time_zone_text();
            return;
        case id_setup: {
            // The dialog receives the caller's site by reference and may rewrite it, which is why
            // in_use is read from it again once ShowModal returns.
            auto* location = new UI_GeographicalLocation(site, mount);
            location->ShowModal();
            in_use = {site.profile_name, site.latitude, site.longitude};
            try {
                fill_locations();
                if (!search->GetValue().empty()) {
                    run_search();
                    // The new list may be shorter than the old one: with row 7 remembered and 5
                    // rows found, nothing is selected. Otherwise show_details is needed, as the
                    // search has just emptied the details and disabled the button.
                    if (remembered_row < results->GetItemCount()) {
                        results->SetItemState(remembered_row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
                        results->EnsureVisible(remembered_row);
                        show_details(remembered_row);
                    }
                }
            } catch (const std::exception&) {
                // The list keeps what it had; the user can search again.
            }
            return;
        }
        default: event.Skip();
    }
}

void UI_Objects::on_selected(wxListEvent& event) { show_details(event.GetIndex()); }

void UI_Objects::finish(int code) {
    // Shown modally, the list is destroyed by whoever showed it once ShowModal has returned:
    // destroyed here, an idle pass still inside the closing modal loop could free the window
    // under ShowModal's own clean-up.
    if (IsModal()) {
        EndModal(code);
        return;
    }
    Destroy();
}

// Closing by the window frame gives the same result as Cancel, 1, and leaves target unchanged.
void UI_Objects::on_close(wxCloseEvent&) { finish(1); }
