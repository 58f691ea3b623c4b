#pragma once
// Typed exposures: the range check against the connected camera, the question before very long
// exposures, and the texts of the exposure field. Plain logic; the frame shows the boxes.
// Exposures are in the driver's exposure units, units_per_ms of them per millisecond (>= 1).
#include <cstdint>
#include <optional>
#include <string>

namespace Orvantel {

// What a typed exposure leads to.
enum class Typed_Exposure { refuse, ask_first, apply };

// refuse: outside [minimum, maximum] (show exposure_range_message, then the current exposure
// again); ask_first: longer than 150 s (exposure_question_text, Yes applies); apply otherwise.
Typed_Exposure check_typed_exposure(int64_t value, int64_t minimum, int64_t maximum, int64_t units_per_ms);

// The "Invalid Entry" text naming the camera's range. The unit choice of the range texts
// assumes a driver that counts microseconds; for others the range is first converted to
// microseconds so the texts stay true.
std::string exposure_range_message(int64_t minimum, int64_t maximum, int64_t units_per_ms);

// "Exposure is: 2m 30s\n\nDo you want to apply this exposure?"
std::string exposure_question_text(int64_t value, int64_t units_per_ms);

// The exposure field rewritten from the current exposure: a duration in long-exposure mode,
// whole milliseconds + " ms" otherwise.
std::string exposure_field_text(int64_t exposure, int64_t units_per_ms, bool long_exposure_mode);

// A typed exposure ("250us", "20ms", "2m30s", "3m", "45s", "1.5s", any letter case) in driver
// units. The first marker found decides: "us", then "ms", then "m" (minutes, with the seconds up
// to a following "s"), then "s". nullopt for a text without a marker or a number that does not
// read; the caller then shows the format help.
std::optional<int64_t> parse_exposure_text(const std::string& text, int64_t units_per_ms);

} // namespace Orvantel
