#pragma once
// Window-free decisions of the main window's control handlers: the region-of-interest
// convention, the debayer choices, the thermal and sensor-mode choice maps, the preview
// transform rows and ranges. The handlers in main_frame_*_handlers.cpp call these.
#include "mainwindow/control_handlers.h"   // black_point_scale

#include <cstdint>
#include <optional>
#include <string>

namespace Orvantel {

// ---- region of interest -------------------------------------------------------------------
// The origin is zero-based everywhere (Capture_State, the capture thread, the driver); the ROI
// fields and sliders show origin + 1.
struct Roi_Origin {
    int x = 0;
    int y = 0;
    bool operator==(const Roi_Origin&) const = default;
};

// Keeps a w x h region inside a sensor_w x sensor_h frame: x in 0..sensor_w-w, y in
// 0..sensor_h-h (0 when the region is as large as the frame or larger).
Roi_Origin clamp_roi_origin(Roi_Origin origin, int w, int h, int sensor_w, int sensor_h);

// The geometry an origin was set in: the region's size and the binned maximum (the sensor at
// the binning then in force). Zero sizes: not known.
struct Roi_Geometry {
    int w = 0, h = 0, max_w = 0, max_h = 0;
    bool known() const { return w > 0 && h > 0 && max_w > 0 && max_h > 0; }
    bool operator==(const Roi_Geometry&) const = default;
};

// The origin of a region taken to new geometry (another binning or region size): the region's
// centre keeps its place on the sensor, scaled by the change of the binned maximum, and the
// origin is clamped only where the region no longer fits. Without known geometry on both sides
// the origin is only clamped.
Roi_Origin carry_roi_origin(Roi_Origin origin, const Roi_Geometry& from, const Roi_Geometry& to);

// Shift + arrow: left 314 and up 315 move by -5, right 316 and down 317 by +5. Empty for any
// other key code.
std::optional<Roi_Origin> nudge_roi_origin(Roi_Origin origin, int key_code);

inline int roi_display_value(int origin) { return origin + 1; }

// ---- debayering -----------------------------------------------------------------------------
// Algorithm choice entry -> kernel code of camera/debayer.h: 0 nearest 1024, 1 bilinear 1025,
// 2 HQ linear (edge-aware) 1026, 3 AHD 1027; no selection or anything past the list 1027.
int debayer_algorithm_code(int entry);

struct Debayer_Mode {
    int output_state = 2;            // Capture_State::debayer_output
    bool debayer_active = true;      // Capture_State::debayer_saved_data: frames saved debayered
    int histogram_colour_mode = 2;
    const char* output_text = "RGB Output";
    bool algorithm_enabled = true;
    int default_algorithm = 2;       // entry selected when the algorithm follows the mode
};
// Mode choice entry: 0 "Debayer: Full", 1 "Debayer: None", 2 "Debayer: Preview"; anything else
// is taken as Full.
Debayer_Mode debayer_mode_for(int entry);

// Pattern choice entry -> pattern index (0 RGGB .. 3 GRBG); 3 for no selection or past the list.
int bayer_pattern_for(int entry);
// 0 none, 1 horizontal flop, 2 vertical flip, 3 both.
int flip_mode_for(bool horizontal_flop, bool vertical_flip);

// ---- thermal, sensor and histogram choices ----------------------------------------------------
enum class Thermal_Memory { none, fan, dew_heater, cooler };
struct Thermal_Choice {
    Control_Id common_id;
    Thermal_Memory remembered;
    const char* error_text;
};
// Choices 12059 (temperature sensor), 12072 (fan), 12073 (dew heater), 12074 (cooler).
std::optional<Thermal_Choice> thermal_choice_for(int control_id);

// What the cooler status reading (common control 27) shows.
struct Cooler_Status_View {
    std::string text;
    int selection = -1;              // -1: the cooler choice keeps its selection
    bool disable_choice = false;
};
Cooler_Status_View cooler_status_view(int status);

// "1 second", "5 seconds", "10 seconds", anything else 30 seconds.
int cooler_update_interval_ms(int entry);
// "%.1f ℃", or "< Waiting >" for exactly -9999.
std::string sensor_temperature_text(double celsius);

struct Sensor_Mode_Choice {
    Control_Id common_id;
    const char* name;
};
// Choices 12080 gain conversion, 12081 low noise, 12082 high full well.
std::optional<Sensor_Mode_Choice> sensor_mode_for(int control_id);
// ADC depth choice 12079: 12, 14, or 16 bits for any other entry.
int adc_bits_for(int entry);

// ---- preview transform --------------------------------------------------------------------------
struct Transform_Rows {
    bool coefficient = false;
    bool stretch = false;            // stretch and black-point rows
    bool strength_gamma = false;
};
// Rows shown for transform choice 12049 entries 0..6; empty for no selection.
std::optional<Transform_Rows> transform_rows_for(int entry);

struct Slider_Setting {
    int minimum;
    int maximum;
    int value;
    bool operator==(const Slider_Setting&) const = default;
};
// The "Extend" boxes. The stretch slider is the stretch itself; the black-point slider holds the
// black point x 10000 in both ranges (1000..5000 is 0.1..0.5, 0..1000 is 0..0.1).
Slider_Setting stretch_range(bool extended);
Slider_Setting black_point_range(bool extended);
inline double black_point_from_slider(int position) { return position / black_point_scale; }

// 16-bit brightness choice 12075: entry 0 ("Not Active") and unreadable texts give 1.
int transform_coefficient_for(int entry, const std::string& text);

} // namespace Orvantel
