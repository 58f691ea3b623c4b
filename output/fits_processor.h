#pragma once
// FITS capture writer (one file per frame, or one file per colour channel when split) with
// the program's header keywords, and the FITS readers used by the calibration dialog and
// plate solving (through an object made with the plain constructor).
#include "output/output_engine.h"

#include "app/capture_state.h"

#include <array>
#include <set>
#include <string>
#include <vector>

namespace Orvantel {

class FITS_Processor : public Output_Engine {
public:
    // control_ranges: three int32 per common control type (minimum, maximum, current),
    // indexed by type; may be null (the comments then carry the plain values).
    FITS_Processor(Main_Settings& settings, Capture_State& state, const int32_t* control_ranges,
                   int width, int height, int planes, int bit_depth, std::string* error_text);
    // Keywords only (write_frame_keywords): the header of a captured frame for a file written
    // elsewhere, such as the live stack. Writes no frame of its own.
    FITS_Processor(Main_Settings& settings, Capture_State& state, const int32_t* control_ranges, int planes,
                   std::string* error_text);
    // Readers only.
    FITS_Processor();
    ~FITS_Processor() override;

    bool write_frame_8bit(const uint8_t* frame) override;
    bool write_frame_16bit(const uint16_t* frame) override;

    // *buffer null: the reader allocates width x height x planes samples (new[], owned by the
    // caller, also after a failure); otherwise it fills the caller's buffer of that size.
    // read_pixels false: sizes only. Throws std::runtime_error.
    void load_fits_8bit(uint8_t** buffer, int32_t& width, int32_t& height, int32_t& planes,
                        int32_t& bitpix, const std::string& path, bool read_pixels);
    void load_fits_16bit(uint16_t** buffer, int32_t& width, int32_t& height, int32_t& planes,
                         int32_t& bitpix, const std::string& path, bool read_pixels);

    // Keywords of the last file read: -1.0 / empty when absent.
    double get_pixel_size_x() const { return pixel_size_x; }
    double get_pixel_size_y() const { return pixel_size_y; }
    const std::string& get_object_ra_text() const { return object_ra_text; }
    const std::string& get_object_dec_text() const { return object_dec_text; }

    // The keywords a captured frame's header carries (metadata tables, camera state, controls),
    // into the open CFITSIO file `fits` (a fitsfile*). A failure leaves its text in the error
    // text; the file stays usable.
    void write_frame_keywords(void* fits);
    // The times of a stack of frames over those of the last frame: DATE-OBS and LOCALTIM the
    // start of its first frame (microseconds since the epoch), EXPTIME and EXPOSURE the sum of
    // its frames' exposures in seconds.
    void write_stack_times(void* fits, int64_t first_start_us, double total_seconds);

    // Comment of a control keyword: "native (P% of range)" with display units on, else the value.
    static std::string control_comment(int32_t value, const int32_t* range, bool display_units);
    // Why `name` cannot stand as a custom header keyword, or empty: a keyword name has 1 to 8
    // letters, digits, "-" and "_" (small letters are written as capitals), and it is none of
    // the keywords the file's own structure or this writer uses. A row refused here is left out
    // of every file.
    static std::string custom_keyword_problem(const std::string& name);

private:
    template <typename T> bool write_frame_checked(const T* frame);
    template <typename T> void write_single(const T* frame);
    template <typename T> void write_split(const T* frame);
    template <typename T> void load_fits(T** buffer, int32_t& width, int32_t& height,
                                         int32_t& planes, int32_t& bitpix,
                                         const std::string& path, bool read_pixels);
    // `fits` is the open CFITSIO file (kept out of this header: its macros would leak).
    void setup_metadata(const int32_t* control_ranges);
    void write_metadata(void* fits);
    void write_control_keywords(void* fits);
    // Local: at `offset_hours` from UTC, or in the computer's zone when it is not a number.
    std::string observation_time_text(bool local, double offset_hours) const;
    static std::string observation_time_text(bool local, int64_t stamp_us, double offset_hours);
    void set_fits_error(int status);
    void write_int_key(void* fits, const char* name, int value, const char* comment);
    void write_text_key(void* fits, const char* name, const std::string& value, const char* comment);
    void write_double_key(void* fits, const char* name, double value, const char* comment);
    void write_float_key(void* fits, const char* name, float value, const char* comment);

    long axis_lengths[3] = {0, 0, 0};
    uint32_t pixel_count = 0;
    int32_t axis_count = 2;
    int32_t image_type = 8;
    int32_t sample_type = 11;
    int32_t split_channels = 0;
    double pixel_size_x = -1.0;
    double pixel_size_y = -1.0;
    std::string object_ra_text;
    std::string object_dec_text;
    std::array<int32_t, 18> control_values{};
    std::array<std::string, 18> control_names;
    std::array<std::string, 18> control_comments;
    // The ranges of the control slots (minimum, maximum, current each), for the comments of
    // the values a frame's record gives.
    std::array<int32_t, 36> slot_ranges{};
    bool slot_ranges_known = false;
    bool display_units = false;
    // The frame's own record, or one made of the capture state when the frame came without.
    Frame_Record frame_facts() const;
    std::string software_text;
    std::string last_error;
    // Keywords whose text was changed to fit the header, logged once a run.
    std::set<std::string> replaced_keywords;
    std::vector<uint8_t> planar_8, plane_r_8, plane_g_8, plane_b_8;
    std::vector<uint16_t> planar_16, plane_r_16, plane_g_16, plane_b_16;
    Capture_State* capture_state = nullptr;
};

} // namespace Orvantel
