#pragma once
// What the geographical location dialog decides, without a window: the sexagesimal fields of
// a site, the sign carried by the degrees fields, the checks before a site is stored or sent
// to the mount, and the profile list with the store and the caller's site record.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "astro/observer_site.h"

namespace Orvantel_ADV {

class Orv_Database;

struct Location_Notice {
    std::string title;
    std::string text;
    bool error = false;
};

// The seven number fields and the unit choice (0 metres, 1 feet).
struct Site_Fields {
    std::string latitude_degrees, latitude_minutes, latitude_seconds;
    std::string longitude_degrees, longitude_minutes, longitude_seconds;
    std::string elevation;
    int units = 0;
};

struct Shown_Site {
    Site_Fields fields;
    bool south = false;  // "S" selected
    bool west = false;   // "W" selected
};

// Fields for a site; throws std::runtime_error when a coordinate does not split in three.
Shown_Site show_coordinates(double latitude, double longitude, double elevation, int units);

// The degrees field after typing: the text to keep and, for a non-empty text, whether the
// negative hemisphere is now selected.
struct Degrees_Edit {
    std::string text;
    std::optional<bool> negative;
};
Degrees_Edit on_degrees_typed(const std::string& text);
// The degrees text after the hemisphere choice changed.
std::string on_hemisphere_chosen(const std::string& degrees, bool negative_selected);

// A site ready to store, or the notice that refuses it.
struct Site_Values {
    double latitude = 0;
    double longitude = 0;
    int elevation = 0;
    int units = 0;
};
std::variant<Location_Notice, Site_Values> site_to_store(const Site_Fields& fields);
// Latitude, longitude and elevation in metres for the mount, or the notice that refuses it.
std::variant<Location_Notice, Site_Values> site_for_mount(const Site_Fields& fields);
// The elevation to show after reading the mount's site, in the selected unit (0 metres,
// 1 feet). A mount below -999 m has none: the record's elevation is used.
int mount_elevation_shown(double mount_metres, const Observer_Site& record, int selected_units);

// The profile choice over the location store and the caller's record.
class Location_Book {
public:
    enum class Mode { normal, adding, renaming };
    // The store may be null (it could not be opened): nothing is read or written then.
    Location_Book(Orv_Database* store, Observer_Site& record);

    const std::vector<std::string>& names() const { return entries; }
    std::optional<size_t> selected() const { return selection; }
    Mode mode() const { return edit_mode; }
    // The profile-dependent controls (delete, rename, set, the number fields).
    bool profile_controls_enabled() const { return edit_mode == Mode::normal && selection.has_value(); }

    // Fills the list and selects the record's profile; the site to show when one is selected.
    std::optional<Shown_Site> init();
    // The stored site of a chosen entry.
    Shown_Site choose(size_t index);
    void begin_add() { edit_mode = Mode::adding; }
    void begin_rename() { edit_mode = Mode::renaming; }
    void cancel_edit() { edit_mode = Mode::normal; }
    // Name-entry "Apply": none when it ended the mode, else the notice (the mode stays).
    std::optional<Location_Notice> apply_name(const std::string& name);
    // Deletes the selected profile after confirm() agreed; none when nothing went wrong.
    std::optional<Location_Notice> delete_selected(const std::function<bool(const std::string&)>& confirm);
    // "Set Location": none when the site was stored and the record written (the dialog ends).
    std::optional<Location_Notice> set_location(const Site_Fields& fields);
    // "Close": with nothing selected the default site goes into the record and the store;
    // returns the warning to show first, if any.
    std::optional<Location_Notice> close();

private:
    Orv_Database* store;
    Observer_Site& record;
    std::vector<std::string> entries;
    std::optional<size_t> selection;
    Mode edit_mode = Mode::normal;
};

}  // namespace Orvantel_ADV
