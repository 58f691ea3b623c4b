/*
 * Writes a frame as one PNG through libpng. A frame enters by the 8-bit or 16-bit call, is put in
 * red-first order, and write_png names and opens the file, points the row table into the frame and
 * hands both to encode_png. libpng errors end inside encode_png and come back as a number and a
 * message, which write_png turns into the error text and false. Capture frames go to newly created
 * files; the single picture replaces its predecessor only after encoding and closing succeeded.
 * The row table is shared by successive calls, so one object handles one frame at a time.
 */
#include "output/png_processor.h"

#include "app/log.h"
#include "output/file_sink.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <unistd.h>

namespace Orvantel {

namespace {

struct Png_Failure {
    char message[256];
};

// libpng requires that an error handler never returns. The message is kept in the caller's struct,
// cut to 255 characters, because the jump abandons libpng's own frames.
void on_png_error(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<Png_Failure*>(png_get_error_ptr(png));
    if (failure)
        std::snprintf(failure->message, sizeof failure->message, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

// Returning lets libpng carry on: a warning reaches the log but does not fail the frame.
void on_png_warning(png_structp, png_const_charp message)
{
    log_line(std::string("[PNG] libpng warning: ") + (message ? message : ""), Log_Level::warning);
}

// Everything between setjmp and a libpng error lives in plain C objects, so the jump back
// skips no destructor. Returns 0, 1 (structure creation failed) or 2 (libpng error).
int encode_png(std::FILE* file, uint32_t w, uint32_t h, int depth, int colour_type,
               png_bytepp rows, Png_Failure* failure, bool* info_failed)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, on_png_error, on_png_warning);
    if (!png)
        return 1;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *info_failed = true;
        return 1;
    }
    // Set only once both structures exist, so the cleanup here can free both. Neither pointer
    // changes afterwards, which keeps their values defined after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 2;
    }
    png_init_io(png, file);
    // Stored, unfiltered: capture rates matter more than file size here.
    png_set_compression_level(png, 0);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // A zero width or height is refused by libpng here and ends as result 2.
    png_set_IHDR(png, info, w, h, depth, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    // PNG keeps 16-bit samples high byte first: 0x1234, lying in a little-endian host's memory as
    // 34 12, must reach the file as 12 34.
    png_write_png(png, info, depth == 16 ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

} // namespace

PNG_Processor::PNG_Processor(Main_Settings& settings_record, int frame_width, int frame_height,
                             int depth, int samples_per_pixel, std::string* error)
{
    log_line("[PNG] Engine constructing PNG object", Log_Level::constructed);
    error_text = error;
    width = static_cast<uint16_t>(frame_width);
    height = static_cast<uint16_t>(frame_height);
    bit_depth = depth == 16 ? 16 : 8;
    // Anything but 3 samples is treated as grey, as any depth but 16 is treated as 8.
    channels = samples_per_pixel == 3 ? 3 : 1;
    planes = uint16_t(channels);
    colour_type = channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    bytes_per_sample = bit_depth == 16 ? 2 : 1;
    rows.assign(height, nullptr);
    own_format = output_png;
    make_file_name(settings_record);
    log_line_values("[PMG] Parameters: ", frame_width, frame_height, 0,
                    static_cast<int64_t>(frame_width) * frame_height * samples_per_pixel, Log_Level::info);
}

// The settings' index stands one low from here until write_png takes it, so the object must be
// used for exactly one write. `planes` stays 0, so in_file_order passes the picture through
// unchanged: it must arrive as red, green, blue.
PNG_Processor::PNG_Processor(Main_Settings& settings_record, int frame_width, int frame_height,
                             std::string* error)
{
    log_line("[PNG] Constructing PNG Object, constructor 2", Log_Level::constructed);
    error_text = error;
    width = static_cast<uint16_t>(frame_width);
    height = static_cast<uint16_t>(frame_height);
    bit_depth = 8;
    channels = 3;
    colour_type = PNG_COLOR_TYPE_RGB;
    bytes_per_sample = 1;
    histogram_image = true;
    single_image = true;
    rows.assign(height, nullptr);
    // The picture carries the index of the last capture file; naming it restores the index.
    settings_record.Filename_Parameters.index -= 1;
    own_format = output_png;
    try {
        make_file_name(settings_record);
    } catch (...) {
        // No write will follow a failed construction, so the index is put back here.
        settings_record.Filename_Parameters.index += 1;
        throw;
    }
}

PNG_Processor::~PNG_Processor() { log_line("[PNG] Destroyed PNG Object", Log_Level::destroyed); }

bool PNG_Processor::write_frame_8bit(const uint8_t* frame)
{
    // Refused before write_png runs, so a frame of the wrong depth uses up no file index.
    if (bit_depth != 8) {
        set_error("Save format not supported for your specific settings.");
        return false;
    }
    return write_png(in_file_order(frame, false));
}

bool PNG_Processor::write_frame_16bit(const uint16_t* frame)
{
    if (bit_depth != 16) {
        set_error("Save format not supported for your specific settings.");
        return false;
    }
    return write_png(in_file_order(frame, false));
}

bool PNG_Processor::write_png(const void* frame)
{
    make_output_path(false);
    if (!single_image)
        skip_taken_names(false);
    std::FILE* file = nullptr;
    // The single picture replaces its own earlier file: written beside it, then renamed over.
    Replacement_File replacement(path);
    if (single_image) {
        const int fd = replacement.open();
        if (fd >= 0) {
            file = ::fdopen(fd, "wb");
            if (file)
                replacement.release_fd();
        }
    } else {
        static const char* exists_text = "[PNG] File already exists, terminating capture. The full path was: ";
        if (target_exists(exists_text))
            throw OverWrite_Exception();
        // A file that appears after the check above still makes this creation throw instead of
        // being overwritten.
        file = create_exclusive(exists_text, "wb");
    }
    if (!file) {
        set_error(std::string(std::strerror(errno)) + " writing PNG file");
        return false;
    }

    // For example, 1920 pixels of 3 channels at 2 bytes give 11520, so row 1 starts 11520 bytes
    // into the frame; rows carry no padding.
    const size_t row_bytes = static_cast<size_t>(width) * channels * bytes_per_sample;
    const uint8_t* bytes = static_cast<const uint8_t*>(frame);
    for (uint32_t r = 0; r < height; ++r)
        rows[r] = bytes + r * row_bytes;

    Png_Failure failure{};
    bool info_failed = false;
    const int result = encode_png(file, width, height, bit_depth, colour_type,
                                  const_cast<png_bytepp>(rows.data()), &failure, &info_failed);
    // Closed whatever the result; buffered data may be written only now, so a full disk can first
    // show here, and the rename must wait for it.
    const bool closed = std::fclose(file) == 0;
    if (result == 1) {
        set_error(info_failed ? "png_create_info_struct allocation failed" : "png_create_write_struct allocation failed");
    } else if (result == 2) {
        set_error(std::string("PNG write error: ") + failure.message);
    } else if (!closed) {
        set_error(std::string("PNG write error: ") + std::strerror(errno));
    } else if (single_image && !replacement.commit()) {
        set_error(std::string("PNG write error: ") + std::strerror(errno));
    } else {
        return true;
    }
    // A half-written picture is no picture: do not leave it for the user to find (the single
    // picture's temporary goes with its object, the earlier picture stays).
    if (!single_image)
        ::unlink(path.c_str());
    return false;
}

} // namespace Orvantel
