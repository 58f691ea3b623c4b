/*
 * Turns a site's numbers into the text fields a user edits and back, checks typed fields before
 * they are stored or sent to the mount, and keeps a list of named profiles in step with a database
 * and the caller's site record. In the list, the selection is an index into the names: loading,
 * choosing or adding sets it, and renaming, deleting and storing act on it. Refused input comes
 * back as a notice to show. Database errors do too when a profile is renamed, deleted or stored,
 * and in those cases the database is written before the memory copy.
 */
#include "astro/location_logic.h"
#include "app/wx_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app/log.h"
#include "astro/maths_orv.h"
#include "astro/orv_database.h"

namespace Orvantel_ADV {

namespace {

constexpr const char* site_title = "Geographic Coordinates";
// Feet are divided by this and metres multiplied by it, so both directions must keep using the
// same factor.
constexpr double feet_per_metre = 3.28;

// The result has at least one part: empty text gives one empty string, and a trailing colon adds
// an empty last part.
std::vector<std::string> split_colons(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const auto colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        // After a trailing colon, start equals the text's length. find() then reports no match and
        // substr() returns an empty string instead of throwing.
        start = colon + 1;
    }
    return parts;
}

// %g keeps six significant digits and drops trailing zeros, so 46.0 becomes "46" and 45.5 stays
// "45.5".
std::string format_g(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The sign is looked up in the text because "-0" read as an integer would lose it.
bool negative_text(const std::string& degrees) { return !degrees.empty() && degrees.front() == '-'; }

}  // namespace

Shown_Site show_coordinates(double latitude, double longitude, double elevation, int units) {
    Maths_Orv maths;
    const auto lat = split_colons(Orvantel::from_wx(maths.format_sexagesimal(latitude, 2, false)));
    const auto lon = split_colons(Orvantel::from_wx(maths.format_sexagesimal(longitude, 3, false)));
    // The three-way indexing below relies on this check. Parts after the third would be ignored.
    if (lat.size() < 3 || lon.size() < 3) throw std::runtime_error("The coordinates have no sexagesimal form");
    Shown_Site shown;
    // The elevation is shown in the unit it came in, with no conversion here.
    shown.fields = {lat[0], lat[1], lat[2], lon[0], lon[1], lon[2], format_g(elevation), units};
    // -0.5 formats as "-0:30:00.00": the sign is in the text even when the degrees are 0.
    shown.south = latitude < 0;
    // Both tests are strict, so a coordinate of exactly 0 shows as north or east.
    shown.west = longitude < 0;
    return shown;
}

// The sign is read from the first character only: "-12" selects the negative hemisphere and "12"
// the positive one. Empty text leaves the choice unset, so clearing the field need not move the
// hemisphere.
Degrees_Edit on_degrees_typed(const std::string& text) {
    Degrees_Edit edit{text, std::nullopt};
    if (text.empty()) return edit;
    edit.negative = text.front() == '-';
    // A minus at the end of longer text is dropped, so "12-" becomes "12". A lone "-" stays, since
    // it begins a negative number.
    if (text.size() >= 2 && text.back() == '-') edit.text.pop_back();
    return edit;
}

// Changes the text only when its sign disagrees with the choice, so repeating a choice has no
// effect. "-12" with the positive side becomes "12", and empty text with the negative side becomes
// "-".
std::string on_hemisphere_chosen(const std::string& degrees, bool negative_selected) {
    if (negative_text(degrees) && !negative_selected) return degrees.substr(1);
    if (!negative_text(degrees) && negative_selected) return "-" + degrees;
    return degrees;
}

std::variant<Location_Notice, Site_Values> site_to_store(const Site_Fields& f) {
    // Empty fields are refused before any parsing, so a blank gets its own message and not the
    // range notice.
    for (const auto* text : {&f.latitude_degrees, &f.latitude_minutes, &f.latitude_seconds, &f.longitude_degrees,
                             &f.longitude_minutes, &f.longitude_seconds, &f.elevation})
        if (text->empty()) return Location_Notice{site_title, "All fields must be populated.", false};
    Maths_Orv maths;
    Site_Values site;
    // A part that is not a number reads as -9999.9 and so lands in the range notice.
    site.latitude = maths.parse_sexagesimal(f.latitude_degrees, f.latitude_minutes, f.latitude_seconds, 2);
    site.longitude = maths.parse_sexagesimal(f.longitude_degrees, f.longitude_minutes, f.longitude_seconds, 3);
    // The limits themselves are accepted: 90 and -90 pass, and so do 180 and -180 for longitude
    // below.
    if (site.latitude > 90 || site.latitude < -90)
        return Location_Notice{site_title, "Latitude is out of range. Check your latitude coordinate and try again.", false};
    if (site.longitude > 180 || site.longitude < -180)
        return Location_Notice{site_title, "Longitude is out of range. Check your longitude coordinate and try again.",
                               false};
    // atoi keeps the leading whole number, so "46.7" is stored as 46 and text without a leading
    // number as 0. The value stays in the chosen unit, unlike in site_for_mount().
    site.elevation = std::atoi(f.elevation.c_str());
    site.units = f.units;
    return site;
}

// Applies the same limits as site_to_store(), but answers a bad latitude or longitude with one
// shared notice.
std::variant<Location_Notice, Site_Values> site_for_mount(const Site_Fields& f) {
    Maths_Orv maths;
    Site_Values site;
    site.latitude = maths.parse_sexagesimal(f.latitude_degrees, f.latitude_minutes, f.latitude_seconds, 2);
    site.longitude = maths.parse_sexagesimal(f.longitude_degrees, f.longitude_minutes, f.longitude_seconds, 3);
    if (site.latitude > 90 || site.latitude < -90 || site.longitude > 180 || site.longitude < -180)
        return Location_Notice{site_title,
                               "Invalid entry. Your Latitide and/or Longitude value is out of range.\n\nCheck your "
                               "latitude and longitude values and try again.",
                               false};
    // When feet are chosen, the cast below drops the fraction: 150 ft is 45.73 m and is sent as
    // 45.
    const int typed = std::atoi(f.elevation.c_str());
    // The mount takes metres.
    site.elevation = f.units == 1 ? static_cast<int>(typed / feet_per_metre) : typed;
    // The elevation is in metres by now whatever the user chose, so the unit must say so too.
    site.units = 0;
    return site;
}

// Works in metres until the last step, then converts once and rounds to the nearest whole unit. A
// mount reading of 30 m shows as 98 in feet (98.4 rounded). A record of 150 ft used as the
// fallback goes to 45.73 m unrounded and comes back as 150.
int mount_elevation_shown(double mount_metres, const Observer_Site& record, int selected_units) {
    double metres = mount_metres;
    if (mount_metres < -999)
        metres = record.units == 1 ? record.elevation / feet_per_metre : record.elevation;
    return static_cast<int>(std::lround(selected_units == 1 ? metres * feet_per_metre : metres));
}

// ---------------------------------------------------------------------------------------

Location_Book::Location_Book(Orv_Database* location_store, Observer_Site& site) : store(location_store), record(site) {}

// Can be called again, since the list and the selection are rebuilt from nothing. If the record's
// name is not in the list, nothing is selected, and close() would then put in the default site.
std::optional<Shown_Site> Location_Book::init() {
    entries.clear();
    selection.reset();
    // Without a store the list stays empty here, so no profile can match.
    if (store) store->list_location_names(entries);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == record.profile_name) {
            selection = i;
            break;
        }
    if (!selection) return std::nullopt;
    // The numbers come from the caller's record, not from the store.
    return show_coordinates(record.latitude, record.longitude, record.elevation, record.units);
}

// Moves the selection and reads the stored site, but leaves the caller's record alone. The record
// changes only when set_location() succeeds.
Shown_Site Location_Book::choose(size_t index) {
    if (index >= entries.size()) throw std::out_of_range("No such location profile");
    selection = index;
    // These zeros are what is shown when there is no store to read from.
    double latitude = 0, longitude = 0;
    int elevation = 0, units = 0, found = 0;
    if (store) store->get_location(entries[index], latitude, longitude, elevation, units, found);
    return show_coordinates(latitude, longitude, elevation, units);
}

// Adding and renaming share this entry point, and the mode decides which one runs. A refused name
// leaves the mode as it is, so the user can correct it and apply again.
std::optional<Location_Notice> Location_Book::apply_name(const std::string& name) {
    if (edit_mode == Mode::adding) {
        for (const auto& e : entries)
            if (e == name)
                return Location_Notice{site_title, "The name entered already exists, please select a different name.", false};
        if (name.empty())
            return Location_Notice{"Geographical Location", "You must specify a name for this geographical location profile.",
                                   false};
        // A new name exists only in this list until set_location() saves it with coordinates.
        // Selecting it here makes that call save under the new name.
        entries.push_back(name);
        selection = entries.size() - 1;
        edit_mode = Mode::normal;
        return std::nullopt;
    }
    if (edit_mode != Mode::renaming) return std::nullopt;
    if (name.empty())
        return Location_Notice{"Geographical Location", "You must specify a name for this geographical location profile.",
                               false};
    // With nothing selected there is no profile to rename, so the mode simply ends.
    if (!selection) {
        edit_mode = Mode::normal;
        return std::nullopt;
    }
    const std::string old_name = entries[*selection];
    // The list, the record and the mode change only after this block, so an exception leaves all
    // three as they were.
    try {
        if (store) {
            store->rename_location(old_name, name);
            // The active entry follows the profile in use; another profile's rename leaves it.
            std::string active;
            store->get_active_location_name(active);
            if (active == old_name) store->set_active_location(name);
        }
    } catch (const std::exception& e) {
        log_line(std::string("[UI_LOCATION] Unable to rename location profile") + e.what(), Log_Level::info);
        return Location_Notice{site_title,
                               std::string("Unable to rename the location profile. The exact error is detailed "
                                           "below:\n\n") +
                                   e.what(),
                               false};
    }
    // init() finds the profile in use by this name, so the record has to follow the rename.
    if (record.profile_name == old_name) record.profile_name = name;
    entries[*selection] = name;
    edit_mode = Mode::normal;
    return std::nullopt;
}

// An empty confirm function counts as agreement. No selection, a declined question and a
// successful delete all return none, so the caller cannot tell them apart by the result.
std::optional<Location_Notice> Location_Book::delete_selected(const std::function<bool(const std::string&)>& confirm) {
    if (!selection) return std::nullopt;
    const std::string name = entries[*selection];
    if (confirm && !confirm(name)) return std::nullopt;
    try {
        if (store) {
            store->delete_location(name);
            std::string active;
            store->get_active_location_name(active);
            if (active == name) store->set_active_location("");
        }
    } catch (const std::exception& e) {
        log_line(std::string("[UI_LOCATION] Unable to delete location profile") + e.what(), Log_Level::info);
        return Location_Notice{site_title,
                               std::string("Unable to delete the location profile. The exact error is detailed "
                                           "below:\n\n") +
                                   e.what(),
                               false};
    }
    // Erasing shifts the later entries down by one, so the old index would point at another
    // profile or past the end. The selection is therefore cleared.
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*selection));
    selection.reset();
    return std::nullopt;
}

// The fields are checked before the selection, so bad input is reported first even when no profile
// is selected.
std::optional<Location_Notice> Location_Book::set_location(const Site_Fields& fields) {
    const auto checked = site_to_store(fields);
    if (const auto* notice = std::get_if<Location_Notice>(&checked)) return *notice;
    if (!selection) return Location_Notice{site_title, "Select or add a location profile first.", false};
    const auto& site = std::get<Site_Values>(checked);
    const std::string name = entries[*selection];
    try {
        // A null store becomes an exception here so that it takes the same path as a failed save:
        // one log line and one notice.
        if (!store) throw std::runtime_error("The location database is not open");
        store->save_location(name, site.latitude, site.longitude, site.elevation, site.units);
        store->set_active_location(name);
    } catch (const std::exception& e) {
        log_line(std::string("[UI_LOCATION] Unable to set the location: ") + e.what(), Log_Level::info);
        return Location_Notice{site_title,
                               std::string("Unable to update the geographical coordinates. The exact error is "
                                           "detailed below:\n\n") +
                                   e.what(),
                               false};
    }
    // Reached only after both store calls returned, so a failed save leaves the caller's site
    // unchanged.
    record.latitude = site.latitude;
    record.longitude = site.longitude;
    record.elevation = site.elevation;
    record.units = site.units;
    record.profile_name = name;
    record.set = true;
    return std::nullopt;
}

// A selection alone is enough to leave the record as it is, whether or not set_location() was
// called.
std::optional<Location_Notice> Location_Book::close() {
    if (selection) return std::nullopt;
    record.latitude = 51.476852;
    record.longitude = -0.0005;
    record.elevation = 46;
    record.profile_name = "Royal Observatory Greenwich";
    record.set = true;
    // The record already holds the default site, so a store failure is only logged and the same
    // warning is returned either way.
    try {
        if (store) {
            store->save_location(record.profile_name, record.latitude, record.longitude, record.elevation, 0);
            store->set_active_location(record.profile_name);
        }
    } catch (const std::exception& e) {
        log_line(std::string("[UI_LOCATION] Unable to set the geographical location: ") + e.what(), Log_Level::info);
    }
    return Location_Notice{site_title,
                           "WARNING: The geographical coordinates are not set.\n\nObject location, rise, transit and "
                           "set values may not be accurate for your location.\n\nDefault value is: Royal Observatory "
                           "Greenwich.",
                           false};
}

}  // namespace Orvantel_ADV
