/*
 * Takes the text a user typed for a new object, checks it and adds it to the catalogue once the
 * user agrees. add_custom_object first looks for empty fields and missing colons, then has
 * parse_custom_coordinates split, check and convert both coordinates through checked_parts.
 * Refusals inside these helpers are thrown with a complete sentence as their message, which
 * add_custom_object turns into an error notice. The fields are cleared only after the object was
 * added, so after any other outcome the user's entries are still there.
 */
#include "astro/custom_object.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "astro/maths_orv.h"
#include "astro/orv_database.h"

namespace Orvantel_ADV {

namespace {

// Empty pieces are dropped, so "5:30:" gives two parts, not three, and checked_parts refuses it.
std::vector<std::string> split_parts(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == ':') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// strtod skips leading white space, so that is refused beforehand. Trailing characters leave end
// short of the terminator, and isfinite turns away "inf", "nan" and overflow such as "1e999". An
// exponent is accepted here, unlike in is_plain_number.
bool is_number(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

// A plain decimal number as the coordinate fields take it: an optional sign, digits with at
// most one point (no exponent, no "inf" or "nan").
bool is_plain_number(const std::string& text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])))
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    // At least one digit is required: "5." and ".5" pass, while "+", "." and empty text don't.
    return digits;
}

// Three parts, each a plain number, minutes and seconds from 0 to below 60, and the whole
// within the range the object list accepts: right ascension 0 to 24 hours, declination
// -90 to +90 degrees. Every refusal names the field and says what is wrong.
std::vector<std::string> checked_parts(const std::string& text, bool declination) {
    const std::string what = declination ? "declination" : "right ascension";
    const char* notation = declination ? "DD:MM:SS" : "HH:MM:SS";
    const std::string lead = "The " + what + " \"" + text + "\" ";
    auto parts = split_parts(text);
    if (parts.size() != 3)
        throw std::runtime_error(lead + "needs three parts, " + notation + (parts.size() > 3 ? " (it has " +
                                 std::to_string(parts.size()) + ")" : std::string()) + ".");
    for (const auto& part : parts)
        if (!is_plain_number(part))
            throw std::runtime_error(lead + "is not valid: \"" + part + "\" is not a number. Enter it as " + notation +
                                     ".");
    // The conversions need no error check, as is_plain_number has already accepted each part.
    const double first = std::strtod(parts[0].c_str(), nullptr);
    // Only the degrees of a declination carry a sign.
    const bool signed_minutes = parts[1].find_first_of("+-") != std::string::npos;
    // The sign is looked for in the text because a value test would miss it: "-5" is below 60, and
    // "-0" equals zero.
    const bool signed_seconds = parts[2].find_first_of("+-") != std::string::npos;
    const double minutes = std::strtod(parts[1].c_str(), nullptr);
    const double seconds = std::strtod(parts[2].c_str(), nullptr);
    if (signed_minutes || minutes >= 60)
        throw std::runtime_error(lead + "is out of range: the minutes must be from 0 to below 60.");
    if (signed_seconds || seconds >= 60)
        throw std::runtime_error(lead + "is out of range: the seconds must be from 0 to below 60.");
    // The sign is taken off so that minutes and seconds add to the size of the angle: "-89:30:00"
    // gives 89.5. Limits are tested on this sum, so "90:00:00" passes as a declination and
    // "90:00:01" doesn't.
    const double whole = std::fabs(first) + minutes / 60 + seconds / 3600;
    // Tested on the text, since fabs has removed the sign from the sum and "-0" would look like
    // plain zero.
    if (!declination && (parts[0].front() == '-' || parts[0].front() == '+'))
        throw std::runtime_error(lead + "is not valid: a right ascension carries no sign, only the declination does.");
    if (!declination && whole > 24)
        throw std::runtime_error(lead + "is out of range: it must be from 0 to 24 hours.");
    if (declination && whole > 90)
        throw std::runtime_error(lead + "is out of range: it must be from -90 to +90 degrees.");
    return parts;
}

}  // namespace

// Throws std::runtime_error on the first coordinate that fails, right ascension before
// declination.
Custom_Coordinates parse_custom_coordinates(const std::string& right_ascension, const std::string& declination) {
    const auto ra = checked_parts(right_ascension, false);
    const auto dec = checked_parts(declination, true);
    Custom_Coordinates c;
    // The shown texts are put together from the parts as typed, so "5:30:0" appears as "5h 30m 0s"
    // without padding or rounding.
    c.shown_ra = ra[0] + "h " + ra[1] + "m " + ra[2] + "s";
    c.shown_dec = dec[0] + "\u00b0 " + dec[1] + "m " + dec[2] + "s";
    Maths_Orv maths;
    // The parts are passed on as text, which keeps the minus of a declination such as "-0:30:00";
    // the last argument is 0 for right ascension and 1 for declination.
    c.ra_degrees = maths.parse_sexagesimal(ra[0], ra[1], ra[2], 0);
    c.dec_degrees = maths.parse_sexagesimal(dec[0], dec[1], dec[2], 1);
    // Every part was checked above; a left-over no-value marker would be stored as a position.
    if (c.ra_degrees == -9999.9 || c.dec_degrees == -9999.9)
        throw std::runtime_error("The coordinates could not be converted.");
    return c;
}

// An empty result means either added or declined; the caller can tell them apart by f, which is
// cleared only when the object was added.
std::optional<Custom_Notice> add_custom_object(Orv_Database& catalogue, Custom_Object_Fields& f,
                                               const std::function<bool(const std::string&)>& confirm) {
    for (const auto* text : {&f.identifier, &f.name, &f.type, &f.magnitude, &f.right_ascension, &f.declination})
        if (text->empty()) return Custom_Notice{"Information", "You must populate all fields.", false};
    // Tested before parsing so that a value without colons gets a hint about the notation instead
    // of an error.
    if (f.right_ascension.find(':') == std::string::npos)
        return Custom_Notice{"Information", "RA must be entered by using the following notation.\n\nHH:MM:SS", false};
    if (f.declination.find(':') == std::string::npos)
        return Custom_Notice{"Information", "DEC must be entered by using the following notation.\n\nDD:MM:SS", false};
    // Exceptions from parsing, the question and the catalogue all end in the handler below as one
    // error notice.
    try {
        const Custom_Coordinates c = parse_custom_coordinates(f.right_ascension, f.declination);
        if (!is_number(f.magnitude))
            throw std::runtime_error("The magnitude \"" + f.magnitude + "\" is not a number.");
        const std::string question = "Add the following object to the database?\n\nObject: " + f.name +
                                     "\n\nRA = " + c.shown_ra + "\nDEC = " + c.shown_dec +
                                     "\n\nOnce added, you can search on this object in the usual way.";
        // A missing confirm function counts as a refusal, so nothing is stored without a yes.
        if (!confirm || !confirm(question)) return std::nullopt;
        std::string identifier = f.identifier;
        // Works on a copy, so the typed identifier keeps its case if the add fails. The cast to
        // unsigned char is needed because toupper is undefined for negative values.
        for (auto& ch : identifier) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        catalogue.add_custom_object({identifier, f.name, f.type, f.magnitude}, c.ra_degrees, c.dec_degrees);
    } catch (const std::exception& e) {
        return Custom_Notice{"Error", e.what(), true};
    }
    f = Custom_Object_Fields{};
    return std::nullopt;
}

}  // namespace Orvantel_ADV
