#include "output/avi_processor.h"

#include "app/log.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Orvantel {

namespace {

constexpr uint32_t reserved_index_payload = 32248;                    // first "ix00" and "indx"
constexpr uint32_t first_index_capacity = (reserved_index_payload - 24) / 8;   // 4,028 frames
constexpr uint32_t super_index_capacity = (reserved_index_payload - 24) / 16;  // 2,014 chunks
constexpr uint32_t time_base = 10000000;
constexpr uint32_t avix_header_bytes = 24;   // "RIFF" size "AVIX" "LIST" size "movi"

std::string system_error() { return std::strerror(errno); }

} // namespace

AVI_Processor::AVI_Processor(Main_Settings& settings_record, int frame_width, int frame_height,
                             int64_t estimate, int samples_per_pixel, std::string* error)
{
    log_line("[AVI] Constructing AVI Object", 33);
    error_text = error;
    width = static_cast<uint16_t>(frame_width);
    height = static_cast<uint16_t>(frame_height);
    samples = samples_per_pixel == 1 ? 1 : 3;
    planes = samples;
    frame_estimate = estimate;
    int32_t rate = settings_record.General.avi_frame_rate;
    frame_rate = (rate > 0 && rate <= 65535) ? static_cast<uint16_t>(rate) : 0;
    std::strcpy(fourcc, samples == 1 ? "Y800" : "DIB ");

    row_bytes = static_cast<uint32_t>(width) * samples;
    // Bitmap rows are stored padded to 4 bytes, as every DIB reader expects.
    stride = samples == 1 ? row_bytes : (row_bytes + 3u) & ~3u;
    frame_bytes = static_cast<uint64_t>(stride) * height;
    chunk_bytes = (frame_bytes + 1) & ~uint64_t{1};
    if (stride != row_bytes)
        padded_frame.assign(frame_bytes, 0);
    set_chunk_limits(default_riff_limit, default_group_span);

    make_file_name(settings_record);
    log_line_values("[AVI] Parameters: ", frame_width, frame_height, samples, static_cast<int64_t>(frame_bytes), 37);
    log_line_value("[AVI] Estimated (for array sizing):  ", static_cast<int>(estimate), 37);
    const uint64_t estimated_bytes = static_cast<uint64_t>(estimate > 0 ? estimate : 0) * frame_bytes;
    log_line_value("[AVI] Indices count ",
                   static_cast<int>((estimated_bytes + default_group_span - 1) / default_group_span + 2), 37);
    log_line(std::string("[AVI] FourCC ") + fourcc, 37);
}

AVI_Processor::~AVI_Processor()
{
    if (file)
        std::fclose(file);   // an unclosed file keeps its zero sizes and counts
    log_line("[AVI] Destroyed AVI Object", 34);
}

void AVI_Processor::set_chunk_limits(uint64_t limit, uint64_t span)
{
    riff_limit = limit;
    group_span = span;
    frames_per_riff_ = frame_bytes == 0 || frame_bytes > riff_limit
                           ? 0
                           : static_cast<uint32_t>(riff_limit / frame_bytes);
    riff_table.clear();
    if (frames_per_riff_ > 0 && frame_estimate > 0)
        riff_table.reserve(static_cast<size_t>(frame_estimate / frames_per_riff_) + 2);
}

std::string AVI_Processor::container_name() { return "AVI"; }

bool AVI_Processor::fail(const std::string& text, bool with_errno)
{
    set_error(with_errno ? text + system_error() : text);
    return false;
}

void AVI_Processor::put_fourcc(const char* code)
{
    if (std::fwrite(code, 1, 4, file) != 4)
        string_write_failed = true;
}

void AVI_Processor::put_u8(uint8_t value)
{
    if (std::fwrite(&value, 1, 1, file) != 1)
        number_write_failed = true;
}

void AVI_Processor::put_u16(uint16_t value)
{
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    if (std::fwrite(b, 1, 2, file) != 2)
        number_write_failed = true;
}

void AVI_Processor::put_u32(uint32_t value)
{
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(value >> (8 * i));
    if (std::fwrite(b, 1, 4, file) != 4)
        number_write_failed = true;
}

void AVI_Processor::put_u64(uint64_t value)
{
    put_u32(static_cast<uint32_t>(value));
    put_u32(static_cast<uint32_t>(value >> 32));
}

bool AVI_Processor::check_step(int step)
{
    if (!string_write_failed && !number_write_failed)
        return true;
    std::string text = "AVI Stream Write Error:";
    text += string_write_failed ? " String Error " : " Integer Error ";
    text += std::to_string(step);
    string_write_failed = number_write_failed = false;
    return fail(text, false);
}

bool AVI_Processor::tell(int64_t& position, const char* text)
{
    position = ::ftello(file);
    return position >= 0 || fail(text);
}

bool AVI_Processor::seek(int64_t position, const char* text)
{
    return ::fseeko(file, position, SEEK_SET) == 0 || fail(text);
}

bool AVI_Processor::patch_size(int64_t size_position, int64_t end, const char* name)
{
    const std::string x = name;
    int64_t here;
    if (!tell(here, ("Unable to get " + x + " end marker: ").c_str()))
        return false;
    if (!seek(size_position, ("Unable to set " + x + " start marker: ").c_str()))
        return false;
    put_u32(static_cast<uint32_t>(end - size_position - 4));
    if (!seek(here, ("Unable to set " + x + " end marker: ").c_str()))
        return false;
    return check_step(16);
}

bool AVI_Processor::patch_size_here(int64_t size_position, const char* name)
{
    int64_t here;
    if (!tell(here, (std::string("Unable to get ") + name + " end marker: ").c_str()))
        return false;
    return patch_size(size_position, here, name);
}

bool AVI_Processor::open_container()
{
    if (frame_rate == 0)
        return fail("Unable to create AVI file container: the AVI frame rate must be above 0.", false);
    if (frames_per_riff_ == 0)
        return fail("Unable to create AVI file container: the frame is too large for an AVI file.", false);

    make_output_path(false);
    if (target_exists("[AVI] File already exists, terminating capture. The full path was: "))
        throw OverWrite_Exception();
    file = create_exclusive("[AVI] File already exists, terminating capture. The full path was: ", "wb+");
    if (!file)
        return fail("Unable to create AVI file container: ");

    const uint32_t frame_size32 = static_cast<uint32_t>(frame_bytes);
    int64_t hdrl_start, strl_size_position, avih_size_position, strh_size_position,
        strf_size_position, odml_size_position, dmlh_size_position;

    put_fourcc("RIFF");
    put_u32(0);
    put_fourcc("AVI ");

    put_fourcc("LIST");
    if (!tell(hdrl_start, "Unable to get the HDRL start: "))
        return false;
    hdrl_size_position = hdrl_start;
    put_u32(0);
    put_fourcc("hdrl");

    put_fourcc("avih");
    if (!tell(avih_size_position, "Unable to get the AVIH start marker: "))
        return false;
    put_u32(56);
    put_u32(1000000u / frame_rate);
    {
        // Large colour frames at high rates pass 4 GB a second: the field tops out, not wraps.
        const uint64_t bytes_per_second = frame_rate * frame_bytes;
        put_u32(bytes_per_second > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes_per_second));
    }
    put_u32(512);
    put_u32(16);
    if (!tell(avih_frames_position, "Unable to get the position of AVIH Total Frames: "))
        return false;
    put_u32(0);
    put_u32(0);
    put_u32(1);
    put_u32(frame_size32 + 1016);
    put_u32(width);
    put_u32(height);
    for (int i = 0; i < 4; ++i)
        put_u32(0);
    if (!patch_size_here(avih_size_position, "AVIH") || !check_step(5))
        return false;

    put_fourcc("LIST");
    if (!tell(strl_size_position, "Unable to get the strl start marker: "))
        return false;
    put_u32(0);
    put_fourcc("strl");

    put_fourcc("strh");
    if (!tell(strh_size_position, "Unable to get strh start marker: "))
        return false;
    put_u32(56);
    put_fourcc("vids");
    put_fourcc(fourcc);
    put_u32(0);
    put_u16(0);
    put_u16(0);
    put_u32(0);
    put_u32(time_base / frame_rate);
    put_u32(time_base);
    put_u32(0);
    if (!tell(strh_length_position, "Unable to get the position of STRH dwLength: "))
        return false;
    put_u32(0);
    put_u32(frame_size32 + 1016);
    put_u32(0);
    put_u32(0);
    for (int i = 0; i < 4; ++i)
        put_u16(0);
    if (!patch_size_here(strh_size_position, "STRH") || !check_step(6))
        return false;

    put_fourcc("strf");
    if (!tell(strf_size_position, "Unable to get strf start marker: "))
        return false;
    put_u32(40);
    put_u32(40);
    put_u32(width);
    put_u32(static_cast<uint32_t>(-static_cast<int32_t>(height)));   // rows top to bottom
    put_u16(1);
    put_u16(static_cast<uint16_t>(8 * samples));
    // Grey frames name their layout here as well: a reader that sees 0 with 8 bits per pixel
    // expects a palette that this file does not have.
    if (samples == 1)
        put_fourcc(fourcc);
    else
        put_u32(0);
    put_u32(frame_size32);
    for (int i = 0; i < 4; ++i)
        put_u32(0);
    if (!patch_size_here(strf_size_position, "STRF") || !check_step(7))
        return false;

    put_fourcc("indx");
    if (!tell(indx_size_position, "Unable to get indx start marker: "))
        return false;
    put_u32(reserved_index_payload);
    {
        static const uint8_t zeros[reserved_index_payload] = {};
        if (std::fwrite(zeros, 1, sizeof zeros, file) != sizeof zeros)
            number_write_failed = true;
    }
    if (!check_step(9) || !patch_size_here(strl_size_position, "STRL"))
        return false;

    put_fourcc("LIST");
    if (!tell(odml_size_position, "Unable to get the odml start marker: "))
        return false;
    put_u32(0);
    put_fourcc("odml");
    put_fourcc("dmlh");
    if (!tell(dmlh_size_position, "Unable to get the odml start marker: "))
        return false;
    put_u32(248);
    if (!tell(dmlh_frames_position, "Unable to get the position of ODML Frame Count: "))
        return false;
    for (int i = 0; i < 62; ++i)
        put_u32(0);
    if (!check_step(8) || !patch_size_here(odml_size_position, "ODML") ||
        !patch_size_here(hdrl_size_position, "HDRL"))
        return false;

    put_fourcc("LIST");
    if (!tell(first_movi_size_position, "Unable to get the movi marker: "))
        return false;
    put_u32(0);
    put_fourcc("movi");

    put_fourcc("ix00");
    if (!tell(first_ix_size_position, "Unable to get ix00 start marker: "))
        return false;
    put_u32(reserved_index_payload);
    {
        static const uint8_t zeros[reserved_index_payload] = {};
        if (std::fwrite(zeros, 1, sizeof zeros, file) != sizeof zeros)
            number_write_failed = true;
    }
    if (!tell(first_ix_end, "Unable to get ix00 end marker: "))
        return false;
    if (!check_step(10))
        return false;
    return check_step(1);
}

bool AVI_Processor::start_avix()
{
    ++riff_number;
    Riff_Entry entry;
    put_fourcc("RIFF");
    if (!tell(entry.size_position, "Unable to get the extended RIFF chunk position: "))
        return false;
    put_u32(0);
    put_fourcc("AVIX");
    put_fourcc("LIST");
    if (!tell(entry.movi_size_position, "Unable to get the extended MOVI chunk start position: "))
        return false;
    put_u32(0);
    put_fourcc("movi");
    riff_table.push_back(entry);
    frames_in_riff = 1;
    return check_step(4);
}

bool AVI_Processor::write_frame_8bit(const uint8_t* frame)
{
    if (!file)
        return fail("Frame Write Error 1: the AVI container is not open", false);
    ++frames_in_riff;
    if (static_cast<uint64_t>(frames_in_riff) * frame_bytes > riff_limit) {
        int64_t here;
        if (!extended) {
            if (!tell(first_movi_end, "Unable to get the end position of the standard MOVI chunk: "))
                return false;
            put_fourcc("idx1");
            if (!tell(idx1_size_position, "Unable to get the stream start position for the idx1 index chunk: "))
                return false;
            // Room for the "7Fxx" entry and one entry per frame of the first RIFF chunk; the gap
            // reads as zeros until close fills it.
            idx1_end = idx1_size_position + 4 + 16 * (static_cast<int64_t>(frames_per_riff_) + 1);
            if (!seek(idx1_end, "Unable to allocate space within the stream for the idx1 index chunk: "))
                return false;
            extended = true;
        } else {
            if (!tell(here, ("Unable to get the end position of the extended chunk number: " +
                             std::to_string(riff_number) + "\n\nError: ").c_str()))
                return false;
            riff_table.back().end_position = here;
        }
        if (!start_avix())
            return false;
    }
    put_fourcc("00db");
    put_u32(static_cast<uint32_t>(frame_bytes));
    const uint8_t* data = frame;
    if (!padded_frame.empty()) {
        for (uint32_t row = 0; row < height; ++row)
            std::memcpy(&padded_frame[static_cast<size_t>(row) * stride],
                        frame + static_cast<size_t>(row) * row_bytes, row_bytes);
        data = padded_frame.data();
    }
    if (std::fwrite(data, 1, frame_bytes, file) != frame_bytes)
        return fail("Frame Write Error 1: ");
    if (chunk_bytes != frame_bytes) {
        static const uint8_t pad = 0;
        if (std::fwrite(&pad, 1, 1, file) != 1)
            return fail("Frame Write Error 1: ");
    }
    if (!check_step(2))
        return false;
    ++total_frames;
    return true;
}

uint64_t AVI_Processor::frame_data_position(uint32_t frame) const
{
    const uint32_t riff = frame / frames_per_riff_;
    const uint64_t within = static_cast<uint64_t>(frame % frames_per_riff_) * (chunk_bytes + 8);
    if (riff == 0)
        return static_cast<uint64_t>(first_ix_end) + 8 + within;
    return static_cast<uint64_t>(riff_table[riff - 1].size_position) + avix_header_bytes + 4 + within;
}

bool AVI_Processor::write_index_chunk(uint32_t first_frame, uint32_t count, bool reserved_chunk)
{
    const uint64_t base = count ? frame_data_position(first_frame) : 0;
    if (!reserved_chunk) {
        put_fourcc("ix00");
        put_u32(24 + 8 * count);
    }
    put_u16(2);
    put_u8(0);
    put_u8(1);
    put_u32(count);
    put_fourcc("00db");
    put_u64(base);
    put_u32(0);
    // Entries are built in blocks: one write per few thousand frames.
    uint8_t block[8 * 1024];
    size_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = static_cast<uint32_t>(frame_data_position(first_frame + i) - base);
        const uint32_t size = static_cast<uint32_t>(frame_bytes);
        for (int b = 0; b < 4; ++b) {
            block[used + b] = static_cast<uint8_t>(offset >> (8 * b));
            block[used + 4 + b] = static_cast<uint8_t>(size >> (8 * b));
        }
        used += 8;
        if (used == sizeof block || i + 1 == count) {
            if (std::fwrite(block, 1, used, file) != used)
                number_write_failed = true;
            used = 0;
        }
    }
    return check_step(reserved_chunk ? 13 : 14);
}

bool AVI_Processor::write_idx1_entries(uint32_t count)
{
    put_fourcc("7Fxx");
    put_u32(0);
    put_u32(static_cast<uint32_t>(first_ix_size_position - 4));
    put_u32(0);
    uint8_t block[16 * 512];
    size_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t position = static_cast<uint32_t>(frame_data_position(i) - 8);
        const uint32_t values[4] = {0x62643030u /* "00db" */, 16, position,
                                    static_cast<uint32_t>(frame_bytes)};
        for (int v = 0; v < 4; ++v)
            for (int b = 0; b < 4; ++b)
                block[used + 4 * v + b] = static_cast<uint8_t>(values[v] >> (8 * b));
        used += 16;
        if (used == sizeof block || i + 1 == count) {
            if (std::fwrite(block, 1, used, file) != used)
                number_write_failed = true;
            used = 0;
        }
    }
    return check_step(12);
}

bool AVI_Processor::close_container(int frame_count)
{
    if (!file)
        return fail("AVI Close Error: the AVI container is not open", false);
    // The index can only describe frames that are in the file.
    const uint32_t n = frame_count <= 0 ? 0
                       : static_cast<uint32_t>(frame_count) > total_frames ? total_frames
                                                                            : static_cast<uint32_t>(frame_count);
    const uint32_t L = frames_per_riff_;
    int64_t data_end;
    if (!tell(data_end, "Unable to get the current position in the stream: "))
        return false;
    // A frame that failed half-way (a full disk) left a chunk header that promises more bytes
    // than follow, and perhaps an "AVIX" chunk with no frame in it: the data ends after the
    // last whole frame, and everything past it is cut off so that the chunk walk stays sound.
    while (!riff_table.empty() && total_frames <= static_cast<uint64_t>(L) * riff_table.size())
        riff_table.pop_back();
    if (riff_table.empty())
        extended = false;
    {
        const int64_t whole_end = total_frames == 0
                                      ? first_ix_end
                                      : static_cast<int64_t>(frame_data_position(total_frames - 1) + chunk_bytes);
        if (whole_end != data_end) {
            std::clearerr(file);
            if (!seek(whole_end, "Unable to set the stream position to MOVI End "))
                return false;
            if (std::fflush(file) != 0 || ::ftruncate(::fileno(file), whole_end) != 0)
                return fail("Unable to set the stream position to MOVI End ");
            data_end = whole_end;
        }
    }

    if (!seek(avih_frames_position, "Unable to set the position to AVIH dwTotalFrames: "))
        return false;
    put_u32(n < L ? n : L);
    if (!seek(strh_length_position, "Unable to set the position to STRH dwLength: "))
        return false;
    put_u32(n);
    if (!seek(dmlh_frames_position, "Unable to set the position to ODML Frame Count: "))
        return false;
    put_u32(n);
    if (!check_step(3))
        return false;

    // Split the frames into standard index chunks: the reserved first one holds at most
    // 4,028 entries, and no chunk's 32-bit offsets may reach past its group span.
    struct Chunk {
        uint32_t first, count;
        uint64_t position, size;
    };
    std::vector<Chunk> chunks;
    {
        uint32_t next = 0;
        do {
            const uint32_t first = next;
            const uint64_t base = n ? frame_data_position(first) : 0;
            const uint32_t cap = chunks.empty() ? first_index_capacity : UINT32_MAX;
            while (next < n && next - first < cap &&
                   frame_data_position(next) + frame_bytes - base <= group_span)
                ++next;
            if (n && next == first)   // a single frame larger than the span
                return fail("An unspecified AVI index error has occurred.", false);
            chunks.push_back({first, next - first, 0, 0});
        } while (next < n);
    }
    if (chunks.size() > super_index_capacity)
        return fail("An unspecified AVI index error has occurred.", false);

    // Chunks after the first go at the end of the data, inside the last "movi" list.
    if (!seek(data_end, "Unable to set current position marker"))
        return false;
    for (size_t c = 1; c < chunks.size(); ++c) {
        int64_t here;
        if (!tell(here, "Unable to get current position marker: "))
            return false;
        chunks[c].position = static_cast<uint64_t>(here);
        chunks[c].size = 8 + 24 + 8ull * chunks[c].count;
        if (!write_index_chunk(chunks[c].first, chunks[c].count, false))
            return false;
    }
    chunks[0].position = static_cast<uint64_t>(first_ix_size_position - 4);
    chunks[0].size = 8 + reserved_index_payload;
    int64_t end;
    if (!tell(end, "Unable to get current position marker: "))
        return false;

    if (!extended) {
        if (!patch_size(first_movi_size_position, end, "AVI MOVI"))
            return false;
        put_fourcc("idx1");
        if (!tell(idx1_size_position, "Unable to get the stream start position for the idx1 index chunk: "))
            return false;
        const uint32_t reserved = n == 0 ? L + 1 : n + 1;
        put_u32(16 * reserved);
        if (!write_idx1_entries(n))
            return false;
        idx1_end = idx1_size_position + 4 + 16 * static_cast<int64_t>(reserved);
        if (reserved > n + 1) {
            // Zeros up to the reserved end.
            std::vector<uint8_t> zeros(16 * static_cast<size_t>(reserved - n - 1), 0);
            if (std::fwrite(zeros.data(), 1, zeros.size(), file) != zeros.size())
                return fail("Unable to get the stream end position for the idx1 index chunk:  ");
        }
        if (!patch_size(4, idx1_end, "AVI RIFF"))
            return false;
    } else {
        riff_table.back().end_position = end;
        if (!patch_size(first_movi_size_position, first_movi_end, "AVI MOVI"))
            return false;
        if (!seek(idx1_size_position, "Unable to set the stream idx1 start position: "))
            return false;
        put_u32(16 * (L + 1));
        if (!write_idx1_entries(L))
            return false;
        if (!patch_size(4, idx1_end, "AVI RIFF"))
            return false;
        for (const Riff_Entry& riff : riff_table) {
            if (!patch_size(riff.size_position, riff.end_position, "AVI RIFF Chunk") ||
                !patch_size(riff.movi_size_position, riff.end_position, "AVI MOVI Chunk"))
                return false;
        }
    }

    if (!seek(first_ix_size_position + 4, "Unable to set the first ix00 start marker"))
        return false;
    if (!write_index_chunk(chunks[0].first, chunks[0].count, true))
        return false;

    if (!seek(indx_size_position + 4, "Unable to set indx start marker"))
        return false;
    put_u16(4);
    put_u8(0);
    put_u8(0);
    put_u32(static_cast<uint32_t>(chunks.size()));
    put_fourcc("00db");
    for (int i = 0; i < 3; ++i)
        put_u32(0);
    for (const Chunk& chunk : chunks) {
        put_u64(chunk.position);
        put_u32(static_cast<uint32_t>(chunk.size));
        put_u32(chunk.count);
    }
    if (!check_step(15))
        return false;

    std::FILE* closing = file;
    file = nullptr;
    if (std::fclose(closing) != 0)
        return fail("AVI Close Error: ");
    return true;
}

} // namespace Orvantel
