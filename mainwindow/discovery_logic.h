#pragma once
// Window-free decisions of control discovery, the connection-time population of the format
// choices and the status routines. The frame applies the results to its widgets.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Orvantel {

struct Capture_State;

// Fan and dew-heater levels: "Off", then "1" to maximum. Nothing for a negative maximum.
std::vector<std::string> level_entries(int32_t maximum);

// Temperature sensors: a count of -9999 (the camera cannot say) gives the single entry "0";
// otherwise "0" to count - 1, so a count of 0 or less gives nothing to select.
std::vector<std::string> sensor_entries(int32_t count);

// "1x1" to "nxn"; nothing for a count below 1.
std::vector<std::string> binning_entries(int32_t count);

// The refresh interval of the thermal readings for the cooler-update choice's selection.
int cooler_refresh_interval_ms(int selection);

// "LCG", "HCG" and, from a maximum of 3, "HDR".
std::vector<std::string> gain_conversion_entries(int32_t maximum);

// Region-of-interest sliders for a region of w x h inside the binned maximum W x H. A region
// as large as (or, from a driver that reports it so, larger than) the sensor on either side
// leaves both sliders at 0..0 and the region inactive; ranges never go negative.
struct Roi_Sliders {
    int x_range = 0, y_range = 0;   // each slider runs 0..range
    int x = 0, y = 0;               // centred positions
    bool active = false;
};
Roi_Sliders roi_sliders(uint16_t max_w, uint16_t max_h, uint16_t w, uint16_t h);

// One entry of the resolution choice: "Camera Native" for a width or height of 1.
std::string resolution_entry(uint16_t w, uint16_t h);
// The same entry for the frames a camera delivers at a bin level: both sides divided by it
// (levels 0 and 1 leave the size as it is); "Camera Native" stays.
std::string resolution_entry(uint16_t w, uint16_t h, uint16_t bin);
// A pixel-format name as the choice shows it (its first 18 characters).
std::string pixel_format_entry(const std::string& name);

// The telescope's focal length and aperture typed in the Telescope Selector, in millimetres;
// nullopt unless both are whole decimal numbers.
std::optional<std::pair<int32_t, int32_t>> parse_telescope_optics(const std::string& focal_length,
                                                                  const std::string& aperture);

// Display-performance level (slider position 0 to 3) for a camera of w x h pixels, and the
// name a slider position shows.
struct Display_Performance {
    double megapixels = 0;
    int level = 0;
    bool large_sensor = false;   // 6 megapixels and more
};
Display_Performance display_performance_for(uint16_t w, uint16_t h);
const char* display_performance_name(int position);

// The capture drive's status texts from the free-space query. A failed query or a volume
// that reports no capacity gives "DRIVE: N/A" and no log lines.
struct Drive_Status {
    std::string field;                 // status-bar field 2
    std::string summary;               // verbose log line; empty when not known
    std::string low_space;             // empty unless less than 10 % is free
};
Drive_Status drive_status(bool query_ok, uintmax_t capacity, uintmax_t available);

// The processor's instruction-set extensions beyond SSE2.
struct Cpu_Extensions {
    bool sse3 = false, ssse3 = false, avx = false, avx2 = false;
};
Cpu_Extensions detect_cpu_extensions();
// The start-up notice about a plain SSE2 processor is due only when none of them is there.
bool cpu_notice_due(const Cpu_Extensions& cpu);

} // namespace Orvantel
