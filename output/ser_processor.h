#pragma once
// SER video writer: 178-byte header, the frames as passed in, optional per-frame UTC stamps.
#include "output/file_sink.h"
#include "output/output_engine.h"

#include <vector>

namespace Orvantel {

class SER_Processor : public Output_Engine {
public:
    // colour_id in SER numbering: 0 mono, 8 RGGB, 9 GRBG, 10 GBRG, 11 BGGR, 100 RGB, 101 BGR.
    SER_Processor(Main_Settings& settings, int width, int height, int colour_id, int bit_depth,
                  std::string* error_text);
    ~SER_Processor() override;

    bool open_container() override;
    bool write_frame_8bit(const uint8_t* frame) override;
    bool write_frame_16bit(const uint16_t* frame) override;
    bool close_container(int frame_count) override;
    std::string container_name() override;

    // 100 ns ticks since 0001-01-01 of a Unix time in microseconds, kept to whole milliseconds.
    static int64_t ticks_from_unix_us(int64_t unix_us);

    int64_t frame_count_offset() const override { return frame_count_position; }

private:
    bool write_frame(const void* frame, uint32_t sample_bytes);
    bool finish(const char* who);
    // The header's frame count brought up to the frames in the file, during the run.
    void refresh_header();

    std::string file_id = "LUCAM-RECORDER";
    std::string observer;
    std::string instrument;
    std::string telescope;
    int32_t lu_id = 0;
    int32_t colour_id = 0;
    int32_t little_endian = 0;   // 0 with little-endian samples: what SER readers expect
    int32_t image_width = 0;
    int32_t image_height = 0;
    int32_t pixel_depth = 0;
    int32_t frame_count = 0;
    int64_t date_time_local = 0;
    int64_t date_time_utc = 0;
    File_Sink file;
    int32_t frame_count_position = 38;
    uint32_t sample_bytes = 1;
    uint32_t frame_bytes = 0;
    std::vector<int64_t> time_stamps;   // grows past its first 500,000 entries
    bool time_stamps_on = false;
    int32_t stamp_count = 0;
    int32_t frames_written = 0;   // whole frames in the file
    Header_Refresh refresh;
};

} // namespace Orvantel
