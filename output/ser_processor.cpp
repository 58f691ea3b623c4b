#include "output/ser_processor.h"

#include "app/log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace Orvantel {

namespace {

constexpr int64_t unix_epoch_ticks = 621355968000000000LL;
constexpr size_t initial_stamp_capacity = 500000;

int64_t now_unix_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string system_error() { return std::strerror(errno); }

// The three header texts are exactly 40 bytes: cut, or filled with spaces.
std::string header_text(const std::string& text)
{
    std::string field = text.substr(0, 40);
    field.resize(40, ' ');
    return field;
}

template <typename T> bool put(std::FILE* file, T value)
{
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    return std::fwrite(bytes, 1, sizeof(T), file) == sizeof(T);
}

} // namespace

int64_t SER_Processor::ticks_from_unix_us(int64_t unix_us)
{
    return (unix_us / 1000) * 10000 + unix_epoch_ticks;
}

SER_Processor::SER_Processor(Main_Settings& settings_record, int frame_width, int frame_height,
                             int colour, int depth, std::string* error)
{
    log_line("[SER] Constructing SER Object", 33);
    error_text = error;
    width = static_cast<uint16_t>(frame_width);
    height = static_cast<uint16_t>(frame_height);
    bit_depth = static_cast<uint16_t>(depth);
    colour_id = colour;
    image_width = frame_width;
    image_height = frame_height;
    pixel_depth = depth;
    observer = settings_record.Metadata_SER.observer_name;
    instrument = settings_record.Metadata_SER.camera_name;
    telescope = settings_record.Metadata_SER.telescope_name;
    const uint32_t samples = (colour == 100 || colour == 101) ? 3 : 1;
    planes = static_cast<uint16_t>(samples);
    frame_bytes = static_cast<uint32_t>(frame_width) * static_cast<uint32_t>(frame_height) * samples *
                  (depth == 16 ? 2 : 1);
    time_stamps_on = settings_record.Metadata_SER.ser_time_stamps;
    if (time_stamps_on)
        time_stamps.reserve(initial_stamp_capacity);
    make_file_name(settings_record);
    log_line_values("[SER] Parameters: ", frame_width, frame_height, samples, frame_bytes, 37);
}

SER_Processor::~SER_Processor()
{
    if (file)
        std::fclose(file);   // an unclosed run keeps FrameCount 0
    log_line("[SER] Destroyed SER Object", 34);
}

std::string SER_Processor::container_name() { return "SER"; }

bool SER_Processor::open_container()
{
    make_output_path(false);
    if (target_exists("[SER] File already exists, terminating capture. The full path was: "))
        throw OverWrite_Exception();
    file = create_exclusive("[SER] File already exists, terminating capture. The full path was: ", "wb+");
    if (!file) {
        set_error("Unable to open SER container: " + system_error());
        return false;
    }

    const int64_t now_us = now_unix_us();
    date_time_utc = ticks_from_unix_us(now_us);
    // The zone offset in force now, so that a run in summer time is stamped in summer time.
    std::time_t now = static_cast<std::time_t>(now_us / 1000000);
    std::tm local{};
    localtime_r(&now, &local);
    date_time_local = date_time_utc + static_cast<int64_t>(local.tm_gmtoff) * 10000000LL;

    bool text_ok = std::fwrite(file_id.data(), 1, 14, file) == 14;
    bool number_ok = put(file, lu_id) && put(file, colour_id) && put(file, little_endian) &&
                     put(file, image_width) && put(file, image_height) && put(file, pixel_depth);
    long position = std::ftell(file);
    if (position < 0) {
        set_error("Unable to get the position of the Frame Count Header " + system_error());
        return false;
    }
    frame_count_position = static_cast<int32_t>(position);
    number_ok = put(file, int32_t{0}) && number_ok;
    for (const std::string* text : {&observer, &instrument, &telescope})
        text_ok = std::fwrite(header_text(*text).data(), 1, 40, file) == 40 && text_ok;
    number_ok = put(file, date_time_local) && put(file, date_time_utc) && number_ok;
    if (!text_ok || !number_ok) {
        set_error(std::string("SER stream write failed (") + (text_ok ? "number" : "text") +
                  ") in step 1: " + system_error());
        return false;
    }
    return true;
}

bool SER_Processor::write_frame(const void* frame)
{
    if (!file) {
        set_error("Frame Write Error 1: the SER container is not open");
        return false;
    }
    if (std::fwrite(frame, 1, frame_bytes, file) != frame_bytes) {
        set_error("Frame Write Error 1: " + system_error());
        return false;
    }
    ++frames_written;
    if (time_stamps_on) {
        time_stamps.push_back(ticks_from_unix_us(now_unix_us()));
        ++stamp_count;
    }
    return true;
}

bool SER_Processor::write_frame_8bit(const uint8_t* frame) { return write_frame(frame); }

bool SER_Processor::write_frame_16bit(const uint16_t* frame) { return write_frame(frame); }

bool SER_Processor::close_container(int count)
{
    if (!file) {
        set_error("SER Close Error: the SER container is not open");
        return false;
    }
    // The header can only count frames that are whole in the file, and the trailer must
    // start right after the last of them: a frame that failed half-way is cut off.
    frame_count = count < 0 ? 0 : count > frames_written ? frames_written : count;
    const off_t frames_end = 178 + static_cast<off_t>(frames_written) * frame_bytes;
    std::clearerr(file);
    if (::fseeko(file, frames_end, SEEK_SET) != 0 || std::fflush(file) != 0 ||
        ::ftruncate(::fileno(file), frames_end) != 0) {
        set_error("SER Close Error: " + system_error());
        std::fclose(file);
        file = nullptr;
        return false;
    }
    bool number_ok = true;
    if (time_stamps_on && !time_stamps.empty()) {
        // Little-endian on disk, as the header; the host is little-endian too.
        number_ok = std::fwrite(time_stamps.data(), sizeof(int64_t), time_stamps.size(), file) ==
                    time_stamps.size();
    }
    if (std::fseek(file, frame_count_position, SEEK_SET) != 0) {
        set_error("Unable to write frame count" + system_error());
        std::fclose(file);
        file = nullptr;
        return false;
    }
    number_ok = put(file, frame_count) && number_ok;
    int saved_errno = errno;
    int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0) {
        set_error("SER Close Error: " + system_error());
        return false;
    }
    if (!number_ok) {
        errno = saved_errno;
        set_error("SER stream write failed (number) in step 2: " + system_error());
        return false;
    }
    return true;
}

} // namespace Orvantel
