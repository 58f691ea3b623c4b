#include "output/ser_processor.h"

#include "app/log.h"
#include "app/orv_ids.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <ctime>
#include <string>
#include <utility>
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

// The three header texts are exactly 40 bytes: cut, or filled with spaces. The texts are UTF-8,
// so a cut never falls inside a character (a lone lead byte would make the field unreadable).
std::string header_text(const std::string& text)
{
    size_t length = std::min<size_t>(text.size(), 40);
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    std::string field = text.substr(0, length);
    field.resize(40, ' ');
    return field;
}

template <typename T> void put(File_Sink& file, T value)
{
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    file.append(bytes, sizeof(T));
}

} // namespace

int64_t SER_Processor::ticks_from_unix_us(int64_t unix_us)
{
    return (unix_us / 1000) * 10000 + unix_epoch_ticks;
}

SER_Processor::SER_Processor(Main_Settings& settings_record, int frame_width, int frame_height,
                             int colour, int depth, std::string* error)
{
    log_line("[SER] Constructing SER Object", Log_Level::constructed);
    error_text = error;
    width = static_cast<uint16_t>(frame_width);
    height = static_cast<uint16_t>(frame_height);
    bit_depth = static_cast<uint16_t>(depth);
    colour_id = colour;
    image_width = frame_width;
    image_height = frame_height;
    pixel_depth = depth;
    {
        // The observer dialog may be replacing them on the GUI thread.
        std::lock_guard texts(settings_record.metadata_lock);
        observer = settings_record.Metadata_SER.observer_name;
        instrument = settings_record.Metadata_SER.camera_name;
        telescope = settings_record.Metadata_SER.telescope_name;
        time_stamps_on = settings_record.Metadata_SER.ser_time_stamps;
    }
    // The observer dialog refuses a longer text; one from elsewhere (a camera's own name, an
    // older settings file) is cut, and the log says how.
    for (const auto& [name, text] : {std::pair{"observer", &observer}, std::pair{"camera", &instrument},
                                     std::pair{"telescope", &telescope}})
        if (text->size() > 40)
            log_line(std::string("[SER] The ") + name + " text is " + std::to_string(text->size()) +
                         " bytes and the header keeps 40: written as '" + header_text(*text) + "'",
                     Log_Level::constructed);
    const uint32_t samples = (colour == Ids::ser_rgb || colour == Ids::ser_bgr) ? 3 : 1;
    planes = static_cast<uint16_t>(samples);
    sample_bytes = depth == 16 ? 2 : 1;
    frame_bytes = static_cast<uint32_t>(frame_width) * static_cast<uint32_t>(frame_height) * samples * sample_bytes;
    if (time_stamps_on)
        time_stamps.reserve(initial_stamp_capacity);
    own_format = output_ser;
    make_file_name(settings_record);
    log_line_values("[SER] Parameters: ", frame_width, frame_height, samples, frame_bytes, Log_Level::info);
}

SER_Processor::~SER_Processor()
{
    // A run that ends without close_container (an error path, a forced stop) still leaves a
    // readable file: its header counts the frames that reached the disk.
    if (file.is_open())
        finish("[SER] Closing an unfinished container: ");
    log_line("[SER] Destroyed SER Object", Log_Level::destroyed);
}

std::string SER_Processor::container_name() { return "SER"; }

bool SER_Processor::open_container()
{
    make_output_path(false);
    skip_taken_names(false);
    if (target_exists("[SER] File already exists, terminating capture. The full path was: "))
        throw OverWrite_Exception();
    const int fd = create_exclusive_fd("[SER] File already exists, terminating capture. The full path was: ");
    if (fd < 0) {
        set_error("Unable to open SER container: " + system_error());
        return false;
    }
    file.attach(fd);

    const int64_t now_us = now_unix_us();
    date_time_utc = ticks_from_unix_us(now_us);
    // The program's zone as it stands now (the one its other files and logs keep), so that a
    // run in summer time is stamped in summer time.
    const std::time_t now = static_cast<std::time_t>(now_us / 1000000);
    date_time_local = date_time_utc + program_zone_offset_seconds(settings, now) * 10000000LL;

    file.append(file_id.data(), 14);
    put(file, lu_id);
    put(file, colour_id);
    put(file, little_endian);
    put(file, image_width);
    put(file, image_height);
    put(file, pixel_depth);
    frame_count_position = static_cast<int32_t>(file.position());
    put(file, int32_t{0});
    for (const std::string* text : {&observer, &instrument, &telescope})
        file.append(header_text(*text).data(), 40);
    put(file, date_time_local);
    put(file, date_time_utc);
    refresh.start();
    if (!file.flush()) {
        set_error("SER stream write failed in step 1: " + system_error());
        // Not even the header fits: no file is better than a broken one.
        file.close();
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool SER_Processor::write_frame(const void* frame, uint32_t bytes_per_sample)
{
    if (!file.is_open()) {
        set_error("Frame Write Error 1: the SER container is not open");
        return false;
    }
    // A frame of the other depth would be read past its end, or saved half.
    if (bytes_per_sample != sample_bytes) {
        set_error("Save format not supported for your specific settings.");
        return false;
    }
    if (!file.write(frame, frame_bytes)) {
        set_error("Frame Write Error 1: " + system_error());
        return false;
    }
    ++frames_written;
    const int64_t captured_us = frame_stamp_us;
    frame_stamp_us = 0;
    if (time_stamps_on) {
        time_stamps.push_back(ticks_from_unix_us(captured_us > 0 ? captured_us : now_unix_us()));
        ++stamp_count;
    }
    if (refresh.due())
        refresh_header();
    return true;
}

void SER_Processor::refresh_header()
{
    // The frames reach the disk before the count that claims them: after a power cut the
    // header never counts more frames than the file holds. The stamps can only follow the
    // last frame, at the close.
    if (!file.sync_data() || !file.patch_u32(frame_count_position, static_cast<uint32_t>(frames_written)))
        log_line("[SER] Unable to bring the frame count up to date: " + system_error(), Log_Level::warning);
}

// Colour frames in the order the header's colour id names (100 red first, 101 blue first).
bool SER_Processor::write_frame_8bit(const uint8_t* frame)
{
    return write_frame(in_file_order(frame, colour_id == Ids::ser_bgr), 1);
}

bool SER_Processor::write_frame_16bit(const uint16_t* frame)
{
    return write_frame(in_file_order(frame, colour_id == Ids::ser_bgr), 2);
}

bool SER_Processor::close_container(int count)
{
    if (!file.is_open()) {
        set_error("SER Close Error: the SER container is not open");
        return false;
    }
    if (count != frames_written)
        log_line_values("[SER] Frames counted by the caller / in the file: ", count, frames_written, 0, 0,
                        Log_Level::warning);
    return finish("SER Close Error: ");
}

// The header counts exactly the frames whole in the file (whatever the caller counted:
// a smaller count would make readers take frames for stamps), and is fixed before the
// trailer goes on: a trailer that does not fit is dropped, the frames stay readable.
bool SER_Processor::finish(const char* who)
{
    frame_count = frames_written;
    const int64_t frames_end = 178 + static_cast<int64_t>(frames_written) * frame_bytes;
    // Cuts off a frame that failed half-way; never lengthens the file.
    if (!file.truncate(frames_end) || !file.patch_u32(frame_count_position, static_cast<uint32_t>(frame_count))) {
        set_error(who + system_error());
        log_line(std::string(who) + system_error(), Log_Level::error);
        file.close();
        return false;
    }
    if (time_stamps_on && !time_stamps.empty()) {
        // Little-endian on disk, as the header; the host is little-endian too.
        if (!file.write(time_stamps.data(), time_stamps.size() * sizeof(int64_t))) {
            log_line("[SER] The frame time stamps do not fit on the disk and were left out: " + system_error(),
                     Log_Level::error);
            if (!file.truncate(frames_end)) {
                set_error(who + system_error());
                file.close();
                return false;
            }
        }
    }
    if (!file.close()) {
        set_error(who + system_error());
        return false;
    }
    return true;
}

} // namespace Orvantel
