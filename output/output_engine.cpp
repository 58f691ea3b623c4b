/*
 * Builds the output path of each frame and creates its file so that an existing one is never
 * replaced, with defaults for the operations a format may leave out. make_file_name fixes the
 * folder, prefix and extension and must run first; make_output_path then cuts the path back to
 * that stem and appends index, time, channel tag and suffix for each file. The next index lives
 * both here and in the settings record, where file_names_lock guards it together with the filter
 * reading. create_exclusive_fd has the last word on a name that is already taken, whatever the
 * earlier lstat checks found.
 */
#include "output/output_engine.h"

#include "app/common_helpers.h"
#include "app/log.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <cmath>
#include <limits>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* OverWrite_Exception::what() const noexcept
{
    return "File already exists in the specified directory. Make sure that you are using timestamps "
           "and/or a unique index number.\n\nThe capture session has been terminated to protect "
           "your data from overwrite.";
}

void log_line_values(const std::string& text, int64_t a, int64_t b, int64_t c, int64_t d, Log_Level level)
{
    log_line(text + std::to_string(a) + " / " + std::to_string(b) + " / " + std::to_string(c) +
                 " / " + std::to_string(d),
             level);
}

namespace Orvantel {

namespace {

// Pads with zeros so that names sort by index: 42 gives "000042".
std::string six_digits(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06d", value);
    return text;
}

} // namespace

// Keeps one part of a name from adding a directory level: "a/b" becomes "a-b". A part that is
// exactly "." or ".." throws instead of being altered.
std::string file_name_component(const std::string& text, const char* what)
{
    if (text == "." || text == "..")
        throw std::runtime_error(std::string("The ") + what + " \"" + text +
                                 "\" cannot be used in a file name.");
    std::string clean = text;
    for (char& c : clean) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // every UTF-8 letter would turn into dashes.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '-';
    }
    return clean;
}

// Unlike file_name_component this never throws: the name is altered until it fits. An empty name
// stays empty.
std::string filter_file_name(const std::string& name)
{
    std::string out;
    out.reserve(std::min(name.size(), filter_file_name_bytes));
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f || std::strchr("/\\<>:\"|?*", c)) {
            out += '-';
        } else if (c == '.' && i + 1 < name.size() && name[i + 1] == '.') {
            // A run of dots becomes a single dash, so "a..b" gives "a-b"; a lone dot, as in
            // "f2.8", is kept.
            while (i + 1 < name.size() && name[i + 1] == '.')
                ++i;
            out += '-';
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out.size() > filter_file_name_bytes) {
        // out[cut] is the first byte to be dropped. If it continues a character, that character
        // began before the limit, so the cut moves back to its start and the whole character goes.
        size_t cut = filter_file_name_bytes;
        // Back to the first byte of a character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    if (out == ".")
        out = "-";
    return out;
}

Output_Engine::~Output_Engine() = default;

bool Output_Engine::open_container() { return true; }

bool Output_Engine::close_container(int) { return true; }

std::string Output_Engine::container_name() { return {}; }

bool Output_Engine::write_frame_16bit(const uint16_t*)
{
    set_error("Save format not supported for your specific settings.");
    return false;
}

void Output_Engine::set_error(const std::string& text)
{
    if (error_text)
        *error_text = text;
}

namespace {

// Swaps the first and third sample of each pixel, which turns RGB into BGR and BGR into RGB alike.
// The result lies in `copy` and holds until the next call with the same vector; frames of
// unchanged size reuse its memory.
template <typename T>
const T* reordered(const T* frame, std::vector<T>& copy, size_t pixels)
{
    copy.resize(pixels * 3);
    T* out = copy.data();
    for (size_t p = 0; p < pixels; ++p, frame += 3, out += 3) {
        out[0] = frame[2];
        out[1] = frame[1];
        out[2] = frame[0];
    }
    return copy.data();
}

} // namespace

// Returns the caller's own pointer when no swap is needed, otherwise one into reordered_8, which
// the next swapped 8-bit frame overwrites.
const uint8_t* Output_Engine::in_file_order(const uint8_t* frame, bool file_bgr)
{
    if (planes != 3 || !source_bgr || *source_bgr == file_bgr || !frame)
        return frame;
    return reordered(frame, reordered_8, size_t(width) * height);
}

const uint16_t* Output_Engine::in_file_order(const uint16_t* frame, bool file_bgr)
{
    if (planes != 3 || !source_bgr || *source_bgr == file_bgr || !frame)
        return frame;
    return reordered(frame, reordered_16, size_t(width) * height);
}

// Keeps a pointer to `record`, which later calls read again, so the record must outlive the naming
// of the run's files.
void Output_Engine::make_file_name(Main_Settings& record)
{
    settings = &record;
    std::lock_guard names(record.file_names_lock);
    file_index = record.Filename_Parameters.index;
    // -1 is legitimate: the histogram picture steps back one index before naming itself.
    if (file_index < -1 || file_index > 99999)
        file_index = 0;

    prefix = file_name_component(record.Filename_Parameters.prefix, "prefix");
    // Files are named by their own format, whatever another run left in the record.
    extension = file_name_component(format_extension(record, own_format, record.Filename_Parameters.extension),
                                    "extension");

    folder = record.Filename_Parameters.path + record.run_folder + "/";
    path = folder + prefix + "__";
    // Everything up to here is shared by the run's files; make_output_path shortens the path to
    // this length before each new name.
    stem_length = path.size();

    take_filter_reading();
}

// The stem length is measured again here; with the old one the next name would lose the added
// text.
void Output_Engine::add_to_prefix(const std::string& text)
{
    prefix += file_name_component(text, "prefix");
    path = folder + prefix + "__";
    stem_length = path.size();
}

void Output_Engine::take_filter_reading()
{
    // Called with file_names_lock held: the name's suffix and the FITS FILTER value come from
    // the one reading of the wheel the filter-wheel panel left there.
    const Main_Settings& record = *settings;
    frame_filter_set = record.filter_keyword_set;
    frame_filter = record.filter_keyword;
    // The wheel turned (or took another filter) while this frame was exposed: no filter was in
    // place for all of it.
    const bool moved_during_exposure = frame_record.start_steady_ns > 0 && record.filter_changed_ns > frame_record.start_steady_ns;
    if (moved_during_exposure) {
        // Set but empty: a value is given for the frame, and it names no filter.
        frame_filter_set = true;
        frame_filter.clear();
    }
    if (histogram_image)
        suffix = "__histogram";
    else if (record.filter_name_enabled && !record.filter_name.empty() && !moved_during_exposure)
        suffix = "_" + filter_file_name(record.filter_name) + "__data";
    else
        suffix = "__data";
}

// Uses the current index, then stores the following one in the record, so a later make_file_name
// continues from there. After 99999 comes 0.
void Output_Engine::make_output_path(bool with_channel_tag, bool new_frame)
{
    index_text = six_digits(file_index);
    file_index = (file_index + 1 < 100000) ? file_index + 1 : 0;
    if (settings) {
        std::lock_guard names(settings->file_names_lock);
        settings->Filename_Parameters.index = file_index;
        // The wheel may have turned since the last frame.
        if (new_frame)
            take_filter_reading();
    }

    path.resize(stem_length);
    path += index_text;
    if (settings && settings->Capture_Parameters.timestamp_toggle) {
        make_time_stamp();
        path += "__";
        path += time_stamp;
    }
    if (with_channel_tag)
        path.append(channel_tag, 0, 3);
    path += suffix;
    path += extension;
}

// lstat also reports a dangling symbolic link as taken, in agreement with the exclusive open
// later. Passing new_frame as false keeps the filter reading already taken for this frame.
void Output_Engine::skip_taken_names(bool with_channel_tag)
{
    struct stat info;
    // Every index once at most: with all of them taken the caller's check refuses the name.
    for (int tries = 0; tries < 100000 && ::lstat(path.c_str(), &info) == 0; ++tries) {
        log_line("[OUTPUT] File already exists, the next file index is used: " + path, Log_Level::warning);
        make_output_path(with_channel_tag, false);
    }
}

namespace {

// NaN stands for "no settings"; program_zone_offset_seconds then falls back to the system's zone.
double zone_hours_of(const Main_Settings* settings)
{
    if (!settings)
        return std::numeric_limits<double>::quiet_NaN();
    std::lock_guard hold(settings->metadata_lock);
    return settings->fits_metadata.local_utc_offset_hours;
}

} // namespace

// A configured extension is kept, in its own spelling, when it suits the format: TIFF keeps
// ".TIFF" but turns ".png" into ".tif".
std::string format_extension(const Main_Settings& settings, int format, const std::string& configured)
{
    std::string lower = configured;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto named = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return lower == n; });
    };
    switch (format) {
    case output_avi: return named({".avi"}) ? configured : ".avi";
    case output_bmp: return named({".bmp"}) ? configured : ".bmp";
    case output_ser: return named({".ser"}) ? configured : ".ser";
    case output_tiff: return named({".tif", ".tiff"}) ? configured : ".tif";
    case output_png: return named({".png"}) ? configured : ".png";
    case output_fits: {
        if (named({".fits", ".fit", ".fts"}))
            return configured;
        const int32_t choice = settings.Metadata_FITS.file_extension;
        return choice == 0 ? ".fits" : choice == 1 ? ".fit" : ".fts";
    }
    default: return configured;
    }
}

std::tm program_zone_time(const Main_Settings* settings, std::time_t when)
{
    return program_local_time(when, zone_hours_of(settings));
}

// A configured offset of 5.5 hours gives 19800 seconds. NaN or anything beyond 24 hours gives the
// system zone's offset at `when`, daylight saving included.
int64_t program_zone_offset_seconds(const Main_Settings* settings, std::time_t when)
{
    const double hours = zone_hours_of(settings);
    if (std::isfinite(hours) && std::fabs(hours) <= 24.0)
        return std::llround(hours * 3600.0);
    std::tm local{};
    localtime_r(&when, &local);
    return local.tm_gmtoff;
}

// Takes the time of naming, not the exposure's start. Hyphens replace the colons of a usual time,
// which some file systems refuse.
void Output_Engine::make_time_stamp()
{
    const std::tm local = program_zone_time(settings, std::time(nullptr));
    char text[32];
    if (settings && settings->Capture_Parameters.timestamp_adv)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
    else
        std::strftime(text, sizeof text, "%H-%M-%S", &local);
    time_stamp = text;
}

// Leaves the index as it is, so repeated calls reuse the number. The returned pointer is into
// raw_path and holds only until the next call.
const char* Output_Engine::dslr_raw_path()
{
    index_text = six_digits(file_index);
    raw_path = folder + "/DSLR_RAW/" + prefix + "-" + index_text;
    if (settings && settings->Capture_Parameters.timestamp_toggle) {
        make_time_stamp();
        raw_path += "__" + time_stamp;
    }
    raw_path += "__data";
    return raw_path.c_str();
}

// An early check only: a file may still appear between this and the creation, which
// create_exclusive_fd catches.
bool Output_Engine::target_exists(const char* log_text) const
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    log_line(std::string(log_text) + path, Log_Level::info);
    return true;
}

// O_EXCL makes the check and the creation one step. A taken name throws OverWrite_Exception; other
// failures return a negative value with errno set for the caller.
int Output_Engine::create_exclusive_fd(const char* log_text) const
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EEXIST) {
        log_line(std::string(log_text) + path, Log_Level::info);
        throw OverWrite_Exception();
    }
    return fd;
}

std::FILE* Output_Engine::create_exclusive(const char* log_text, const char* mode) const
{
    int fd = create_exclusive_fd(log_text);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        // close and unlink may change errno, so the reason fdopen failed is saved across them. The
        // file removed is the empty one created just above.
        int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
    }
    return file;
}

} // namespace Orvantel
