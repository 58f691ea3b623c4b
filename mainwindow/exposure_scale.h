#pragma once
// The exposure row's scales: which ranges the exposure-scale choice offers for a camera, the
// slider range each entry stands for, and where the slider lands when the scale changes.
// Plain logic: the frame applies the result to its widgets. Every exposure here is in the
// driver's exposure units; units_per_ms is the driver's count of them per millisecond (>= 1).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Orvantel {

// The entry texts, compared by the scale handler exactly as they stand.
inline constexpr const char* exposure_scale_text_entry = "Text Entry Mode";
inline constexpr const char* exposure_scale_native = "Native";

struct Exposure_Scale_Choice {
    std::vector<std::string> entries;
    int selected = 0;                // also the saved scale selection
    int64_t lower = 0, upper = 0;    // the slider range for the selected entry
};

// The entries for a camera's range. granular: the driver accepts any exposure; otherwise the
// only entry is "Native" spanning the whole range. "Text Entry Mode" is not part of this list.
Exposure_Scale_Choice fill_exposure_scale(int64_t minimum, int64_t maximum, int64_t units_per_ms, bool granular);

struct Exposure_Row_Setup {
    Exposure_Scale_Choice scale;     // with "Text Entry Mode" appended when granular
    bool exposure_typed = false;     // support flag 19: the field is editable
    bool long_exposures = false;     // support flag 20: the progress gauge is wanted
    std::string field_text;          // granular only: "<default ms> ms"
};

// First discovery of the exposure range. The native (non-granular) field text needs the
// driver's own display value: see native_exposure_text.
Exposure_Row_Setup setup_exposure_row(int64_t default_value, int64_t maximum, int64_t minimum, int64_t units_per_ms,
                                      bool granular);

// The read-only field of a non-granular camera: the driver's display value "%.3f" without
// trailing zeros, then its unit text as given.
std::string native_exposure_text(double display_value, const std::string& unit);

// "2.500" -> "2.5", "3.000" -> "3" (only for "%.3f" texts, which always hold a point).
std::string strip_trailing_zeros(std::string text);

// min(milliseconds * units_per_ms, maximum).
int64_t cap_exposure_to_max(int64_t milliseconds, int64_t units_per_ms, int64_t maximum);

struct Exposure_Scale_Range {
    int64_t minimum = 0, maximum = 0;
    enum Text { microseconds, milliseconds, duration } text = milliseconds;
};

// The slider range for a scale entry chosen by the user; nullopt for "Text Entry Mode" and any
// text that is not a range (the caller tells the two apart by the text).
std::optional<Exposure_Scale_Range> exposure_scale_range(const std::string& choice, int64_t exposure_min,
                                                         int64_t exposure_max, int64_t units_per_ms);

struct Exposure_Slider_Move {
    int64_t value = 0;
    bool moved = false;   // the slider takes value and the field takes text
    std::string text;
};

// Where the slider's current value goes in the new range: a value strictly inside stays (and no
// text is written); one at or beyond either end goes to that end.
Exposure_Slider_Move fit_slider_to_scale(const Exposure_Scale_Range& range, int64_t value, int64_t units_per_ms);

} // namespace Orvantel
