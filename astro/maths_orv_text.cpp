// The calculator's text forms: sexagesimal angles and times, written and read.
#include "astro/maths_orv.h"
#include "app/wx_text.h"
#include "astro/maths_orv_internal.h"

#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

#include <boost/lexical_cast.hpp>

namespace Orvantel_ADV {
using namespace maths_orv_detail;

namespace {

// An angle split into whole units, minutes and seconds, the seconds rounded to hundredths
// as they are printed, with 60.00 seconds carried into the minutes and 60 minutes into the
// whole part. The sign is kept apart so that "-0 30" stays negative.
struct Sexagesimal_Parts {
    bool negative = false;
    long long whole = 0;
    int minutes = 0;
    double seconds = 0;
};

Sexagesimal_Parts carry(bool negative, long long whole, long long minutes, double seconds) {
    seconds = std::round(seconds * 100.0) / 100.0;
    if (seconds >= 60.0) {
        seconds -= 60.0;
        ++minutes;
    }
    if (minutes >= 60) {
        minutes -= 60;
        ++whole;
    }
    if (seconds < 0.005) seconds = 0.0;  // no "-0.00" from a rounding residue
    return {negative, whole, static_cast<int>(minutes), seconds};
}

Sexagesimal_Parts split_sexagesimal(double value) {
    const bool negative = value < 0;
    const double a = std::fabs(value);
    const double whole = std::floor(a);
    const double m = (a - whole) * 60.0;
    const double minutes = std::floor(m);
    return carry(negative, static_cast<long long>(whole), static_cast<long long>(minutes), (m - minutes) * 60.0);
}

// Hours from degrees the way the mount dialogs count them: 15 degrees to the hour,
// a quarter degree to the minute.
Sexagesimal_Parts split_hours_from_degrees(double degrees) {
    const bool negative = degrees < 0;
    const double a = std::fabs(degrees);
    const double hours = std::trunc(a / 15.0);
    const double r = a - hours * 15.0;
    const double minutes = std::trunc(4.0 * r);
    return carry(negative, static_cast<long long>(hours), static_cast<long long>(minutes),
                 (r - minutes * 0.25) * 240.0);
}

// Right ascension is an angle on a 24-hour circle: 23h 59m 59.999s rounds to 0h, not 24h.
Sexagesimal_Parts on_hour_circle(Sexagesimal_Parts p) {
    if (!p.negative) p.whole %= 24;
    return p;
}

std::string padded_text(const Sexagesimal_Parts& p, const char* whole_mark, const char* minute_mark,
                        const char* second_mark) {
    return (p.negative ? std::string("-") : std::string()) + printf_text("%02lld", p.whole) + whole_mark +
           printf_text("%02d", p.minutes) + minute_mark + printf_text("%05.2f", p.seconds) + second_mark;
}

bool text_is_negative(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i < text.size() && text[i] == '-';
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Text forms

std::string Maths_Orv::format_two_digits(int value) { return printf_text("%02d", value); }

std::string Maths_Orv::format_seconds(double value) { return printf_text("%05.2f", value); }

wxString Maths_Orv::format_sexagesimal(double degrees, int unit_flag, bool unit_marks) {
    if (!std::isfinite(degrees)) return "---";
    const Sexagesimal_Parts p =
        unit_flag != 0 ? split_sexagesimal(degrees) : on_hour_circle(split_sexagesimal(degrees / 15.0));
    const std::string lead = (p.negative ? "-" : "") + printf_text("%lld", p.whole);
    const std::string minutes = printf_text("%02d", p.minutes);
    const std::string seconds = printf_text("%05.2f", p.seconds);
    std::string text;
    if (unit_marks)
        text = lead + (unit_flag != 0 ? "° " : "h ") + minutes + "m " + seconds + "s";
    else
        text = lead + ":" + minutes + ":" + seconds;
    return Orvantel::to_wx(text);
}

wxString Maths_Orv::format_sexagesimal_padded(double degrees, int unit_flag, bool unit_marks) {
    if (!std::isfinite(degrees)) return "---";
    const Sexagesimal_Parts p =
        unit_flag != 0 ? split_sexagesimal(degrees) : on_hour_circle(split_sexagesimal(degrees / 15.0));
    if (!unit_marks) return padded_text(p, " ", " ", "");
    return Orvantel::to_wx(padded_text(p, unit_flag != 0 ? "° " : "h ", "' ", "''"));
}

wxString Maths_Orv::format_sexagesimal_by_unit(double degrees, int unit_selector, bool unit_marks) {
    if (unit_selector == 1) return format_sexagesimal_padded(degrees, 1, unit_marks);
    if (unit_selector != 0) return "Error";
    if (!std::isfinite(degrees)) return "---";
    const Sexagesimal_Parts p = on_hour_circle(split_hours_from_degrees(degrees));
    return unit_marks ? padded_text(p, "h ", "' ", "''") : padded_text(p, " ", " ", "");
}

double Maths_Orv::parse_sexagesimal(const std::string& whole, const std::string& minutes,
                                    const std::string& seconds, int degrees_flag) {
    try {
        const double a = boost::lexical_cast<double>(whole);
        const double b = boost::lexical_cast<double>(minutes);
        const double c = boost::lexical_cast<double>(seconds);
        // The conversion reads "nan" and "inf" as numbers; as a position they are no value.
        if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return -9999.9;
        double value = std::fabs(a) + (std::fabs(b) + std::fabs(c) / 60.0) / 60.0;
        if (degrees_flag == 0) value *= 15.0;
        if (!std::isfinite(value)) return -9999.9;
        if (whole.find('-') != std::string::npos) value = -value;
        return value;
    } catch (const boost::bad_lexical_cast&) {
        return -9999.9;
    }
}

double Maths_Orv::sexagesimal_to_degrees(const std::string& whole, const std::string& minutes,
                                         const std::string& seconds, int degrees_flag) {
    const double a = boost::lexical_cast<double>(whole);
    double b = boost::lexical_cast<double>(minutes);
    double c = boost::lexical_cast<double>(seconds);
    // lexical_cast reads "nan" and "inf" as numbers; a coordinate made of them is as unreadable
    // as any other bad text.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) throw boost::bad_lexical_cast();
    // "-0" is negative too: "-0 30 00" is half a degree south, not north.
    if (std::signbit(a)) {
        b = -b;
        c = -c;
    }
    double value = a + (b + c / 60.0) / 60.0;
    if (degrees_flag == 0) value *= 15.0;
    return value;
}

double Maths_Orv::parse_sexagesimal_integers(const std::string& whole, const std::string& minutes,
                                             const std::string& seconds, int unit_selector) {
    const int a = std::stoi(whole);
    const int b = std::stoi(minutes);
    const double c = std::stod(seconds);
    if (!std::isfinite(c)) throw std::invalid_argument("seconds are not a number");
    if (unit_selector == 1) {
        const double value = std::abs(a) + (b + c / 60.0) / 60.0;
        return text_is_negative(whole) ? -value : value;
    }
    if (unit_selector == 0) return a * 15.0 + b * 0.25 + c / 240.0;
    return 0;
}

}  // namespace Orvantel_ADV
