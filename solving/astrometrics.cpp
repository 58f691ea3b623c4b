/*
 * Turns solver texts, figures and settings into forms that can be shown, logged and checked, and
 * gives the solvers one way to report. Text goes through masked before it is logged, thrown or
 * queued by post_event, and a report reaches the owner as a queued copy of an event. The centre
 * and scale checks return an empty string for a usable answer and a sentence for the user
 * otherwise, so a caller only has to test for emptiness.
 */
#include "astrometrics.h"

#include "app/log.h"
#include "app/wx_text.h"

#include <wx/event.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace Orvantel_Astrometry {

std::string upload_option_text(int setting)
{
    switch (setting) {
    case upload_yes: return "y";
    case upload_no: return "n";
    default: return "d";
    }
}

std::string ascii_only(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (static_cast<unsigned char>(c) < 128)
            out += c;
    return out;
}

wxString wx_text(const std::string& text)
{
    wxString utf8 = Orvantel::to_wx(text);
    if (utf8.empty() && !text.empty())
        return wxString(text.data(), wxConvISO8859_1, text.size());
    return utf8;
}

std::string centre_problem(double ra, double dec)
{
    if (std::isfinite(ra) && std::isfinite(dec) && ra >= 0.0 && ra <= 360.0 && dec >= -90.0 && dec <= 90.0)
        return {};
    char text[160];
    std::snprintf(text, sizeof text, "The solver's centre (RA %.6g, DEC %.6g degrees) is not a position on the sky", ra,
                  dec);
    return text;
}

std::string scale_problem(double solved, double expected)
{
    if (!(expected > 0) || !std::isfinite(expected) || solved == 0)
        return {};
    // With 1.5 expected, a solved 3.0 gives 2 and fits, while 15 gives 10, above the limit of 8,
    // and is refused. Both limits are inclusive, and a NaN or infinite ratio is refused as well.
    const double ratio = solved / expected;
    if (std::isfinite(ratio) && ratio >= smallest_scale_ratio && ratio <= largest_scale_ratio)
        return {};
    char text[240];
    std::snprintf(text, sizeof text,
                  "The solved image scale of %.3g arcsec per pixel does not fit the focal length and pixel size set "
                  "(about %.3g arcsec per pixel)",
                  solved, expected);
    return text;
}

namespace {

constexpr std::string_view note_start = "\n[... ";
constexpr std::string_view note_end = " more bytes not shown]";

// The number of a cut text's closing note, and where the note starts; 0 and the text's size
// when it has none.
size_t left_out_before(const std::string& text, size_t& note_at)
{
    note_at = text.size();
    if (!text.ends_with(note_end))
        return 0;
    const size_t digits_end = text.size() - note_end.size();
    size_t digits = digits_end;
    while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9')
        --digits;
    // A note counts only with digits between its two fixed parts. The limit of 15 digits keeps the
    // number within the range of stoull, which would otherwise throw on a long run of digits.
    if (digits == digits_end || digits_end - digits > 15 || digits < note_start.size() ||
        text.compare(digits - note_start.size(), note_start.size(), note_start) != 0)
        return 0;
    note_at = digits - note_start.size();
    return std::stoull(text.substr(digits, digits_end - digits));
}

} // namespace

std::string cut_text(const std::string& text, size_t max_chars, size_t max_lines)
{
    // A text cut before keeps counting what was left out of the original.
    size_t body_size = 0;
    const size_t earlier = left_out_before(text, body_size);
    size_t end = 0, lines = 1;
    while (end < body_size && end < max_chars) {
        // The cut falls on the newline that would begin one line too many: with max_lines 2 the
        // loop stops at the second newline and leaves it out.
        if (text[end] == '\n' && ++lines > max_lines)
            break;
        ++end;
    }
    if (end >= body_size)
        return text;
    // Not inside a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    // A body of 1000 bytes cut at 400 is marked with 600. Cut again to 100, that note is
    // recognised, body_size is 400 and the new number is 400 - 100 + 600 = 900.
    return text.substr(0, end) + std::string(note_start) + std::to_string(body_size - end + earlier) +
           std::string(note_end);
}

Astrometrics::Astrometrics()
{
    log_line("[ASTROMETRICS] Allocated", Log_Level::info);
}

Astrometrics::~Astrometrics()
{
    log_line("[ASTROMETRICS] Deallocated", Log_Level::info);
}

void Astrometrics::solver_names(std::vector<std::string>& names) const
{
    names.push_back(astap_name);
    names.push_back(web_name);
}

void Astrometrics::log(const std::string& text) const
{
    log_line(log_tag + masked(text), Log_Level::info);
}

void Astrometrics::throw_error(const std::string& message) const
{
    // log masks the message itself, so it gets the plain one; the exception text needs its own
    // masking.
    log(message);
    throw std::runtime_error(masked(message));
}

void Astrometrics::post_event(const wxString& text, int value, Orvantel::Ids::Qz_Event_Id event_id,
                              const wxString& detail)
{
    if (!owner) {
        log("Event blocked");
        return;
    }
    Orv_QZ_Event event(EVT_ORV_QZ, event_id);
    event.SetString(wx_text(masked(text.utf8_string())));
    event.text3 = wx_text(masked(ascii_only(detail.utf8_string())));
    event.int3 = value;
    event.flag = true;
    // QueueEvent takes ownership of the heap copy, which the window handles after the local event
    // is gone.
    owner->QueueEvent(event.Clone());
}

void Astrometrics::post_solution(double ra_degrees, double dec_degrees, const wxString& detail)
{
    if (!owner)
        return;
    Orv_QZ_Event event(EVT_ORV_QZ, event_solution);
    event.real1 = ra_degrees;
    event.real2 = dec_degrees;
    event.text3 = wx_text(ascii_only(detail.utf8_string()));
    owner->QueueEvent(event.Clone());
}

} // namespace Orvantel_Astrometry
