#pragma once
// Values the FITS writer puts into the header keywords of saved files; persisted in the two
// "orvantel_fits_metadata" files beside the main settings file.
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace Orvantel {

inline constexpr const char* fits_not_set = "Not Set";

// Standard keywords by index, in the order of the file and of the record.
inline constexpr const char* fits_standard_keywords[13] = {
    "OBSERVER", "SITELAT", "SITELONG", "INSTRUME", "XPIXSZ", "YPIXSZ", "TELESCOP",
    "FOCALLEN", "APERTURE", "OBJECT", "OBJCTRA", "OBJCTDEC", "FILTER"};

struct Fits_Metadata_Settings {
    std::map<int32_t, std::string> keyword_values;    // index 0..12 -> text
    std::map<int32_t, std::string> auto_keyword_values; // filled by the program; used with auto_populate
    std::vector<std::string> custom_names;
    std::vector<std::string> custom_values;           // same length as custom_names
    std::string comment;
    double object_ra = 0.0;                            // chosen object, decimal degrees
    double object_dec = 0.0;
    int32_t keyword_count = 13;
    // The program's local time: UTC offset plus the daylight saving in use, hours, as the date
    // and time settings give it (LOCALTIM); not stored. Not a number until those settings are
    // read, when the computer's own zone stands in.
    double local_utc_offset_hours = std::numeric_limits<double>::quiet_NaN();
};

} // namespace Orvantel
