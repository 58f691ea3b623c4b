#include "panels/device_panel_logic.h"

#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "output/output_engine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Orvantel_Panels {

std::string file_name_safe(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) {
            out += '-';
            continue;
        }
        if (c == '.') {
            size_t run = i;
            while (run < name.size() && name[run] == '.')
                ++run;
            if (run - i >= 2) {
                out += '-';
                i = run - 1;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    // A lone "." names the folder itself.
    if (out == ".")
        out = "-";
    return out;
}

int move_wait_seconds(const Orvantel::Advanced_Config& config)
{
    return std::clamp(int(config.devices.move_timeout), 1, int(Orvantel::max_move_timeout_s));
}

void apply_filter_name(Orvantel::Main_Settings& settings, bool on, const std::string& filter)
{
    const std::string raw = on ? filter : std::string();
    {
        // The capture thread names its files under this lock.
        std::lock_guard lock(settings.file_names_lock);
        if (!settings.filter_name_held)
            settings.filter_name_enabled = on;
        if (raw != settings.filter_keyword || !settings.filter_keyword_set)
            settings.filter_changed_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count();
        settings.filter_name = Orvantel::filter_file_name(raw);
        settings.filter_keyword = raw;
        settings.filter_keyword_set = true;
    }
    // FILTER travels in a FITS string value, where any text is allowed: kept as reported. The
    // capture thread writes the header texts into each file under this lock.
    std::lock_guard lock(settings.metadata_lock);
    auto& meta = settings.fits_metadata;
    meta.keyword_values[12] = raw;
    meta.auto_keyword_values[12] = raw;
}

std::optional<int> leading_int(const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

std::pair<int, int> telescope_numbers(const std::string& focal_length, const std::string& aperture)
{
    const auto focal = leading_int(focal_length);
    const auto open = leading_int(aperture);
    if (!focal || !open)
        return {500, 80};
    return {*focal, *open};
}

std::string temperature_text(int degrees) { return std::to_string(degrees) + "\u00B0C"; }

std::pair<int, int> fine_slider_range(int position, int range)
{
    const long long low = static_cast<long long>(position) - range;
    const long long high = static_cast<long long>(position) + range;
    return {static_cast<int>(low < INT_MIN ? INT_MIN : low), static_cast<int>(high > INT_MAX ? INT_MAX : high)};
}

namespace {

// The text without the blanks around it.
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string decimal_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

std::optional<int> field_number(const std::string& text, int minimum, int maximum)
{
    const std::string digits = trimmed(text);
    size_t i = digits.size() > 1 && (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
    if (digits.empty() || i == digits.size())
        return std::nullopt;
    for (size_t k = i; k < digits.size(); ++k)
        if (digits[k] < '0' || digits[k] > '9')
            return std::nullopt;
    // Eleven digits or more are past any int, and past what strtoll must be trusted with.
    if (digits.size() - i > 10)
        return std::nullopt;
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    if (value < minimum || value > maximum)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<double> field_decimal(const std::string& text, double minimum, double maximum)
{
    const std::string number = trimmed(text);
    if (number.empty())
        return std::nullopt;
    // Plain decimal notation only: no hexadecimal, exponent, "inf" or "nan".
    for (char c : number)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'))
            return std::nullopt;
    const char* start = number.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(start, &end);
    if (end != start + number.size() || errno == ERANGE || !std::isfinite(value) || value < minimum ||
        value > maximum)
        return std::nullopt;
    return value;
}

std::string field_refusal(const std::string& field, int minimum, int maximum)
{
    return field + ": enter a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum) + ".";
}

std::string field_refusal(const std::string& field, double minimum, double maximum)
{
    return field + ": enter a number from " + decimal_text(minimum) + " to " + decimal_text(maximum) + ".";
}

std::string stack_file_name(const std::string& text)
{
    std::string name = file_name_safe(text);
    if (name.find_first_not_of(" -") == std::string::npos)
        return "Stack";
    return name;
}

} // namespace Orvantel_Panels
