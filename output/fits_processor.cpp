#include "output/fits_processor.h"
#include "output/fits_signature.h"

#include "app/common_helpers.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "app/version_info.h"

#include <fitsio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace Orvantel {

namespace {

constexpr const char* exists_text = "[FITS] File already exists, terminating capture. The full path was: ";
// Most samples the readers take from one file (about 268 million: 512 MB of 16-bit samples).
constexpr uint64_t max_read_samples = uint64_t{1} << 28;

struct Control_Slot {
    const char* keyword;
    Control_Id control_type;
};
using C = Control_Id;
constexpr Control_Slot control_slots[12] = {
    {"GAIN", C::gain},           {"GAMMA", C::gamma}, {"BRIGHT", C::brightness}, {"CONTRAST", C::contrast},
    {"SHARP", C::sharpness},     {"HUE", C::hue},     {"SATURATE", C::saturation}, {"WB-R", C::wb_red},
    {"WB-B", C::wb_blue},        {"WB-G", C::wb_green}, {"WB", C::white_balance}, {"BLKLEVEL", C::black_level},
};

// Keywords every file carries: its structure, and what write_metadata and the control slots
// write. A custom row of one of these names would overwrite it (or the file's layout).
constexpr const char* program_keywords[] = {
    "SIMPLE",   "BITPIX",   "NAXIS",    "EXTEND",   "END",      "BZERO",    "BSCALE",   "BLANK",
    "XTENSION", "PCOUNT",   "GCOUNT",   "COMMENT",  "HISTORY",  "CONTINUE", "COMMENT1", "COLRCCD",
    "CCD-TEMP", "COLORTYP", "BAYERPAT", "SWCREATE", "EXPTIME",  "EXPOSURE", "XBINNING", "YBINNING",
    "DATE-OBS", "LOCALTIM", "ROWORDER", "RA",       "DEC",      "LONGSTRN", "NCOMBINE",
};

// The most characters of a string value one header card holds: 80 less the keyword, "= " and
// the two quotes. A longer value goes over CONTINUE cards (the long-string convention).
constexpr size_t card_value_characters = 68;

// Standard keywords whose value is a number (pixel size in micrometres, focal length and
// aperture in millimetres), by keyword index.
bool numeric_keyword(int32_t index) { return index == 4 || index == 5 || index == 7 || index == 8; }

// A header value is printable ASCII. Each character outside it (a whole UTF-8 sequence, or a
// control character) becomes "?".
std::string header_ascii(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++at;
            continue;
        }
        out += '?';
        ++at;
        if (c >= 0xC0)
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                ++at;
    }
    return out;
}

std::string status_text(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return text;
}

const char* bayer_name(int32_t pattern)
{
    switch (pattern) {
    case Ids::bayer_rggb: return "RGGB";
    case Ids::bayer_bggr: return "BGGR";
    case Ids::bayer_gbrg: return "GBRG";
    case Ids::bayer_grbg: return "GRBG";
    default: return "Unknown";
    }
}

template <typename T> constexpr int fits_sample_type() { return sizeof(T) == 1 ? TBYTE : TUSHORT; }

// CFITSIO will not create over an existing file, and knows nothing of O_EXCL. Each file is
// therefore written under a private name beside its target and linked into place at the
// end: the link fails if the name was taken meanwhile, and a failed write leaves nothing.
class Fits_Target {
public:
    explicit Fits_Target(const std::string& final_path) : target(final_path)
    {
        std::string pattern = final_path + ".part-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd >= 0) {
            ::close(fd);
            ::unlink(name.data());
            temp = name.data();
        } else {
            temp = final_path + ".part";
        }
    }
    ~Fits_Target()
    {
        if (fits) {
            int status = 0;
            fits_close_file(fits, &status);
        }
        if (!placed)
            ::unlink(temp.c_str());
    }
    int create()
    {
        int status = 0;
        fits_create_diskfile(&fits, temp.c_str(), &status);
        return status;
    }
    int close()
    {
        int status = 0;
        fits_close_file(fits, &status);
        fits = nullptr;
        return status;
    }
    // Moves the finished file to its name; throws OverWrite_Exception if the name is taken.
    void place()
    {
        if (::link(temp.c_str(), target.c_str()) == 0) {
            ::unlink(temp.c_str());
            placed = true;
            return;
        }
        if (errno == EEXIST) {
            log_line(exists_text + target, Log_Level::info);
            throw OverWrite_Exception();
        }
        // File systems without hard links (FAT on a camera card): test, then rename.
        if (::access(target.c_str(), F_OK) == 0) {
            log_line(exists_text + target, Log_Level::info);
            throw OverWrite_Exception();
        }
        if (::rename(temp.c_str(), target.c_str()) != 0)
            throw std::runtime_error("There was an error in the FITS routine. Unable to name the file " + target +
                                     ": " + std::strerror(errno));
        placed = true;
    }
    fitsfile* fits = nullptr;

private:
    std::string target;
    std::string temp;
    bool placed = false;
};

} // namespace

FITS_Processor::FITS_Processor(Main_Settings& settings_record, Capture_State& state, const int32_t* control_ranges,
                               int frame_width, int frame_height, int frame_planes, int depth, std::string* error)
{
    log_line("[FITS] Constructing FITS Object", Log_Level::constructed);
    error_text = error;
    capture_state = &state;
    width = static_cast<uint16_t>(frame_width);
    height = static_cast<uint16_t>(frame_height);
    planes = frame_planes == 3 ? 3 : 1;
    bit_depth = depth == 16 ? 16 : 8;
    pixel_count = static_cast<uint32_t>(width) * height;
    std::unique_lock metadata_guard(settings_record.metadata_lock);
    axis_lengths[0] = width;
    axis_lengths[1] = height;
    split_channels = settings_record.Metadata_FITS.fits_colour_type;
    metadata_guard.unlock();
    image_type = bit_depth == 8 ? BYTE_IMG : USHORT_IMG;
    sample_type = bit_depth == 8 ? TBYTE : TUSHORT;

    if (planes == 1) {
        axis_count = 2;
    } else if (split_channels == 1) {
        axis_count = 2;
        if (bit_depth == 8) {
            plane_r_8.resize(pixel_count), plane_g_8.resize(pixel_count), plane_b_8.resize(pixel_count);
        } else {
            plane_r_16.resize(pixel_count), plane_g_16.resize(pixel_count), plane_b_16.resize(pixel_count);
        }
    } else {
        axis_count = 3;
        axis_lengths[2] = 3;
        if (bit_depth == 8)
            planar_8.resize(static_cast<size_t>(pixel_count) * 3);
        else
            planar_16.resize(static_cast<size_t>(pixel_count) * 3);
    }
    settings = &settings_record;
    setup_metadata(control_ranges);
    own_format = output_fits;
    make_file_name(settings_record);
    log_line_values("[FITS] Parameters: ", frame_width, frame_height, planes, pixel_count, Log_Level::info);
}

FITS_Processor::FITS_Processor() { log_line("[FITS] Constructing FITS Object", Log_Level::constructed); }

FITS_Processor::FITS_Processor(Main_Settings& settings_record, Capture_State& state, const int32_t* control_ranges,
                               int frame_planes, std::string* error)
{
    error_text = error;
    capture_state = &state;
    settings = &settings_record;
    planes = frame_planes == 3 ? 3 : 1;
    setup_metadata(control_ranges);
}

void FITS_Processor::write_frame_keywords(void* fits)
{
    write_metadata(fits);
    write_control_keywords(fits);
}

void FITS_Processor::write_stack_times(void* fits, int64_t first_start_us, double total_seconds)
{
    const float seconds = static_cast<float>(total_seconds);
    write_float_key(fits, "EXPTIME", seconds, "Exposure in seconds");
    write_float_key(fits, "EXPOSURE", seconds, "Exposure in seconds");
    double offset_hours = std::numeric_limits<double>::quiet_NaN();
    if (settings) {
        std::lock_guard metadata_guard(settings->metadata_lock);
        offset_hours = settings->fits_metadata.local_utc_offset_hours;
    }
    write_text_key(fits, "DATE-OBS", observation_time_text(false, first_start_us, 0.0), "UTC, start of observation");
    write_text_key(fits, "LOCALTIM", observation_time_text(true, first_start_us, offset_hours),
                   "Local time, start of observation");
}

FITS_Processor::~FITS_Processor() { log_line("[FITS] Destroying FITS Object", Log_Level::destroyed); }

std::string FITS_Processor::control_comment(int32_t value, const int32_t* range, bool display_units)
{
    if (display_units && range) {
        const int percent = percent_of_range(static_cast<float>(range[0]), static_cast<float>(range[1]),
                                             static_cast<float>(value));
        // An empty range places the value nowhere: the plain value says more than a marker.
        if (percent != unset_value)
            return "native (" + std::to_string(percent) + "% of range)";
    }
    return std::to_string(value);
}

std::string FITS_Processor::custom_keyword_problem(const std::string& name)
{
    const bool legal = !name.empty() && name.size() <= 8 && std::all_of(name.begin(), name.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return (u < 0x80 && std::isalnum(u) != 0) || c == '-' || c == '_';
    });
    if (!legal)
        return "a FITS keyword name has 1 to 8 characters: letters, digits, \"-\" and \"_\"";
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto same = [&](const char* keyword) { return upper == keyword; };
    // NAXIS1, NAXIS2, ... describe the axes.
    const bool axis = upper.rfind("NAXIS", 0) == 0 &&
                      std::all_of(upper.begin() + 5, upper.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (axis || std::any_of(std::begin(program_keywords), std::end(program_keywords), same) ||
        std::any_of(std::begin(fits_standard_keywords), std::end(fits_standard_keywords), same) ||
        std::any_of(std::begin(control_slots), std::end(control_slots),
                    [&](const Control_Slot& slot) { return upper == slot.keyword; }))
        return "Orvantel writes this keyword itself";
    return {};
}

void FITS_Processor::setup_metadata(const int32_t* control_ranges)
{
    log_line("[FITS] Setting up metadata", Log_Level::info);
    Version_Record record;
    software_text = "Orvantel Zivizuv (" + get_software_version(record) + ")";
    display_units = settings && settings->General.display_units;
    slot_ranges_known = control_ranges != nullptr;
    for (size_t slot = 0; slot < 12; ++slot) {
        const Control_Id type = control_slots[slot].control_type;
        if (control_ranges)
            std::copy_n(control_ranges + 3 * control_index(type), 3, slot_ranges.begin() + 3 * slot);
        control_names[slot] = control_slots[slot].keyword;
        control_values[slot] = static_cast<int32_t>(stored_control_value(*capture_state, type));
        control_comments[slot] = control_comment(control_values[slot],
                                                 control_ranges ? control_ranges + 3 * control_index(type) : nullptr,
                                                 display_units);
    }
    log_line("[FITS] Metadata setup", Log_Level::info);
}

void FITS_Processor::set_fits_error(int status)
{
    last_error = "There was an error in the FITS routine. " + status_text(status) + ": " + std::strerror(errno);
}

void FITS_Processor::write_int_key(void* file, const char* name, int value, const char* comment)
{
    fitsfile* fits = static_cast<fitsfile*>(file);
    int status = 0;
    if (fits_update_key(fits, TINT, name, &value, comment, &status))
        log_line(std::string("[FITS] Error writing keyword ") + name + " " + status_text(status), Log_Level::info);
}

void FITS_Processor::write_text_key(void* file, const char* name, const std::string& value, const char* comment)
{
    fitsfile* fits = static_cast<fitsfile*>(file);
    int status = 0;
    const std::string text = header_ascii(value);
    // A text the header cannot hold as it stands (from the camera, a site profile or an older
    // metadata file: the dialog refuses such texts) is written readable and said once a run.
    if (text != value && replaced_keywords.insert(name).second)
        log_line(std::string("[FITS] ") + name + " holds characters a FITS header cannot carry (plain ASCII only), " +
                     "written as '" + text + "'",
                 Log_Level::constructed);
    if (text.size() > card_value_characters) {
        // Whole, over CONTINUE cards; LONGSTRN (once a file) tells readers the convention.
        fits_write_key_longwarn(fits, &status);
        const size_t last = text.find_last_not_of(' ');
        if (status == 0 && last != std::string::npos && text[last] == '&') {
            // The convention reads a text's last "&" as "continued", and readers drop it: one
            // more "&" and an empty CONTINUE card keep it a character of the text.
            int absent = 0;
            fits_delete_key(fits, name, &absent);
            fits_write_key_longstr(fits, name, (text.substr(0, last + 1) + "&").c_str(), comment, &status);
            char empty_continue[] = "CONTINUE  ''";
            if (status == 0)
                fits_write_record(fits, empty_continue, &status);
        } else if (status == 0) {
            fits_update_key_longstr(fits, name, text.c_str(), comment, &status);
        }
    } else {
        fits_update_key(fits, TSTRING, name, const_cast<char*>(text.c_str()), comment, &status);
    }
    if (status)
        log_line(std::string("[FITS] Error writing keyword ") + name + " " + status_text(status), Log_Level::info);
}

void FITS_Processor::write_double_key(void* file, const char* name, double value, const char* comment)
{
    fitsfile* fits = static_cast<fitsfile*>(file);
    int status = 0;
    if (fits_update_key(fits, TDOUBLE, name, &value, comment, &status))
        log_line(std::string("[FITS] Error writing keyword ") + name + " " + status_text(status), Log_Level::info);
}

void FITS_Processor::write_float_key(void* file, const char* name, float value, const char* comment)
{
    fitsfile* fits = static_cast<fitsfile*>(file);
    int status = 0;
    if (fits_update_key(fits, TFLOAT, name, &value, comment, &status))
        log_line(std::string("[FITS] Error writing keyword ") + name + " " + status_text(status), Log_Level::info);
}

std::string FITS_Processor::observation_time_text(bool local, double offset_hours) const
{
    return observation_time_text(local, frame_facts().start_us, offset_hours);
}

Frame_Record FITS_Processor::frame_facts() const
{
    if (frame_record.known() || !capture_state)
        return frame_record;
    const Capture_State& s = *capture_state;
    Frame_Record record;
    const int32_t units = s.exposure_units_per_ms.load();
    record.exposure_us = units > 0 ? static_cast<int64_t>(static_cast<double>(s.exposure.load()) * 1000.0 / units) : -1;
    record.gain = s.gain.load();
    record.offset = s.black_level.load();
    record.binning = s.binning.load();
    record.temperature = s.sensor_temperature.load();
    record.start_us = s.exposure_start_time_us;
    return record;
}

std::string FITS_Processor::observation_time_text(bool local, int64_t stamp_us, double offset_hours)
{
    int64_t seconds = stamp_us / 1000000;
    int64_t micro = stamp_us % 1000000;
    if (micro < 0) {
        micro += 1000000;
        --seconds;
    }
    // Local time in the program's own zone (a manual offset may differ from the computer's).
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (local)
        parts = program_local_time(when, offset_hours);
    else
        gmtime_r(&when, &parts);
    char text[48];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(micro / 1000));
    return std::string(text) + millis;
}

void FITS_Processor::write_metadata(void* fits)
{
    try {
        // The metadata dialog may be replacing these texts on the GUI thread.
        std::lock_guard metadata_guard(settings->metadata_lock);
        const Fits_Metadata_Settings& meta = settings->fits_metadata;
        const std::map<int32_t, std::string>& table =
            settings->Fits_Metadata.auto_populate ? meta.auto_keyword_values : meta.keyword_values;
        const int32_t count = meta.keyword_count < 13 ? meta.keyword_count : 13;
        for (int32_t i = 0; i < count; ++i) {
            auto entry = table.find(i);
            std::string value = entry == table.end() || entry->second.empty() ? fits_not_set : entry->second;
            // FILTER: the wheel's reading taken when this frame was named.
            if (i == 12 && frame_filter_set)
                value = frame_filter.empty() ? fits_not_set : frame_filter;
            if ((i == 1 || i == 2) && settings->Fits_Metadata.block_geographical_data &&
                entry != table.end() && !entry->second.empty())
                value = "Blocked";
            if (numeric_keyword(i)) {
                // A size is a number when it is known; a camera that does not know one reports
                // -1 (or NaN), which is no size at all.
                if (const std::optional<double> number = number_text_value(value)) {
                    if (std::isfinite(*number) && *number > 0)
                        write_double_key(fits, fits_standard_keywords[i], *number, "");
                    else
                        write_text_key(fits, fits_standard_keywords[i], fits_not_set, "");
                    continue;
                }
            }
            write_text_key(fits, fits_standard_keywords[i], value, "");
        }
        write_text_key(fits, "COMMENT1", meta.comment.empty() ? fits_not_set : meta.comment, "");

        for (size_t i = 0; i < meta.custom_names.size(); ++i) {
            const std::string& name = meta.custom_names[i];
            if (name.compare(0, 7, fits_not_set) == 0)
                continue;
            if (const std::string problem = custom_keyword_problem(name); !problem.empty()) {
                log_line("[FITS] Custom keyword " + name + " left out: " + problem, Log_Level::constructed);
                continue;
            }
            write_text_key(fits, name.c_str(), meta.custom_values.at(i), "");
        }

        const Capture_State& s = *capture_state;
        const Frame_Record facts = frame_facts();
        const bool debayer = s.debayer_enabled.load();
        write_int_key(fits, "COLRCCD", (planes == 3 || debayer) ? 1 : 0, "Colour = 1, Greyscale = 0");
        const double temperature = facts.temperature;
        if (temperature == -255.0 || !std::isfinite(temperature))
            write_text_key(fits, "CCD-TEMP", "Not Supported", "");
        else
            write_double_key(fits, "CCD-TEMP", temperature, "Sensor Temperature");
        if (debayer) {
            // What this file holds: three planes are the debayered picture, one the mosaic.
            const bool rgb = planes == 3;
            const char* pattern = bayer_name(s.bayer_pattern.load());
            write_text_key(fits, "COLORTYP", rgb ? "RGB" : pattern, "");
            write_text_key(fits, "BAYERPAT", rgb ? "NONE" : pattern, "");
        }
        write_text_key(fits, "SWCREATE", software_text, "Software version");
        if (facts.exposure_us >= 0) {
            // In floating point: a 0.5 ms exposure is 0.0005 s, not 0. A sum holds the light of
            // all its frames.
            const float seconds = static_cast<float>(facts.exposure_seconds());
            write_float_key(fits, "EXPTIME", seconds, "Exposure in seconds");
            write_float_key(fits, "EXPOSURE", seconds, "Exposure in seconds");
        } else {
            log_line("[FITS] Exposure units per millisecond is 0, EXPTIME not written", Log_Level::warning);
        }
        if (facts.frames_summed > 1)
            write_int_key(fits, "NCOMBINE", facts.frames_summed, "Number of frames summed");
        write_int_key(fits, "XBINNING", facts.binning, "X Binning value");
        write_int_key(fits, "YBINNING", facts.binning, "Y Binning value");
        write_text_key(fits, "DATE-OBS", observation_time_text(false, 0.0), "UTC, start of observation");
        write_text_key(fits, "LOCALTIM", observation_time_text(true, meta.local_utc_offset_hours),
                       "Local time, start of observation");
        write_text_key(fits, "ROWORDER", "TOP-DOWN", "FITS Orientation");
        // Only a position the mount panel gave (it sets OBJCTRA and OBJCTDEC with it): without
        // one there is none to write, not 0, 0.
        const auto gathered = [&](int32_t index) {
            const auto entry = meta.auto_keyword_values.find(index);
            return entry != meta.auto_keyword_values.end() && !entry->second.empty();
        };
        if (gathered(10) && gathered(11) && std::isfinite(meta.object_ra) && std::isfinite(meta.object_dec)) {
            write_float_key(fits, "RA", static_cast<float>(meta.object_ra), "Right Ascension Decimal");
            write_float_key(fits, "DEC", static_cast<float>(meta.object_dec), "Declination Decimal");
        }
    } catch (const std::exception& e) {
        set_error(e.what());
    }
}

void FITS_Processor::write_control_keywords(void* fits)
{
    // Gain and offset as the frame was exposed with them; the others as the run began.
    const Frame_Record facts = frame_facts();
    for (size_t slot = 0; slot < 12; ++slot) {
        int32_t value = control_values[slot];
        std::string comment = control_comments[slot];
        const Control_Id type = control_slots[slot].control_type;
        const int32_t own = type == Control_Id::gain ? facts.gain : type == Control_Id::black_level ? facts.offset
                                                                                                    : unset_value;
        if (own != unset_value && own != value) {
            value = own;
            comment = control_comment(value, slot_ranges_known ? slot_ranges.data() + 3 * slot : nullptr,
                                      display_units);
        }
        if (value != unset_value)
            write_int_key(fits, control_names[slot].c_str(), value, comment.c_str());
    }
}

template <typename T> void FITS_Processor::write_single(const T* frame)
{
    make_output_path(false);
    skip_taken_names(false);
    if (target_exists(exists_text))
        throw OverWrite_Exception();
    Fits_Target target(path);
    int status = target.create();
    if (status == 0)
        fits_create_img(target.fits, image_type, axis_count, axis_lengths, &status);
    if (status == 0) {
        write_metadata(target.fits);
        write_control_keywords(target.fits);
        const T* data = frame;
        long count = static_cast<long>(pixel_count);
        if (planes == 3) {
            std::vector<T>& planar = [this]() -> std::vector<T>& {
                if constexpr (sizeof(T) == 1) return planar_8; else return planar_16;
            }();
            for (uint32_t i = 0; i < pixel_count; ++i) {
                planar[i] = frame[3 * i];
                planar[pixel_count + i] = frame[3 * i + 1];
                planar[2 * pixel_count + i] = frame[3 * i + 2];
            }
            data = planar.data();
            count *= 3;
        }
        fits_write_img(target.fits, fits_sample_type<T>(), 1, count, const_cast<T*>(data), &status);
    }
    if (status == 0)
        status = target.close();
    if (status != 0) {
        set_fits_error(status);
        throw std::runtime_error(last_error);
    }
    target.place();
}

template <typename T> void FITS_Processor::write_split(const T* frame)
{
    std::vector<T>* plane_buffers[3];
    if constexpr (sizeof(T) == 1) {
        plane_buffers[0] = &plane_r_8, plane_buffers[1] = &plane_g_8, plane_buffers[2] = &plane_b_8;
    } else {
        plane_buffers[0] = &plane_r_16, plane_buffers[1] = &plane_g_16, plane_buffers[2] = &plane_b_16;
    }
    for (uint32_t i = 0; i < pixel_count; ++i) {
        (*plane_buffers[0])[i] = frame[3 * i];
        (*plane_buffers[1])[i] = frame[3 * i + 1];
        (*plane_buffers[2])[i] = frame[3 * i + 2];
    }
    static const char* tags[3] = {"__R", "__G", "__B"};
    for (int c = 0; c < 3; ++c) {
        channel_tag = tags[c];
        make_output_path(true, c == 0);
        if (target_exists(exists_text))
            throw OverWrite_Exception();
        Fits_Target target(path);
        int status = target.create();
        if (status == 0)
            fits_create_img(target.fits, image_type, 2, axis_lengths, &status);
        if (status == 0) {
            write_metadata(target.fits);
            write_control_keywords(target.fits);
            fits_write_img(target.fits, fits_sample_type<T>(), 1, static_cast<long>(pixel_count),
                           plane_buffers[c]->data(), &status);
        }
        if (status == 0)
            status = target.close();
        // A channel that cannot be written is reported, not silently missing.
        if (status != 0) {
            set_fits_error(status);
            throw std::runtime_error(last_error);
        }
        target.place();
    }
}

template <typename T> bool FITS_Processor::write_frame_checked(const T* frame)
{
    // A frame of the other depth would be read past its end.
    if (!capture_state || bit_depth != sizeof(T) * 8) {
        set_error("Save format not supported for your specific settings.");
        return false;
    }
    try {
        if (split_channels == 1 && planes == 3)
            write_split(frame);
        else
            write_single(frame);
    } catch (const std::runtime_error& e) {
        set_error(e.what());
        return false;
    }
    return true;
}

// The colour cube and the split files keep red, green, blue.
bool FITS_Processor::write_frame_8bit(const uint8_t* frame) { return write_frame_checked(in_file_order(frame, false)); }

bool FITS_Processor::write_frame_16bit(const uint16_t* frame)
{
    return write_frame_checked(in_file_order(frame, false));
}

template <typename T>
void FITS_Processor::load_fits(T** buffer, int32_t& out_width, int32_t& out_height, int32_t& out_planes,
                               int32_t& out_bitpix, const std::string& file_path, bool read_pixels)
{
    fitsfile* fits = nullptr;
    int status = 0;
    auto fail = [&](int code) {
        int ignored = 0;
        if (fits)
            fits_close_file(fits, &ignored);
        const std::string text = status_text(code);
        log_line_value("[FITS] Unable to open fits file, the status code was: " + text + " | Code is: ", code,
                       Log_Level::error);
        throw std::runtime_error("Unable to open FITS file.\n\n" + text);
    };
    auto refuse = [&](const std::string& reason) {
        int ignored = 0;
        fits_close_file(fits, &ignored);
        log_line("[FITS] Unable to open fits file: " + reason, Log_Level::error);
        throw std::runtime_error("Unable to open FITS file.\n\n" + reason);
    };

    if (const std::string problem = fits_file_signature_problem(file_path); !problem.empty())
        refuse(problem);
    if (fits_open_diskfile(&fits, file_path.c_str(), READONLY, &status)) {
        fits = nullptr;
        fail(status);
    }
    int bitpix = 0, naxis = 0;
    long lengths[3] = {0, 0, 0};
    if (fits_get_img_param(fits, 3, &bitpix, &naxis, lengths, &status))
        fail(status);
    if (naxis != 2 && !(naxis == 3 && lengths[2] == 3))
        refuse("Only images with two axes, or three axes with three colour planes, can be read (NAXIS = " +
               std::to_string(naxis) + (naxis == 3 ? ", NAXIS3 = " + std::to_string(lengths[2]) : "") + ").");
    if (lengths[0] <= 0 || lengths[1] <= 0 || lengths[0] > 65535 || lengths[1] > 65535)
        refuse("The image size " + std::to_string(lengths[0]) + " x " + std::to_string(lengths[1]) +
               " is not supported.");
    const int32_t frame_planes = naxis == 2 ? 1 : 3;
    {
        // The header's promise is checked against the file before anything is allocated.
        const uint64_t samples = static_cast<uint64_t>(lengths[0]) * static_cast<uint64_t>(lengths[1]) * frame_planes;
        if (samples > max_read_samples)
            refuse("The image size " + std::to_string(lengths[0]) + " x " + std::to_string(lengths[1]) +
                   (frame_planes == 3 ? " x 3" : "") + " is not supported.");
        LONGLONG header_start = 0, data_start = 0, data_end = 0;
        if (fits_get_hduaddrll(fits, &header_start, &data_start, &data_end, &status))
            fail(status);
        std::error_code ec;
        const uint64_t file_bytes = std::filesystem::file_size(file_path, ec);
        const uint64_t data_bytes = samples * static_cast<uint64_t>(std::abs(bitpix) / 8);
        if (ec || static_cast<uint64_t>(data_start) + data_bytes > file_bytes)
            refuse("The file is shorter than its header says: the image needs " + std::to_string(data_bytes) +
                   " bytes of data.");
    }

    if (read_pixels) {
        if (sizeof(T) == 1 && bitpix != BYTE_IMG)
            refuse("The image is not an 8-bit image (BITPIX = " + std::to_string(bitpix) + ").");

        int key_status = 0;
        float value = 0.0f;
        pixel_size_x = fits_read_key(fits, TFLOAT, "XPIXSZ", &value, nullptr, &key_status) ? -1.0 : value;
        key_status = 0;
        pixel_size_y = fits_read_key(fits, TFLOAT, "YPIXSZ", &value, nullptr, &key_status) ? -1.0 : value;
        char text[FLEN_VALUE] = {};
        key_status = 0;
        object_ra_text = fits_read_key(fits, TSTRING, "OBJCTRA", text, nullptr, &key_status) ? "" : text;
        key_status = 0;
        text[0] = '\0';
        object_dec_text = fits_read_key(fits, TSTRING, "OBJCTDEC", text, nullptr, &key_status) ? "" : text;

        const size_t area = static_cast<size_t>(lengths[0]) * static_cast<size_t>(lengths[1]);
        const size_t n = area * frame_planes;
        if (*buffer == nullptr) {
            *buffer = new (std::nothrow) T[n];
            if (*buffer == nullptr)
                refuse("Not enough memory to read the image.");
        }
        std::unique_ptr<T[]> temporary;
        T* destination = *buffer;
        if (frame_planes == 3) {
            temporary.reset(new (std::nothrow) T[n]);
            if (!temporary)
                refuse("Not enough memory to read the image.");
            destination = temporary.get();
        }
        int any_null = 0;
        if (fits_read_img(fits, fits_sample_type<T>(), 1, static_cast<LONGLONG>(n), nullptr, destination,
                          &any_null, &status))
            fail(status);
        fits_close_file(fits, &status);
        fits = nullptr;
        if (frame_planes == 3) {
            T* out = *buffer;
            for (size_t i = 0; i < area; ++i) {
                out[3 * i] = destination[i];
                out[3 * i + 1] = destination[area + i];
                out[3 * i + 2] = destination[2 * area + i];
            }
        }
    } else {
        fits_close_file(fits, &status);
    }
    out_width = static_cast<int32_t>(lengths[0]);
    out_height = static_cast<int32_t>(lengths[1]);
    out_planes = frame_planes;
    out_bitpix = bitpix;
}

void FITS_Processor::load_fits_8bit(uint8_t** buffer, int32_t& w, int32_t& h, int32_t& p, int32_t& bitpix,
                                    const std::string& file_path, bool read_pixels)
{
    load_fits(buffer, w, h, p, bitpix, file_path, read_pixels);
}

void FITS_Processor::load_fits_16bit(uint16_t** buffer, int32_t& w, int32_t& h, int32_t& p, int32_t& bitpix,
                                     const std::string& file_path, bool read_pixels)
{
    load_fits(buffer, w, h, p, bitpix, file_path, read_pixels);
}

} // namespace Orvantel
