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

} // namespace Orvantel
