#pragma once
// What the option dialogs decide, without a window: the checks of their OK buttons, the texts
// they show and the tables that map their controls to the stored values. The dialogs
// (ui_options_*.h) bind their controls to these.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Orvantel {

// The value of a field's leading sign and digits ("007" 7, "12ab" 12, "-" 0, "" 0); a value
// beyond the 64-bit range stops at its end.
int64_t leading_integer(const std::string& text);
// The same for a 32-bit field: beyond the range it stops at the range's end.
int32_t leading_int32(const std::string& text);

// ---- file naming ------------------------------------------------------------------------------
inline constexpr int32_t max_file_index = 99000;
inline constexpr size_t max_prefix_characters = 30;
inline constexpr size_t max_folder_characters = 200;

// The checks of the file-naming OK, in order; the first failure's text, or empty. `folder`,
// `name` and `index` are the three fields' texts.
std::string file_naming_problem(const std::string& folder, const std::string& name, const std::string& index);
// The example of the output file name: name "__" six-digit index ["__" stamp] "__data"; the
// stamp is the time of `now`, hours-minutes-seconds, or with `date_form` the date "T" the time.
std::string example_file_name(const std::string& name, const std::string& index_text, bool timestamp,
                              bool date_form, const std::tm& now);
// UTF-8 characters in a text (what the user counts).
size_t character_count(const std::string& text);

// ---- run limits -------------------------------------------------------------------------------
struct Run_Limit_Fields {
    int kind = 0;                 // 0 frames, 1 time, 2 time-lapse, 3 manual; -1 none chosen
    std::string frames;           // Frame Limit page
    int minutes = 0, seconds = 0; // Time Limit page
    std::string groups;           // Timelapse page
    std::string group_frames;     // Timelapse page: "Save:" frames per group
    int interval_minutes = 0, interval_seconds = 0;
};
// The warning OK shows for the chosen kind, or empty. Each kind is checked on its own page: a
// manual run needs nothing. Numbers are taken in 64 bits, so a typed value past the stored
// range is refused rather than cut (run_numbers_problem).
std::string run_limit_problem(const Run_Limit_Fields& fields);

// ---- connection monitor and camera time-outs ---------------------------------------------------
// The warning of the time-out OK for the four fields' texts ("-1" for "Do not timeout the
// connection"), or empty: a field left empty, or one that is 0 or negative (the field named).
std::string timeout_problem(const std::string& long_timeout, const std::string& short_timeout,
                            const std::string& dropped_frames, const std::string& camera_timeout);
// The warning for the filter-wheel and focuser move time-out's text, or empty: empty, or not
// within min_move_timeout_s .. max_move_timeout_s (advanced_config.h).
std::string move_timeout_problem(const std::string& move_timeout);

// ---- FITS custom keywords ---------------------------------------------------------------------
inline constexpr int custom_keyword_rows = 32;
// The first custom row (names in row order, empty for a free row) that the header could not
// carry as it stands, named by its row: a name against the FITS rules, a keyword the program
// writes itself, or a name already used by an earlier row (in any case). Empty when all can.
std::string custom_keywords_problem(const std::vector<std::string>& names);

// ---- FITS header texts -------------------------------------------------------------------------
// One text of the FITS metadata dialog and the name the user knows its field by.
struct Header_Text {
    std::string field;   // "Observer", "Value of keyword 3 (SEEING)"
    std::string text;
    bool positive_number = false;   // a size: a number greater than zero, or empty
};
// The first text a FITS header cannot hold as typed, with its field named: a character outside
// printable ASCII, or a size that is not a number greater than zero. Empty when all can.
std::string fits_texts_problem(const std::vector<Header_Text>& texts);
// One header line holds 68 characters of a text; a longer one is written whole over CONTINUE
// lines. What OK tells about such texts (one line each), or empty when there are none.
std::string fits_long_texts_notice(const std::vector<Header_Text>& texts);

// ---- SER header -------------------------------------------------------------------------------
inline constexpr int ser_text_characters = 40;
// The SER header keeps 40 bytes of each text; a letter outside plain ASCII takes two or more.
// Why `text` does not fit as typed (the field named, and what the header would hold), or empty.
std::string ser_text_problem(const std::string& field, const std::string& text);

// ---- snapshot ---------------------------------------------------------------------------------
// Save-format choice entry (0 "TIFF", 1 "FITS", 2 "PNG") from the stored output-format code
// and back (3 TIFF, 4 FITS, other PNG).
int snapshot_format_entry(int32_t format);
int32_t snapshot_format_code(int entry);
// The next snapshot's index after one was saved: the index stops at its maximum.
int32_t next_snapshot_index(int32_t index);

// ---- AVI --------------------------------------------------------------------------------------
inline constexpr int avi_rate_count = 7;
// Choice entry 0..6 ("5 fps" .. "30 fps", "60 fps") and the stored rate.
int32_t avi_rate_of_entry(int entry);
int avi_entry_of_rate(int32_t rate);

// ---- camera buffers ---------------------------------------------------------------------------
inline constexpr int min_camera_buffers = 1;
inline constexpr int max_camera_buffers = 42;
inline constexpr int default_camera_buffers = 32;
// "Maximum Lag Reduction" .. "Maximum Frame Rate" for a buffer count (out-of-range counts take
// the nearest end).
std::string buffer_band_name(int count);

// ---- motion detection -------------------------------------------------------------------------
struct Sensitivity_Range {
    int minimum;
    int maximum;
};
// The sensitivity slider's range for scale 0 ("Normal") .. 4 ("Scale 4").
Sensitivity_Range sensitivity_range(int scale);
// The scale whose range holds a sensitivity (the automatic setting).
int sensitivity_scale_of(int sensitivity);
// The value display of the slider: "Max" for 0, "Min" at or above 10000000, else the number.
std::string sensitivity_text(int value);

} // namespace Orvantel
