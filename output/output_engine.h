#pragma once
// Base of every capture-file writer and the one naming scheme all capture files follow:
//   folder + prefix + "__" + six-digit index [+ "__" + time stamp] [+ channel tag] + suffix + extension
// A writer lives for one capture run and is driven from one thread at a time (the capture
// thread, or the histogram thread for the histogram picture); it takes no lock.
#include "app/log.h"
#include "app/main_settings.h"
#include "output/frame_record.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// Thrown by a writer that finds its target file already present; the file is left untouched.
class OverWrite_Exception : public std::exception {
public:
    const char* what() const noexcept override;
};

// One log line: text, a, " / ", b, " / ", c, " / ", d (same sinks and levels as log_line).
void log_line_values(const std::string& text, int64_t a, int64_t b, int64_t c, int64_t d,
                     Log_Level level);

namespace Orvantel {

// Output format codes as the save handler and Capture_State::output_format use them.
enum Output_Format : int32_t {
    output_avi = 0,
    output_bmp = 1,
    output_ser = 2,
    output_tiff = 3,
    output_fits = 4,
    output_png = 5,
};

class Output_Engine {
public:
    virtual ~Output_Engine();

    // Frame layout: width x height x planes samples, rows top to bottom, samples of a pixel
    // interleaved; 16-bit samples in host order. False: the reason is in the error text.
    virtual bool write_frame_8bit(const uint8_t* frame) = 0;
    virtual bool open_container();
    virtual bool close_container(int frame_count);
    virtual std::string container_name();
    virtual bool write_frame_16bit(const uint16_t* frame);
    // Where an open container's header keeps its frame count (32 bits, little-endian), for
    // the note that names a container cut short; -1 for files without one.
    virtual int64_t frame_count_offset() const { return -1; }

    // Keeps the record and fixes every part of the name but the index, time stamp and channel
    // tag. Called by each writer's constructor, and again by the save handler after it changed
    // the prefix. Throws std::runtime_error for a prefix or filter name that is not a single
    // file-name component.
    void make_file_name(Main_Settings& settings);

    // The files still to come carry `text` after the prefix (a run's average: "_master").
    // The settings record is left as it is: the window may have put its own values back.
    void add_to_prefix(const std::string& text);

    // Takes the next file index (stored back into the settings) and builds `path`. A new frame
    // takes the wheel's filter afresh (the suffix and frame_filter); the further channels of a
    // split frame keep the reading of its first.
    void make_output_path(bool with_channel_tag, bool new_frame = true);

    // After make_output_path: a name already taken (a run before a crash left it, the index
    // being stored only at exit) gives way to the next file index whose name is free; nothing
    // is ever written over. Logs each name passed by.
    void skip_taken_names(bool with_channel_tag);

    // Current local time: "21-04-07", or "2024-03-09T21-04-07" with the long choice.
    void make_time_stamp();

    // Path (without extension) for the next DSLR raw file; does not consume an index.
    const char* dslr_raw_path();

    // What the next frame written was (its exposure, settings and times), for the writers
    // that say so; a writer given none says what the capture state says. Its start: a filter
    // reading that changed after it was not in place for the whole exposure, and the frame
    // names no filter (in its name or in FILTER). A stamping writer takes the start once;
    // a frame with none is stamped when it is written.
    void set_frame_record(const Frame_Record& record)
    {
        frame_record = record;
        frame_stamp_us = record.start_us;
    }
    const Frame_Record& current_frame_record() const { return frame_record; }

    // The colour frames this writer is given hold blue, green, red (else red, green, blue); each
    // writer keeps its own format's order in the file. Told before the first frame; a writer
    // not told takes the frames as its format keeps them.
    void set_source_bgr(bool bgr) { source_bgr = bgr; }

    const std::string& current_path() const { return path; }
    int32_t next_file_index() const { return file_index; }

    Output_Engine(const Output_Engine&) = delete;
    Output_Engine& operator=(const Output_Engine&) = delete;

protected:
    Output_Engine() = default;

    // True when a file or directory of the current path exists; logs `tag` + the lead text.
    bool target_exists(const char* log_text) const;
    // Creates `path` exclusively (never replacing anything). A name already taken logs
    // log_text + path and throws OverWrite_Exception; any other failure returns -1 / null
    // with errno set.
    int create_exclusive_fd(const char* log_text) const;
    std::FILE* create_exclusive(const char* log_text, const char* mode) const;
    void set_error(const std::string& text);
    // A colour frame (`planes` 3) in the order the file keeps its samples, blue first when
    // file_bgr: the frame itself when it comes in that order, else a copy with red and blue
    // exchanged. Any other frame as it is.
    const uint8_t* in_file_order(const uint8_t* frame, bool file_bgr);
    const uint16_t* in_file_order(const uint16_t* frame, bool file_bgr);
    // The filter reading and the suffix from the settings; file_names_lock held by the caller.
    void take_filter_reading();

    // The output format the writer's files are (Output_Format; -1: any), set before
    // make_file_name: its files take that format's extension whatever the record says.
    int32_t own_format = -1;
    Main_Settings* settings = nullptr;
    std::string* error_text = nullptr;
    std::string channel_tag;
    uint16_t bit_depth = 0;
    uint16_t planes = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    size_t stem_length = 0;
    std::string path;
    bool histogram_image = false;
    std::string index_text;
    std::string time_stamp;
    std::string folder;
    std::string prefix;
    std::string extension;
    std::string suffix;
    // The FITS FILTER value of the frame being named, from the same reading as the suffix;
    // frame_filter_set false: the metadata tables say.
    std::string frame_filter;
    bool frame_filter_set = false;
    Frame_Record frame_record;
    std::string raw_path;
    int32_t file_index = 0;
    int64_t frame_stamp_us = 0;   // the next frame's stamp, used once
    std::optional<bool> source_bgr;   // not told: the frames come in the format's own order
    std::vector<uint8_t> reordered_8;
    std::vector<uint16_t> reordered_16;
};

// The extension of the files of output format `format`: `configured` when it already names
// that format (".tif" or ".tiff"; ".fit", ".fits" or ".fts"), otherwise the format's own (for
// FITS the metadata settings' choice). A code of no format keeps `configured`.
std::string format_extension(const Main_Settings& settings, int format, const std::string& configured);

// The calendar time of `when` in the zone the program is set to (the site's time settings:
// an offset, with daylight saving), or in the computer's zone until those have given one.
// Everything the program writes (file and folder names, headers, logs) keeps this one zone.
std::tm program_zone_time(const Main_Settings* settings, std::time_t when);
// The same zone's offset from UTC at `when`, in seconds (east positive).
int64_t program_zone_offset_seconds(const Main_Settings* settings, std::time_t when);

// Checks that a user-supplied text can stand as one file-name component: no "/" or "\",
// not "." or "..", no control characters. Separators are replaced by "-" in the returned
// text; "." and ".." are refused with std::runtime_error naming `what`.
std::string file_name_component(const std::string& text, const char* what);

// A filter's name as the capture file names carry it, whatever the wheel or the filter file
// says: path separators, control characters and the characters other file systems refuse
// (<>:"|?*) become "-", a run of dots one "-", and the result is cut to at most
// `filter_file_name_bytes` bytes between two UTF-8 characters. The FITS FILTER keyword keeps
// the name whole.
inline constexpr size_t filter_file_name_bytes = 40;
std::string filter_file_name(const std::string& name);

} // namespace Orvantel
