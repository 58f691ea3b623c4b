#include "output/bmp_processor.h"

#include "app/log.h"

#include <cerrno>
#include <cstring>

namespace Orvantel {

namespace {

void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

BMP_Processor::BMP_Processor(Main_Settings& settings_record, int frame_width, int frame_height,
                             int samples_per_pixel, std::string* error)
{
    log_line("[BMP] Constructing BMP Object", Log_Level::constructed);
    error_text = error;
    width = static_cast<uint16_t>(frame_width);
    height = static_cast<uint16_t>(frame_height);
    if (samples_per_pixel == 1) {
        grey_expansion = true;
        expansion_buffer.assign(static_cast<size_t>(width) * height * 3, 0);
    }
    planes = 3;
    own_format = output_bmp;
    make_file_name(settings_record);
    log_line_values("[BMP] Parameters: ", frame_width, frame_height, 3,
                    static_cast<int64_t>(frame_width) * frame_height * 3, Log_Level::info);
}

BMP_Processor::~BMP_Processor() { log_line("[BMP] Destroyed BMP Object", Log_Level::destroyed); }

bool BMP_Processor::write_frame_8bit(const uint8_t* frame)
{
    const size_t pixels = static_cast<size_t>(width) * height;
    if (!grey_expansion)
        frame = in_file_order(frame, true);   // a 24-bit bitmap keeps blue first
    if (grey_expansion) {
        uint8_t* out = expansion_buffer.data();
        for (size_t i = 0; i < pixels; ++i, out += 3)
            out[0] = out[1] = out[2] = frame[i];
        frame = expansion_buffer.data();
    }

    const uint32_t row_bytes = static_cast<uint32_t>(width) * 3;
    const uint32_t pad = (4 - row_bytes % 4) % 4;
    const uint32_t image_size = (row_bytes + pad) * height;
    std::memcpy(file_header, "BM", 2);
    put32(file_header + 2, 54 + image_size);
    put32(file_header + 6, 0);
    put32(file_header + 10, 54);
    std::memset(info_header, 0, sizeof info_header);
    put32(info_header + 0, 40);
    put32(info_header + 4, width);
    put32(info_header + 8, static_cast<uint32_t>(-static_cast<int32_t>(height)));   // top-down rows
    put16(info_header + 12, 1);
    put16(info_header + 14, 24);
    put32(info_header + 16, 0);
    put32(info_header + 20, image_size);

    make_output_path(false);
    skip_taken_names(false);
    static const char* exists_text = "[BMP] File already exists, terminating capture. The full path was: ";
    if (target_exists(exists_text))
        throw OverWrite_Exception();
    std::FILE* file = create_exclusive(exists_text, "wb+");
    if (!file) {
        set_error(std::string("Unable to open the bitmap file: ") + std::strerror(errno));
        return false;
    }
    if (std::fwrite(file_header, 1, 14, file) != 14 || std::fwrite(info_header, 1, 40, file) != 40 ||
        std::fseek(file, 54, SEEK_SET) != 0) {
        set_error(std::string("Windows Bitmap write error: ") + std::strerror(errno));
        std::fclose(file);
        return false;
    }
    static const uint8_t zeros[4] = {};
    for (uint32_t row = 0; row < height; ++row) {
        if (std::fwrite(frame + static_cast<size_t>(row) * row_bytes, 1, row_bytes, file) != row_bytes) {
            set_error(std::string("Windows Bitmap write error: ") + std::strerror(errno));
            std::fclose(file);
            return false;
        }
        if (pad && std::fwrite(zeros, 1, pad, file) != pad) {
            set_error(std::string("Bitmap Padding Error: ") + std::strerror(errno));
            std::fclose(file);
            return false;
        }
    }
    // Buffered rows reach the disk only here: a full disk shows up at close.
    if (std::fclose(file) != 0) {
        set_error(std::string("Windows Bitmap write error: ") + std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace Orvantel
