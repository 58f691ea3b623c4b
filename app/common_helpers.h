#pragma once
// Small shared helpers: the sleep function, names of formats and run limits, numeric and
// duration texts, the pattern remover, the calibration-mode mapping and the connection
// monitor advice. None of them needs a window (see gui_helpers.h for those that do).
#include "capture_state.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

class wxTextValidator;
class wxWindow;

namespace Orvantel {

struct Main_Settings;

// Sleeps whole milliseconds: microseconds / 1000 rounded down; under 1000 us only yields.
void orv_sleep_us(int64_t microseconds);

// The running executable and its folder (the part before the last separator).
std::string executable_path();
std::string executable_folder();
// Folder of the running executable + "/Font/" + the on-screen font file.
std::string font_file_path();
inline constexpr const char* font_file_name = "DejaVuSans.ttf";

// Entry-field filters: "0123456789" (or "0123456789.-" with the flag) and
// "0123456789smSMuU" (or with "." added).
wxTextValidator make_numeric_validator(bool allow_sign_and_point);
wxTextValidator make_exposure_validator(bool allow_point);

// 0 "AVI", 1 "BMP", 2 "SER", 3 "TIFF", 4 "FITS", 5 "PNG", other "ERROR".
std::string save_format_name(int format);
// 0 "Frame Limit", 1 "Time Limit", 2 "Timelapse", other "Manual".
std::string run_limit_name(int limit);

// "%06d"; more than six digits are written in full.
std::string zero_padded_index(uint32_t index);
// (value - min) / (max - min) * 100 truncated; -9999 for the unset value, and -9999 as well
// when max equals min (no range to place the value in).
int percent_of_range(float min, float max, float value);
bool nearly_equal(double a, double b);
int minutes_seconds_to_ms(int minutes, int seconds);
bool is_not_printable(int character);

// "YYYY/MM/DD at hh:mm:ss" of local time now + offset seconds.
std::string format_time_from_now(int64_t offset_seconds);
// The same in the program's zone: UTC + zone_hours when that is an offset within a day either
// way (a manual one may differ from the computer's), the computer's zone otherwise (NaN: none set).
std::string format_time_from_now(int64_t offset_seconds, double zone_hours);
// Calendar time of a moment in the program's zone, as format_time_from_now takes it.
std::tm program_local_time(std::time_t when, double zone_hours);
// "5.3 s", "1m 15s", "1h 2m 5s".
std::string format_duration(int64_t milliseconds, bool whole_seconds);
// "1h 2m 5s " (trailing blank), signed.
std::string format_duration_seconds(int64_t seconds);

// Repeatedly replaces the first occurrence of pattern by one blank (or removes it).
std::string replace_all(const std::string& text, const std::string& pattern, bool blank);
// "[HELPER] " + text + ": " + Y/M/D--h:m:s of local time, no leading zeros.
void log_with_timestamp(const std::string& text);

// Stores output format, folder options, run limit, time-lapse interval and 16-bit mapping
// from the settings into the shared state.
void apply_capture_timing(const Main_Settings& settings, bool sixteen_bit, Capture_State& state);
// Calibration mode from the flat/dark choices; kind 0 frame-level (7..9), kind 1 display-only
// (10..12), both off 6; any other kind leaves the mode alone.
void set_capture_state_mode(bool flat, bool dark, int kind, Capture_State& state);

// Asks or tells the user about the connection monitor for a camera class code (3, 4, 5);
// returns whether to use it. `parent`: the window the box belongs to (a dialog asking it).
bool connection_monitor_advice(int camera_class, wxWindow* parent = nullptr);

// The number a text holds as a whole (blanks around it allowed, any locale), if any:
// "3.76um", "200abc" and "0x10" hold none.
std::optional<double> number_text_value(const std::string& text);

} // namespace Orvantel
