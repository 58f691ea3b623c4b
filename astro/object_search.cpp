/*
 * Turns what the user types into list rows, and one chosen row into a page of text, without a
 * window. The catalogue hands back flat lists of strings that are read by position: five per
 * object in a search, six for the details. A position is kept twice, as J2000 for display and
 * moved to the date for horizon, rise, transit and set. Failures in a search end up in its log,
 * while object_details lets them reach the caller as exceptions and keeps its invalid flag for an
 * impossible position.
 */
#include "astro/object_search.h"
#include "app/wx_text.h"

#include <cstdio>
#include <stdexcept>

#include "astro/maths_orv.h"
#include "astro/orv_database.h"

namespace Orvantel_ADV {

namespace {

// Compared with the first field of a catalogue row: a row with this text has its position computed
// by Maths_Orv, the others are read from the stored columns.
const std::string solar_system = "Solar System";

std::string count_line(size_t rows) { return "Objects found: " + std::to_string(rows); }

// A catalogue (J2000) position on the sky of the date, for its horizon, rise, transit and set.
struct Sky_Of_Date {
    double julian_day = 0;
    double ra = 0;
    double dec = 0;
};

Sky_Of_Date of_date(Maths_Orv& maths, double ra, double dec, double julian_day) {
    // The inputs are copied into sky before the conversion, so the caller's ra and dec stay J2000
    // and can still be shown.
    Sky_Of_Date sky{julian_day, ra, dec};
    maths.j2000_to_date_at(sky.julian_day, sky.ra, sky.dec);
    return sky;
}

double decimal(const std::string& text) {
    size_t used = 0;
    // std::stod throws when the text does not begin with a number, so an empty column ends a
    // search with a log line and the details with an exception.
    const double value = std::stod(text, &used);
    return value;
}

}  // namespace

Search_Result run_object_search(Orv_Database& catalogue, const std::string& typed, bool show_all,
                                const Location_In_Use& location) {
    Search_Result result;
    // NONE becomes an empty search, for which find_object returns at once: the list ends up empty
    // and the log counts 0 objects.
    const std::string text = typed == "NONE" ? std::string() : typed;
    result.clear_field = typed == "NONE";
    std::vector<std::string> groups;
    try {
        catalogue.find_object(text, groups);
    } catch (const std::exception& e) {
        result.log.insert(result.log.begin(), std::string("Database Error: ") + e.what());
        return result;
    }
    // Set once the query has succeeded; a failure further down still counts as a replaced list and
    // keeps the rows built so far.
    result.list_replaced = true;
    Maths_Orv maths;
    try {
        // Steps through whole groups of five: with 12 strings the groups start at 0 and 5, and the
        // last two are left alone because 10 + 5 exceeds 12.
        for (size_t i = 0; i + 5 <= groups.size(); i += 5) {
            double ra = 0, dec = 0;
            if (groups[i] == solar_system) {
                maths.body_position(groups[i + 1], ra, dec);
            } else {
                ra = decimal(groups[i + 3]);
                dec = decimal(groups[i + 4]);
            }
            // Both branches have to leave a J2000 position in ra and dec, since of_date converts
            // either kind alike.
            const Sky_Of_Date sky = of_date(maths, ra, dec, maths.julian_day_now());
            const bool visible =
                maths.is_above_horizon_at(sky.julian_day, sky.ra, sky.dec, location.latitude, location.longitude);
            if (visible || show_all)
                result.rows.push_back({groups[i], groups[i + 1], groups[i + 2],
                                       Orvantel::from_wx(maths.format_sexagesimal(ra, 0, false)),
                                       Orvantel::from_wx(maths.format_sexagesimal(dec, 1, false)), visible ? "YES" : "NO"});
            // Replaced on every pass, so an exception at a later object leaves the count reached
            // so far, with the error inserted above it.
            result.log = {count_line(result.rows.size())};
        }
    } catch (const std::exception& e) {
        result.log.insert(result.log.begin(), std::string("Database Error: ") + e.what());
        return result;
    }
    // The loop did not run at all in this case, so the zero count is written here.
    if (groups.size() < 5) result.log = {count_line(0)};
    return result;
}

// Degrees, with both ends of each range accepted. A NaN fails the comparisons and so counts as
// invalid.
bool object_position_valid(double ra, double dec) { return ra >= 0 && ra <= 360 && dec >= -90 && dec <= 90; }

std::optional<Object_Details> object_details(Orv_Database& catalogue, const std::string& catalogue_name,
                                             const std::string& identifier, const Location_In_Use& location,
                                             double zone_offset, double dst_hours, bool& invalid) {
    return object_details(catalogue, catalogue_name, identifier, location, zone_offset, dst_hours, invalid,
                          Maths_Orv().julian_day_now());
}

std::optional<Object_Details> object_details(Orv_Database& catalogue, const std::string& catalogue_name,
                                             const std::string& identifier, const Location_In_Use& location,
                                             double zone_offset, double dst_hours, bool& invalid,
                                             double julian_day) {
    invalid = false;
    std::vector<std::string> row;
    catalogue.get_object_details(catalogue_name, identifier, row);
    // A missing object throws, which keeps it apart from the invalid flag. If several rows match,
    // the first six strings are the ones used.
    if (row.size() < 6) throw std::runtime_error("The object " + identifier + " is not in the catalogue");
    Maths_Orv maths;
    double ra = 0, dec = 0;
    std::string magnitude;
    if (row[0] == solar_system) {
        maths.body_position_at(row[1], julian_day, ra, dec);
        char text[64];
        // %g drops trailing zeros, so -4.40 is shown as -4.4.
        std::snprintf(text, sizeof text, "%g", maths.body_magnitude(row[1]));
        magnitude = text;
    } else {
        ra = decimal(row[2]);
        dec = decimal(row[3]);
        magnitude = row[5];
    }
    if (!object_position_valid(ra, dec)) {
        invalid = true;
        return std::nullopt;
    }
    Object_Details d;
    // The catalogue's J2000 position is shown; the horizon, meridian and times are those of the
    // date. The times are those of the night the user is in on the zone's clock: taken for the
    // UT day of the local date, a zone far from UT showed the next night's set after midnight.
    const Sky_Of_Date sky = of_date(maths, ra, dec, julian_day);
    d.visible = maths.is_above_horizon_at(sky.julian_day, sky.ra, sky.dec, location.latitude, location.longitude);
    const auto times = maths.night_rise_transit_set_text_at(sky.julian_day, location.latitude, location.longitude,
                                                            sky.ra, sky.dec, zone_offset, dst_hours);
    const std::string abbreviation = maths.constellation_of(ra, dec);
    wxString full_name;
    catalogue.get_constellation_name(abbreviation, full_name);
    // A NULL magnitude arrives from the database as empty text and is treated like the -9999 mark.
    if (magnitude.empty() || magnitude == "-9999") magnitude = "No Data";

    d.lines.push_back("Catalogue         : " + row[0]);
    d.lines.push_back("Object            : " + row[1]);
    if (identifier == "Moon")
        d.lines.push_back("Phase             : " +
                          maths.moon_phase_text_at(julian_day, location.latitude, location.longitude, 6));
    d.lines.push_back("Object Type       : " + row[4]);
    d.lines.push_back("Constellation     : " + abbreviation + " ( " + Orvantel::from_wx(full_name) + " )");
    d.lines.push_back("Magnitude         : " + magnitude);
    std::vector<std::string> names;
    catalogue.get_common_names(catalogue_name, identifier, names);
    for (size_t i = 0; i < names.size(); ++i)
        d.lines.push_back("Common Name " + std::to_string(i + 1) + "     : " + names[i]);
    if (names.empty() || names[0].empty()) d.lines.push_back("Common Name       : No Data");
    d.lines.push_back("RA                : " + Orvantel::from_wx(maths.format_sexagesimal(ra, 0, false)));
    d.lines.push_back("DEC               : " + Orvantel::from_wx(maths.format_sexagesimal(dec, 1, false)));
    d.lines.push_back("Rise Time         : " + times.rise_text);
    d.lines.push_back("Transit Time      : " + times.transit_text);
    d.lines.push_back("Set Time          : " + times.set_text);
    d.lines.push_back("Altitude          : " +
                      maths.altitude_trend_text_at(sky.julian_day, sky.ra, sky.dec, location.latitude,
                                                   location.longitude, 4).utf8_string());
    d.lines.push_back("Azimuth           : " +
                      maths.altitude_trend_text_at(sky.julian_day, sky.ra, sky.dec, location.latitude,
                                                   location.longitude, 5).utf8_string());
    d.lines.push_back(std::string("Object Visibility : ") + (d.visible ? "Above Horizon" : "Below Horizon"));
    d.catalogue = row[0];
    d.identifier = row[1];
    d.log = d.visible ? "Object Selected: " + row[1] + " ( Above Horizon ) Click GOTO to slew."
                      : "Object Selected: " + row[1] + " ( Below Horizon )";
    return d;
}

std::optional<std::string> goto_location_refusal(const std::string& location_in_use, const std::string& primary_site) {
    // No value means that GOTO may go on. The names are compared exactly, letter case included.
    if (location_in_use == primary_site) return std::nullopt;
    return std::string(
        "Unable to goto this object.\n\nThe geographical location selected set at the top of this window is not the "
        "same as your primary geographical location. Either set the drop-down box to your location or click "
        "'Setup' and then change your primary geographical location.");
}

}  // namespace Orvantel_ADV
