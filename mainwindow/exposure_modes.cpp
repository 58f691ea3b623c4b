#include "mainwindow/exposure_modes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Orvantel {

int dslr_exposure_list_value(const std::string& entry)
{
    const char* begin = entry.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v > INT_MAX || v < INT_MIN)
        return 0;
    return static_cast<int>(v);
}

Dslr_Shutter_Mode dslr_shutter_mode(const std::string& entry, int bulb_seconds)
{
    std::string lower = entry;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (lower == "bulb")
        return {Dslr_Shutter_Mode::bulb, int64_t(bulb_seconds) * 1000, "Bulb Mode"};
    const int seconds = dslr_exposure_list_value(entry);
    if (seconds < 2)
        return {Dslr_Shutter_Mode::short_exposure, 0, "Short Exposure Mode"};
    return {Dslr_Shutter_Mode::long_exposure, int64_t(seconds) * 1000, "Long Exposure Mode"};
}

Long_Exposure_Release release_long_exposure_for_change(bool is_dslr, bool long_exposure_mode,
                                                       Ids::Engine_Mode engine_mode, bool usb3_camera)
{
    if (is_dslr || !long_exposure_mode)
        return Long_Exposure_Release::go_ahead;
    // ZWO cameras can only abort an exposure on USB 3.
    if (engine_mode != Ids::engine_zwo || usb3_camera)
        return Long_Exposure_Release::cancel_exposure;
    return Long_Exposure_Release::refuse;
}

std::string long_exposure_complete_line(int32_t length_ms)
{
    if (length_ms == -9999)
        return "[MAIN] Long exposure cancelled";
    return "[MAIN] Long exposure complete, length: " + std::to_string(length_ms) + " milliseconds";
}

} // namespace Orvantel
