#include "dialogs/options/option_rules.h"

#include "app/advanced_config.h"
#include "app/common_helpers.h"
#include "app/orv_ids.h"
#include "dialogs/camera/capture_dialog_logic.h"
#include "output/fits_processor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace Orvantel {

int64_t leading_integer(const std::string& text)
{
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        value = value > (top - digit) / 10 ? top : value * 10 + digit;
    }
    return negative ? -value : value;
}

int32_t leading_int32(const std::string& text)
{
    return int32_t(std::clamp<int64_t>(leading_integer(text), std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// ---- file naming ------------------------------------------------------------------------------

std::string file_naming_problem(const std::string& folder, const std::string& name, const std::string& index)
{
    if (folder.empty())
        return "Please enter a path for your data.";
    if (name.empty())
        return "Please enter a prefix for your file name.";
    // The name becomes a folder of the capture's path too: no "/" or "..".
    if (std::string problem = prefix_problem(name); !problem.empty())
        return problem;
    if (index.empty())
        return "Please enter an index for your file name.";
    // A pasted negative value counts as a very large one.
    const int64_t value = leading_integer(index);
    if (value < 0 || value > max_file_index)
        return "File index too high, the maximum value is 99000.";
    return {};
}

std::string example_file_name(const std::string& name, const std::string& index_text, bool timestamp,
                              bool date_form, const std::tm& now)
{
    const int64_t value = leading_integer(index_text);
    const std::string index = zero_padded_index(static_cast<uint32_t>(value));
    if (!timestamp)
        return name + "__" + index + "__data";
    char stamp[40];
    if (date_form)
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d-%02d-%02d", now.tm_year + 1900, now.tm_mon + 1,
                      now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    else
        std::snprintf(stamp, sizeof stamp, "%02d-%02d-%02d", now.tm_hour, now.tm_min, now.tm_sec);
    return name + "__" + index + "__" + stamp + "__data";
}

size_t character_count(const std::string& text)
{
    return size_t(std::count_if(text.begin(), text.end(),
                                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// ---- run limits -------------------------------------------------------------------------------

std::string run_limit_problem(const Run_Limit_Fields& f)
{
    constexpr const char* no_frames = "Number of frames much be greater than zero.";
    constexpr const char* no_time = "Run duration must be greater than zero.";
    switch (f.kind) {
    case Ids::capture_frames:
        if (f.frames.empty())
            return no_frames;
        return run_numbers_problem(Ids::capture_frames, leading_integer(f.frames), 0, 0);
    case Ids::capture_time: return f.minutes > 0 || f.seconds > 0 ? std::string() : no_time;
    case Ids::capture_by_hand: return {};
    default:
        if (f.groups.empty() || leading_integer(f.groups) < 1)
            return no_frames;
        if (f.interval_minutes == 0 && f.interval_seconds == 0)
            return no_time;
        // An empty "Save:" field is no frames per group: such a run would never end.
        return run_numbers_problem(Ids::capture_timelapse, 0, leading_integer(f.groups),
                                   leading_integer(f.group_frames));
    }
}

// ---- connection monitor and camera time-outs ---------------------------------------------------

std::string timeout_problem(const std::string& long_timeout, const std::string& short_timeout,
                            const std::string& dropped_frames, const std::string& camera_timeout)
{
    struct Field {
        const std::string* text;
        const char* name;
    };
    // In the order the dialog shows them.
    const Field fields[] = {{&short_timeout, "Short Exposure Timeout"},
                            {&long_timeout, "Long Exposure Timeout"},
                            {&camera_timeout, "Camera Timeout"},
                            {&dropped_frames, "Show Error After"}};
    if (std::any_of(std::begin(fields), std::end(fields), [](const Field& f) { return f.text->empty(); }))
        return "Please make sure that all fields are populated.";
    for (const Field& f : fields)
        if (leading_integer(*f.text) == 0)
            return std::string("Values cannot be zero\n\n\"") + f.name + "\" is 0.";
    // A negative time-out would expire at once and declare a healthy camera lost; -1 is the
    // camera time-out of "Do not timeout the connection".
    for (const Field& f : fields) {
        const int64_t value = leading_integer(*f.text);
        if (value < 0 && !(f.text == &camera_timeout && value == -1))
            return std::string("\"") + f.name + "\" must be greater than zero." +
                   (f.text == &camera_timeout ? "\n\nTick \"Do not timeout the connection\" for no time-out." : "");
    }
    return {};
}

std::string move_timeout_problem(const std::string& move_timeout)
{
    if (move_timeout.empty())
        return "Please make sure that all fields are populated.";
    const int64_t value = leading_integer(move_timeout);
    if (value < min_move_timeout_s || value > max_move_timeout_s)
        return "\"Device Move Timeout\" must be from " + std::to_string(min_move_timeout_s) + " to " +
               std::to_string(max_move_timeout_s) + " seconds.";
    return {};
}

// ---- FITS custom keywords ---------------------------------------------------------------------

std::string custom_keywords_problem(const std::vector<std::string>& names)
{
    std::vector<std::string> seen;
    for (size_t row = 0; row < names.size(); ++row) {
        const std::string& name = names[row];
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        seen.push_back(upper);
        if (name.empty())
            continue;
        const std::string lead = "Keyword " + std::to_string(row + 1) + ": \"" + name + "\"";
        if (const std::string problem = FITS_Processor::custom_keyword_problem(name); !problem.empty())
            return lead + " cannot be used, " + problem + ".";
        const auto earlier = std::find(seen.begin(), seen.end() - 1, upper);
        if (earlier != seen.end() - 1)
            return lead + " is already used by keyword " + std::to_string(earlier - seen.begin() + 1) + ".";
    }
    return {};
}

// ---- FITS header texts -------------------------------------------------------------------------

namespace {

constexpr size_t fits_line_characters = 68;

// The first character of `text` outside printable ASCII, as the user sees it, or empty.
std::string first_foreign_character(const std::string& text)
{
    for (size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F)
            continue;
        if (c < 0x80)
            return "a tab or other control character";
        size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        return "\"" + text.substr(at, end - at) + "\"";
    }
    return {};
}

// A number greater than zero as the FITS writer reads it (blanks around it allowed, any locale).
bool positive_number_text(const std::string& text)
{
    const std::optional<double> value = number_text_value(text);
    return value && std::isfinite(*value) && *value > 0;
}

} // namespace

std::string fits_texts_problem(const std::vector<Header_Text>& texts)
{
    for (const Header_Text& t : texts) {
        if (const std::string c = first_foreign_character(t.text); !c.empty())
            return "FITS headers hold plain ASCII: \"" + t.field + "\" has " + c +
                   ", which no header can carry.\n\nPlease write it with plain letters, digits and signs.";
        if (t.positive_number && !t.text.empty() && !positive_number_text(t.text))
            return "\"" + t.field + "\" must be a number greater than zero, or empty.";
    }
    return {};
}

std::string fits_long_texts_notice(const std::vector<Header_Text>& texts)
{
    std::string lines;
    for (const Header_Text& t : texts)
        if (character_count(t.text) > fits_line_characters)
            lines += "\n\"" + t.field + "\": " + std::to_string(character_count(t.text)) + " characters";
    if (lines.empty())
        return {};
    return "One FITS header line holds 68 characters of a text. These texts are longer and are written whole, "
           "continued over CONTINUE lines (the long-string convention FITS readers join again):\n" +
           lines;
}

// ---- SER header -------------------------------------------------------------------------------

std::string ser_text_problem(const std::string& field, const std::string& text)
{
    if (text.size() <= size_t(ser_text_characters))
        return {};
    // What the writer keeps: 40 bytes, cut before a character that would not fit whole.
    size_t kept = size_t(ser_text_characters);
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
        --kept;
    return "\"" + field + "\" takes " + std::to_string(text.size()) +
           " bytes, and a SER header keeps 40 of each text (a letter outside plain ASCII takes two or more). It "
           "would be written as \"" +
           text.substr(0, kept) + "\".\n\nPlease shorten it.";
}

// ---- snapshot ---------------------------------------------------------------------------------

int snapshot_format_entry(int32_t format)
{
    return format == 4 ? 1 : format == 3 ? 0 : 2;
}

int32_t snapshot_format_code(int entry)
{
    return entry == 0 ? 3 : entry == 1 ? 4 : 5;
}

int32_t next_snapshot_index(int32_t index)
{
    return index < std::numeric_limits<int32_t>::max() ? index + 1 : index;
}

// ---- AVI --------------------------------------------------------------------------------------

int32_t avi_rate_of_entry(int entry)
{
    return entry >= 0 && entry <= 5 ? 5 + 5 * entry : 60;
}

int avi_entry_of_rate(int32_t rate)
{
    for (int entry = 0; entry <= 5; ++entry)
        if (avi_rate_of_entry(entry) == rate)
            return entry;
    return 6;
}

// ---- camera buffers ---------------------------------------------------------------------------

std::string buffer_band_name(int count)
{
    if (count <= 1)
        return "Maximum Lag Reduction";
    if (count <= 13)
        return "Favour Lag Reduction";
    if (count <= 27)
        return "Balanced";
    if (count <= 41)
        return "Favour Frame Rate";
    return "Maximum Frame Rate";
}

// ---- motion detection -------------------------------------------------------------------------

Sensitivity_Range sensitivity_range(int scale)
{
    // The scale choice's entries in order; any other as the first.
    constexpr Sensitivity_Range ranges[] = {
        {0, 5000}, {5000, 10000}, {10000, 50000}, {50000, 1000000}, {1000000, 10000000},
    };
    return scale >= 0 && scale < int(std::size(ranges)) ? ranges[scale] : ranges[0];
}

int sensitivity_scale_of(int sensitivity)
{
    if (sensitivity <= 4999)
        return 0;
    if (sensitivity <= 9999)
        return 1;
    if (sensitivity <= 49999)
        return 2;
    if (sensitivity <= 999999)
        return 3;
    return 4;
}

std::string sensitivity_text(int value)
{
    if (value >= 10000000)
        return "Min";
    return value != 0 ? std::to_string(value) : "Max";
}

} // namespace Orvantel
