#pragma once
// The decisions of the camera, filter-wheel, focuser, general, guider and live-stacking side
// panels that need no window: texts, number parsing, what a wheel's filter name does to the
// capture file names and the FITS FILTER keyword, and the telescope values for a camera.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Orvantel {
struct Advanced_Config;
struct Main_Settings;
}

namespace Orvantel_Panels {

// A name a device or the user gave, as it may stand in a file name: path separators and
// control characters become "-", and a run of dots that could climb out of the folder ("..")
// loses its dots. Everything else is kept, so "Ha 7nm" stays "Ha 7nm".
std::string file_name_safe(const std::string& name);

// The wheel's filter in place, written where the file naming and the FITS writer read it:
// with `on` the file-name suffix gets the safe form of `filter`, the FILTER keyword (index 12,
// in the user's and the program's tables) the name exactly as the wheel reports it; without
// it both are emptied. While the main window holds the file-name switch for a plate-solver
// frame the switch is left alone; the texts still follow the wheel.
void apply_filter_name(Orvantel::Main_Settings& settings, bool on, const std::string& filter);

// The seconds a filter change or a focuser move may go without a report of its device: the
// options' move time-out, kept to 1 s .. the longest the options allow.
int move_wait_seconds(const Orvantel::Advanced_Config& config);

// A decimal integer the way the C library reads one: leading white space and a sign allowed,
// digits up to the first other character. Nothing when no digit comes, or the value is
// outside the int range.
std::optional<int> leading_int(const std::string& text);

// The focal length and aperture handed to a camera after the telescope selector: the two
// texts read with leading_int, or 500 and 80 when either cannot be read.
std::pair<int, int> telescope_numbers(const std::string& focal_length, const std::string& aperture);

// The temperature label of the focuser panel: "-3°C".
std::string temperature_text(int degrees);

// The fine slider's range around a position: [position - range, position + range], clamped
// to the int range.
std::pair<int, int> fine_slider_range(int position, int range);

// A number typed into a panel field, read strictly: the whole text (blanks around it
// allowed) must be the number, and it must lie in [minimum, maximum]. "2.5", "12abc", "" and
// a value past the range give nothing: the caller refuses the entry rather than sending
// some other value.
std::optional<int> field_number(const std::string& text, int minimum, int maximum);
std::optional<double> field_decimal(const std::string& text, double minimum, double maximum);

// The refusal of a field's entry, naming the field:
// "Focuser position: enter a whole number from 0 to 100000."
std::string field_refusal(const std::string& field, int minimum, int maximum);
std::string field_refusal(const std::string& field, double minimum, double maximum);

// A stacked view's name from the live-stacking panel's name field: file_name_safe, and
// "Stack" when nothing is left of it.
std::string stack_file_name(const std::string& text);

} // namespace Orvantel_Panels
