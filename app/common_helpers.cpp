#include "common_helpers.h"

#include "log.h"
#include "main_settings.h"
#include "orv_ids.h"
#include "message_service.h"

#include <wx/arrstr.h>
#include <wx/valtext.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <thread>

#include <climits>
#include <unistd.h>

namespace Orvantel {

void orv_sleep_us(int64_t microseconds)
{
    const int64_t ms = microseconds / 1000;
    if (ms <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string executable_path()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string executable_folder()
{
    const std::string exe = executable_path();
    const auto cut = exe.find_last_of("/\\");
    return cut == std::string::npos ? exe : exe.substr(0, cut);
}

std::string font_file_path()
{
    return executable_folder() + "/Font/" + font_file_name;
}

namespace {

wxTextValidator include_only(const char* characters)
{
    wxTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST);
    wxArrayString list;
    for (const char* c = characters; *c; ++c)
        list.Add(wxString(*c));
    validator.SetIncludes(list);
    return validator;
}

} // namespace

wxTextValidator make_numeric_validator(bool allow_sign_and_point)
{
    return include_only(allow_sign_and_point ? "0123456789.-" : "0123456789");
}

wxTextValidator make_exposure_validator(bool allow_point)
{
    return include_only(allow_point ? "0123456789smSMuU." : "0123456789smSMuU");
}

std::string save_format_name(int format)
{
    static const char* names[] = {"AVI", "BMP", "SER", "TIFF", "FITS", "PNG"};
    return format >= 0 && format <= 5 ? names[format] : "ERROR";
}

std::string run_limit_name(int limit)
{
    switch (limit) {
    case Ids::capture_frames: return "Frame Limit";
    case Ids::capture_time: return "Time Limit";
    case Ids::capture_timelapse: return "Timelapse";
    default: return "Manual";
    }
}

std::string zero_padded_index(uint32_t index)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%06u", index);
    return buffer;
}

bool nearly_equal(double a, double b)
{
    return std::fabs(a - b) < std::ldexp(1.0, -52);
}

int percent_of_range(float min, float max, float value)
{
    if (nearly_equal(value, unset_value))
        return unset_value;
    // An empty range places no value anywhere: report it as not computable.
    if (nearly_equal(max, min))
        return unset_value;
    // Scaled before the division, so that a whole percentage of the range reads back whole
    // (29 of 0..100 is 29, not 28.999...).
    return static_cast<int>((static_cast<double>(value) - min) * 100.0 / (static_cast<double>(max) - min));
}

int minutes_seconds_to_ms(int minutes, int seconds)
{
    return minutes * 60000 + seconds * 1000;
}

bool is_not_printable(int character)
{
    const int low = character & 0xFF;
    return low < 32 || low > 126;
}

std::tm program_local_time(std::time_t when, double zone_hours)
{
    std::tm parts{};
    if (std::isfinite(zone_hours) && std::fabs(zone_hours) <= 24.0) {
        const std::time_t shifted = when + static_cast<std::time_t>(std::llround(zone_hours * 3600.0));
        gmtime_r(&shifted, &parts);
    } else {
        localtime_r(&when, &parts);
    }
    return parts;
}

std::string format_time_from_now(int64_t offset_seconds, double zone_hours)
{
    const std::tm local = program_local_time(std::time(nullptr) + static_cast<std::time_t>(offset_seconds), zone_hours);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d at %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

std::string format_time_from_now(int64_t offset_seconds)
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_sec += static_cast<int>(offset_seconds);
    local.tm_isdst = -1;
    std::mktime(&local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d at %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

std::string format_duration(int64_t milliseconds, bool whole_seconds)
{
    const int64_t within_hour = milliseconds % 3600000;
    double seconds = static_cast<double>(within_hour % 60000) / 1000.0;
    if (within_hour >= 60000 || whole_seconds)
        seconds = std::round(seconds);
    else
        seconds = std::round(seconds * 10.0) / 10.0;
    char s_text[32];
    std::snprintf(s_text, sizeof s_text, "%g", seconds);

    const int64_t total_seconds = milliseconds / 1000;
    if (total_seconds < 60)
        return std::string(s_text) + " s";
    std::string text;
    if (total_seconds >= 3600)
        text += std::to_string(milliseconds / 3600000) + "h ";
    text += std::to_string(within_hour / 60000) + "m " + s_text + "s";
    return text;
}

std::string format_duration_seconds(int64_t seconds)
{
    std::string text;
    if (seconds >= 3600 || seconds <= -3600)
        text += std::to_string(seconds / 3600) + "h ";
    if (seconds >= 60 || seconds <= -60)
        text += std::to_string((seconds % 3600) / 60) + "m ";
    text += std::to_string(seconds % 60) + "s ";
    return text;
}

std::string replace_all(const std::string& text, const std::string& pattern, bool blank)
{
    if (pattern.empty())
        return text;
    std::string result = text;
    // Searching from the start each time is what the callers rely on: a removal can join two
    // halves into a new occurrence, which is removed as well.
    for (auto at = result.find(pattern); at != std::string::npos; at = result.find(pattern))
        result.replace(at, pattern.size(), blank ? " " : "");
    return result;
}

void log_with_timestamp(const std::string& text)
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    log_line("[HELPER] " + text + ": " + std::to_string(local.tm_year + 1900) + "/" +
                 std::to_string(local.tm_mon + 1) + "/" + std::to_string(local.tm_mday) + "--" +
                 std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min) + ":" +
                 std::to_string(local.tm_sec),
             Log_Level::info);
}

void apply_capture_timing(const Main_Settings& settings, bool sixteen_bit, Capture_State& state)
{
    const auto& capture = settings.Capture_Parameters;
    // The 8-bit choice lists the writers in their own order, AVI to FITS; the 16-bit one
    // starts at SER. Either choice's last entry and any other value is PNG.
    constexpr int sixteen_bit_formats[] = {Ids::output_ser, Ids::output_tiff, Ids::output_fits};
    const int entry = sixteen_bit ? capture.save_options_16bit : capture.save_options_8bit;
    int format = Ids::output_png;
    if (sixteen_bit && entry >= 0 && entry < int(std::size(sixteen_bit_formats)))
        format = sixteen_bit_formats[entry];
    else if (!sixteen_bit && entry >= Ids::output_avi && entry <= Ids::output_fits)
        format = entry;
    state.output_format.store(format);
    state.save_directory_toggle.store(capture.save_directory_toggle);
    state.save_directory_option.store(capture.save_directory_option);
    state.capture_kind.store(capture.run_duration_opt);
    state.timelapse_interval_ms.store(
        static_cast<int32_t>((capture.run_duration_tlaps_min * 60 + capture.run_duration_tlaps_sec) * 1000.0));
    state.sixteen_bit_mapping.store(capture.save_16bit_map);
}

void set_capture_state_mode(bool flat, bool dark, int kind, Capture_State& state)
{
    if (kind != 0 && kind != 1)
        return;
    int mode = Ids::calibration_off;
    if (flat || dark) {
        // Kind 0 calibrates the saved frames, kind 1 only the display; each block is flat, dark, both.
        const int base = kind == 0 ? Ids::calibration_flat : Ids::calibration_preview_flat;
        mode = flat && dark ? base + 2 : dark ? base + 1 : base;
    }
    state.calibration_mode.store(mode);
}

bool connection_monitor_advice(int camera_class, wxWindow* parent)
{
    switch (camera_class) {
    case monitor_not_supported:
        message_box("The connection monitor is not supported for this class of camera.", "Information",
                    wxOK | wxICON_INFORMATION | wxCENTRE, parent);
        return false;
    case monitor_not_recommended:
        return message_box(
                   "The connection monitor is not currently recommended for the connected camera.\n\n"
                   "The connection monitor can be used but it could cause unexpected behaviour if Orvantel "
                   "needs to automatically reconnect the camera for any reason.\n\n"
                   "Do you want to use the Connection Monitor?",
                   "Information", wxYES_NO | wxICON_QUESTION | wxCENTRE, parent) == wxYES;
    case monitor_slow_processor:
        return message_box(
                   "Due to the relatively slow CPU on the some ARM computers it is not recommended to use the "
                   "connection monitor for high megapixel cameras. Any camera with a resolution greater than "
                   "3000 x 2000 can be considered a high megapixel camera.\n\n"
                   "If you wish to use the connection monitor then you should increase the timeouts. Timeouts "
                   "can be changed in the 'Options' drop-down menus.\n\n"
                   "Do you want to use the Connection Monitor?",
                   "Information", wxYES_NO | wxICON_QUESTION | wxCENTRE, parent) == wxYES;
    default:
        return true;
    }
}

std::optional<double> number_text_value(const std::string& text)
{
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    if (text[first] == '+')
        ++first;
    double value = 0;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace Orvantel
