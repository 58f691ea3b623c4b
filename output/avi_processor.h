#pragma once
// Uncompressed AVI writer (one video stream) with the OpenDML extension for files past the
// first RIFF chunk. Mono frames are "Y800", colour frames (3 bytes per pixel, B G R) "DIB ".
#include "output/file_sink.h"
#include "output/output_engine.h"

#include <vector>

namespace Orvantel {

class AVI_Processor : public Output_Engine {
public:
    static constexpr uint64_t default_riff_limit = 1069977600ULL;
    static constexpr uint64_t default_group_span = 3674419200ULL;

    // frame_estimate: the frame count the save handler expects; it only sizes the tables.
    AVI_Processor(Main_Settings& settings, int width, int height, int64_t frame_estimate,
                  int samples_per_pixel, std::string* error_text);
    ~AVI_Processor() override;

    bool open_container() override;
    bool write_frame_8bit(const uint8_t* frame) override;
    bool close_container(int frame_count) override;
    std::string container_name() override;

    // Test hook: smaller RIFF chunks and index groups so that the extended layout can be
    // exercised with small files. Call before open_container.
    void set_chunk_limits(uint64_t riff_limit, uint64_t group_span);

    uint32_t frames_per_riff() const { return frames_per_riff_; }

    int64_t frame_count_offset() const override { return dmlh_frames_position; }

private:
    struct Riff_Entry {               // one "AVIX" chunk
        int64_t size_position = 0;
        int64_t movi_size_position = 0;
        int64_t end_position = 0;
    };

    // Where a frame's data (after its 8-byte chunk header) lies, from the layout.
    uint64_t frame_data_position(uint32_t frame) const;
    bool fail(const std::string& text, bool with_errno = true);
    // Writes (end - size_position - 4) into the size field at size_position.
    bool patch_size(int64_t size_position, int64_t end, const char* name);
    void start_avix();
    void put_index_chunk(uint32_t first_frame, uint32_t count, bool reserved_chunk, std::vector<uint8_t>& out) const;
    void put_idx1_entries(uint32_t count, std::vector<uint8_t>& out) const;
    bool finish(const char* who);
    // The frame counts and the sizes of the data brought up to date during the run.
    void refresh_header();

    uint64_t riff_limit = default_riff_limit;
    uint64_t group_span = default_group_span;
    uint32_t frames_per_riff_ = 0;

    File_Sink file;
    char fourcc[5] = "Y800";
    uint16_t frame_rate = 30;
    int16_t riff_number = -1;
    uint16_t samples = 1;
    uint64_t frame_bytes = 0;         // stored bytes of one frame (DIB rows padded to 4 bytes)
    uint64_t chunk_bytes = 0;         // frame bytes padded to a word
    uint32_t row_bytes = 0;           // bytes of one row as passed in
    uint32_t stride = 0;              // bytes of one stored row
    uint32_t frames_in_riff = 0;
    uint32_t total_frames = 0;        // frames written successfully
    int64_t frame_estimate = 0;
    std::vector<Riff_Entry> riff_table;
    std::vector<uint8_t> padded_frame;   // only when DIB rows need padding

    int64_t hdrl_size_position = 0;
    int64_t avih_frames_position = 0;
    int64_t strh_length_position = 0;
    int64_t dmlh_frames_position = 0;
    int64_t indx_size_position = 0;
    int64_t first_ix_size_position = 0;
    int64_t first_ix_end = 0;
    int64_t idx1_size_position = 0;
    int64_t idx1_end = 0;
    int64_t first_movi_size_position = 0;
    int64_t first_movi_end = 0;
    bool extended = false;
    bool write_failed = false;        // a frame failed: the file takes no more
    Header_Refresh refresh;
};

} // namespace Orvantel
