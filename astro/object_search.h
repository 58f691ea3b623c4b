#pragma once
// What the object list decides, without a window: the rows of a search, the details of a
// chosen object (refused when its position is impossible) and the location check before GOTO.
#include <optional>
#include <string>
#include <vector>

namespace Orvantel_ADV {

class Orv_Database;

struct Object_Row {
    std::string catalogue, identifier, type, ra_text, dec_text, visible;  // visible: "YES" / "NO"
};

struct Search_Result {
    bool clear_field = false;          // "NONE" empties the search field
    std::vector<Object_Row> rows;      // what the list shows after the search
    std::vector<std::string> log;      // the search log, newest first
    bool list_replaced = false;        // false when the store failed before the list was reset
};

// The location in use for the list's horizon figures.
struct Location_In_Use {
    std::string name;
    double latitude = 51.476852;
    double longitude = -0.0005;
};

Search_Result run_object_search(Orv_Database& catalogue, const std::string& text, bool show_all,
                                const Location_In_Use& location);

bool object_position_valid(double ra, double dec);

struct Object_Details {
    std::vector<std::string> lines;
    std::string catalogue, identifier;  // the object taken over
    bool visible = false;
    std::string log;                    // the "Object Selected: " line
};
// Zone offset and daylight-saving hours as the configuration holds them. Throws
// std::runtime_error when the store finds no such object; returns nothing and sets
// invalid when its position is impossible.
// The rise, transit and set are those of the local night the instant is in (the system
// clock's now unless given, as a UT Julian day).
std::optional<Object_Details> object_details(Orv_Database& catalogue, const std::string& catalogue_name,
                                             const std::string& identifier, const Location_In_Use& location,
                                             double zone_offset, double dst_hours, bool& invalid);
std::optional<Object_Details> object_details(Orv_Database& catalogue, const std::string& catalogue_name,
                                             const std::string& identifier, const Location_In_Use& location,
                                             double zone_offset, double dst_hours, bool& invalid,
                                             double julian_day);

// The notice that stops GOTO or USE when the list's location is not the primary site.
std::optional<std::string> goto_location_refusal(const std::string& location_in_use, const std::string& primary_site);

}  // namespace Orvantel_ADV
