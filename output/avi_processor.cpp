#include "output/avi_processor.h"

#include "app/log.h"

#include <algorithm>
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

void add_u16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void add_u32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void add_u64(std::vector<uint8_t>& out, uint64_t value)
{
    add_u32(out, static_cast<uint32_t>(value));
    add_u32(out, static_cast<uint32_t>(value >> 32));
}
void add_fourcc(std::vector<uint8_t>& out, const char* code) { out.insert(out.end(), code, code + 4); }

} // namespace

AVI_Processor::AVI_Processor(Main_Settings& settings_record, int frame_width, int frame_height,
                             int64_t estimate, int samples_per_pixel, std::string* error)
{
    log_line("[AVI] Constructing AVI Object", Log_Level::constructed);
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

    own_format = output_avi;
    make_file_name(settings_record);
    log_line_values("[AVI] Parameters: ", frame_width, frame_height, samples, static_cast<int64_t>(frame_bytes),
                    Log_Level::info);
    log_line_value("[AVI] Estimated (for array sizing):  ", static_cast<int>(estimate), Log_Level::info);
    const uint64_t estimated_bytes = static_cast<uint64_t>(estimate > 0 ? estimate : 0) * frame_bytes;
    log_line_value("[AVI] Indices count ",
                   static_cast<int>((estimated_bytes + default_group_span - 1) / default_group_span + 2),
                   Log_Level::info);
    log_line(std::string("[AVI] FourCC ") + fourcc, Log_Level::info);
}

AVI_Processor::~AVI_Processor()
{
    // A run that ends without close_container (an error path, a forced stop) still leaves a
    // playable file holding the frames that reached the disk.
    if (file.is_open())
        finish("[AVI] Closing an unfinished container: ");
    log_line("[AVI] Destroyed AVI Object", Log_Level::destroyed);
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

bool AVI_Processor::patch_size(int64_t size_position, int64_t end, const char* name)
{
    if (file.patch_u32(size_position, static_cast<uint32_t>(end - size_position - 4)))
        return true;
    return fail(std::string("Unable to set the ") + name + " size: ");
}

bool AVI_Processor::open_container()
{
    if (frame_rate == 0)
        return fail("Unable to create AVI file container: the AVI frame rate must be above 0.", false);
    if (frames_per_riff_ == 0)
        return fail("Unable to create AVI file container: the frame is too large for an AVI file.", false);

    make_output_path(false);
    skip_taken_names(false);
    if (target_exists("[AVI] File already exists, terminating capture. The full path was: "))
        throw OverWrite_Exception();
    const int fd = create_exclusive_fd("[AVI] File already exists, terminating capture. The full path was: ");
    if (fd < 0)
        return fail("Unable to create AVI file container: ");
    file.attach(fd);

    // The headers are built in memory (sizes patched there) and go out in one write.
    const uint32_t frame_size32 = static_cast<uint32_t>(frame_bytes);
    int64_t strl_size_position, avih_size_position, strh_size_position, strf_size_position, odml_size_position,
        dmlh_size_position;

    file.append("RIFF", 4);
    file.append_u32(0);
    file.append("AVI ", 4);

    file.append("LIST", 4);
    hdrl_size_position = file.position();
    file.append_u32(0);
    file.append("hdrl", 4);

    file.append("avih", 4);
    avih_size_position = file.position();
    file.append_u32(56);
    file.append_u32(1000000u / frame_rate);
    {
        // Large colour frames at high rates pass 4 GB a second: the field tops out, not wraps.
        const uint64_t bytes_per_second = frame_rate * frame_bytes;
        file.append_u32(bytes_per_second > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes_per_second));
    }
    file.append_u32(512);
    file.append_u32(16);
    avih_frames_position = file.position();
    file.append_u32(0);
    file.append_u32(0);
    file.append_u32(1);
    file.append_u32(frame_size32 + 1016);
    file.append_u32(width);
    file.append_u32(height);
    file.append_zeros(16);
    patch_size(avih_size_position, file.position(), "AVIH");

    file.append("LIST", 4);
    strl_size_position = file.position();
    file.append_u32(0);
    file.append("strl", 4);

    file.append("strh", 4);
    strh_size_position = file.position();
    file.append_u32(56);
    file.append("vids", 4);
    file.append(fourcc, 4);
    file.append_u32(0);
    file.append_u16(0);
    file.append_u16(0);
    file.append_u32(0);
    file.append_u32(time_base / frame_rate);
    file.append_u32(time_base);
    file.append_u32(0);
    strh_length_position = file.position();
    file.append_u32(0);
    file.append_u32(frame_size32 + 1016);
    file.append_u32(0);
    file.append_u32(0);
    file.append_zeros(8);
    patch_size(strh_size_position, file.position(), "STRH");

    file.append("strf", 4);
    strf_size_position = file.position();
    file.append_u32(40);
    file.append_u32(40);
    file.append_u32(width);
    file.append_u32(static_cast<uint32_t>(-static_cast<int32_t>(height)));   // rows top to bottom
    file.append_u16(1);
    file.append_u16(static_cast<uint16_t>(8 * samples));
    // Grey frames name their layout here as well: a reader that sees 0 with 8 bits per pixel
    // expects a palette that this file does not have.
    if (samples == 1)
        file.append(fourcc, 4);
    else
        file.append_u32(0);
    file.append_u32(frame_size32);
    file.append_zeros(16);
    patch_size(strf_size_position, file.position(), "STRF");

    file.append("indx", 4);
    indx_size_position = file.position();
    file.append_u32(reserved_index_payload);
    file.append_zeros(reserved_index_payload);
    patch_size(strl_size_position, file.position(), "STRL");

    file.append("LIST", 4);
    odml_size_position = file.position();
    file.append_u32(0);
    file.append("odml", 4);
    file.append("dmlh", 4);
    dmlh_size_position = file.position();
    file.append_u32(248);
    dmlh_frames_position = file.position();
    file.append_zeros(248);
    patch_size(odml_size_position, file.position(), "ODML");
    patch_size(hdrl_size_position, file.position(), "HDRL");
    (void)dmlh_size_position;

    file.append("LIST", 4);
    first_movi_size_position = file.position();
    file.append_u32(0);
    file.append("movi", 4);

    file.append("ix00", 4);
    first_ix_size_position = file.position();
    file.append_u32(reserved_index_payload);
    file.append_zeros(reserved_index_payload);
    first_ix_end = file.position();
    // Sizes that hold for a file of no frames, should the run end before the first.
    patch_size(first_movi_size_position, first_ix_end, "MOVI");
    patch_size(4, first_ix_end, "RIFF");
    refresh.start();
    if (!file.flush()) {
        fail("AVI Stream Write Error 1: ");
        // Not even the headers fit: no file is better than a broken one.
        file.close();
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

void AVI_Processor::start_avix()
{
    ++riff_number;
    Riff_Entry entry;
    file.append("RIFF", 4);
    entry.size_position = file.position();
    file.append_u32(0);
    file.append("AVIX", 4);
    file.append("LIST", 4);
    entry.movi_size_position = file.position();
    file.append_u32(0);
    file.append("movi", 4);
    riff_table.push_back(entry);
}

bool AVI_Processor::write_frame_8bit(const uint8_t* frame)
{
    frame = in_file_order(frame, true);   // a 24-bit DIB keeps blue first
    if (!file.is_open())
        return fail("Frame Write Error 1: the AVI container is not open", false);
    // After a failed frame the file's end is unknown ground: the run must close it.
    if (write_failed)
        return fail("Frame Write Error 1: an earlier frame could not be written", false);
    uint32_t in_riff = frames_in_riff + 1;
    if (static_cast<uint64_t>(in_riff) * frame_bytes > riff_limit) {
        // The chunk that is full gets its final sizes now (in place), so that a file cut short
        // later still describes it whole.
        if (!extended) {
            first_movi_end = file.position();
            file.append("idx1", 4);
            idx1_size_position = file.position();
            // The "7Fxx" entry and one entry per frame of the first RIFF chunk: all known now.
            std::vector<uint8_t> idx1;
            add_u32(idx1, 16 * (frames_per_riff_ + 1));
            put_idx1_entries(frames_per_riff_, idx1);
            idx1_end = idx1_size_position + static_cast<int64_t>(idx1.size());
            file.append(idx1.data(), idx1.size());
            extended = true;
            patch_size(first_movi_size_position, first_movi_end, "AVI MOVI");
            patch_size(4, idx1_end, "AVI RIFF");
        } else {
            Riff_Entry& full = riff_table.back();
            full.end_position = file.position();
            patch_size(full.size_position, full.end_position, "AVI RIFF Chunk");
            patch_size(full.movi_size_position, full.end_position, "AVI MOVI Chunk");
        }
        start_avix();
        in_riff = 1;
    }
    uint8_t chunk_head[8] = {'0', '0', 'd', 'b'};
    for (int b = 0; b < 4; ++b)
        chunk_head[4 + b] = static_cast<uint8_t>(frame_bytes >> (8 * b));
    const uint8_t* data = frame;
    if (!padded_frame.empty()) {
        for (uint32_t row = 0; row < height; ++row)
            std::memcpy(&padded_frame[static_cast<size_t>(row) * stride],
                        frame + static_cast<size_t>(row) * row_bytes, row_bytes);
        data = padded_frame.data();
    }
    bool ok = file.write(chunk_head, sizeof chunk_head, data, frame_bytes);
    if (ok && chunk_bytes != frame_bytes) {
        static const uint8_t pad = 0;
        ok = file.write(&pad, 1);
    }
    if (!ok) {
        write_failed = true;
        return fail("Frame Write Error 1: ");
    }
    frames_in_riff = in_riff;
    ++total_frames;
    if (refresh.due())
        refresh_header();
    return true;
}

void AVI_Processor::refresh_header()
{
    // The frames reach the disk before the counts and sizes that claim them; the indexes come
    // at the close (a reader of a cut file walks the chunks).
    const uint32_t n = total_frames;
    const int64_t data_end = file.written();
    const int64_t movi = extended ? riff_table.back().movi_size_position : first_movi_size_position;
    const int64_t riff = extended ? riff_table.back().size_position : 4;
    if (!file.sync_data() || !file.patch_u32(avih_frames_position, std::min(n, frames_per_riff_)) ||
        !file.patch_u32(strh_length_position, n) || !file.patch_u32(dmlh_frames_position, n) ||
        !file.patch_u32(movi, static_cast<uint32_t>(data_end - movi - 4)) ||
        !file.patch_u32(riff, static_cast<uint32_t>(data_end - riff - 4)))
        log_line("[AVI] Unable to bring the frame counts up to date: " + system_error(), Log_Level::warning);
}

uint64_t AVI_Processor::frame_data_position(uint32_t frame) const
{
    const uint32_t riff = frame / frames_per_riff_;
    const uint64_t within = static_cast<uint64_t>(frame % frames_per_riff_) * (chunk_bytes + 8);
    if (riff == 0)
        return static_cast<uint64_t>(first_ix_end) + 8 + within;
    return static_cast<uint64_t>(riff_table[riff - 1].size_position) + avix_header_bytes + 4 + within;
}

void AVI_Processor::put_index_chunk(uint32_t first_frame, uint32_t count, bool reserved_chunk,
                                    std::vector<uint8_t>& out) const
{
    const uint64_t base = count ? frame_data_position(first_frame) : 0;
    if (!reserved_chunk) {
        add_fourcc(out, "ix00");
        add_u32(out, 24 + 8 * count);
    }
    add_u16(out, 2);
    out.push_back(0);
    out.push_back(1);
    add_u32(out, count);
    add_fourcc(out, "00db");
    add_u64(out, base);
    add_u32(out, 0);
    for (uint32_t i = 0; i < count; ++i) {
        add_u32(out, static_cast<uint32_t>(frame_data_position(first_frame + i) - base));
        add_u32(out, static_cast<uint32_t>(frame_bytes));
    }
}

void AVI_Processor::put_idx1_entries(uint32_t count, std::vector<uint8_t>& out) const
{
    add_fourcc(out, "7Fxx");
    add_u32(out, 0);
    add_u32(out, static_cast<uint32_t>(first_ix_size_position - 4));
    add_u32(out, 0);
    for (uint32_t i = 0; i < count; ++i) {
        add_fourcc(out, "00db");
        add_u32(out, 16);
        add_u32(out, static_cast<uint32_t>(frame_data_position(i) - 8));
        add_u32(out, static_cast<uint32_t>(frame_bytes));
    }
}

bool AVI_Processor::close_container(int frame_count)
{
    if (!file.is_open())
        return fail("AVI Close Error: the AVI container is not open", false);
    if (frame_count != static_cast<int64_t>(total_frames))
        log_line_values("[AVI] Frames counted by the caller / in the file: ", frame_count, total_frames, 0, 0,
                        Log_Level::warning);
    return finish("AVI Close Error: ");
}

// The counts and sizes describe exactly the frames whole in the file (whatever the caller
// counted), and are set for the bare data before any index is appended: an index that does
// not fit on the disk is left out and the file stays readable by walking its chunks.
bool AVI_Processor::finish(const char* who)
{
    const uint32_t n = total_frames;
    const uint32_t L = frames_per_riff_;
    auto give_up = [&](const std::string& text) {
        fail(who + text);
        log_line(who + text + system_error(), Log_Level::error);
        file.close();
        return false;
    };

    // A frame that failed half-way (a full disk) left a chunk header that promises more bytes
    // than follow, and perhaps an "AVIX" chunk with no frame in it, or the first chunk's idx1
    // room: the data ends after the last whole frame and everything past it is cut off.
    while (!riff_table.empty() && n <= static_cast<uint64_t>(L) * riff_table.size())
        riff_table.pop_back();
    if (riff_table.empty())
        extended = false;
    const int64_t data_end =
        n == 0 ? first_ix_end : static_cast<int64_t>(frame_data_position(n - 1) + chunk_bytes);
    if (!file.truncate(data_end) || file.written() != data_end)
        return give_up("Unable to set the stream position to MOVI End ");

    if (!file.patch_u32(avih_frames_position, n < L ? n : L) || !file.patch_u32(strh_length_position, n) ||
        !file.patch_u32(dmlh_frames_position, n))
        return give_up("Unable to write the frame counts: ");

    // Sizes of the bare data, and the first chunk's reserved idx1 (in the file already).
    if (!extended) {
        if (!patch_size(first_movi_size_position, data_end, "AVI MOVI") || !patch_size(4, data_end, "AVI RIFF"))
            return give_up("");
    } else {
        std::vector<uint8_t> idx1;
        add_u32(idx1, 16 * (L + 1));
        put_idx1_entries(L, idx1);
        if (!patch_size(first_movi_size_position, first_movi_end, "AVI MOVI") ||
            !file.patch(idx1_size_position, idx1.data(), idx1.size()) || !patch_size(4, idx1_end, "AVI RIFF"))
            return give_up("Unable to write the idx1 index chunk: ");
        riff_table.back().end_position = data_end;
        for (const Riff_Entry& riff : riff_table) {
            if (!patch_size(riff.size_position, riff.end_position, "AVI RIFF Chunk") ||
                !patch_size(riff.movi_size_position, riff.end_position, "AVI MOVI Chunk"))
                return give_up("");
        }
    }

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
            while (next < n && next - first < cap && frame_data_position(next) + frame_bytes - base <= group_span)
                ++next;
            if (n && next == first)   // a single frame larger than the span
                return give_up("An unspecified AVI index error has occurred.");
            chunks.push_back({first, next - first, 0, 0});
        } while (next < n);
    }
    if (chunks.size() > super_index_capacity)
        return give_up("An unspecified AVI index error has occurred.");

    // Chunks after the first go at the end of the data, inside the last "movi" list.
    bool indexed = true;
    int64_t end = data_end;
    if (chunks.size() > 1) {
        std::vector<uint8_t> tail;
        for (size_t c = 1; c < chunks.size(); ++c) {
            chunks[c].position = static_cast<uint64_t>(end) + tail.size();
            chunks[c].size = 8 + 24 + 8ull * chunks[c].count;
            put_index_chunk(chunks[c].first, chunks[c].count, false, tail);
        }
        if (file.write(tail.data(), tail.size())) {
            end += static_cast<int64_t>(tail.size());
        } else {
            log_line("[AVI] The extended index does not fit on the disk and was left out: " + system_error(),
                     Log_Level::error);
            if (!file.truncate(data_end))
                return give_up("Unable to set the stream position to MOVI End ");
            indexed = false;
        }
    }
    if (indexed && end != data_end) {
        const int64_t movi = extended ? riff_table.back().movi_size_position : first_movi_size_position;
        const int64_t riff = extended ? riff_table.back().size_position : 4;
        if (!patch_size(movi, end, "AVI MOVI") || !patch_size(riff, end, "AVI RIFF"))
            return give_up("");
    }

    if (!extended) {
        std::vector<uint8_t> idx1;
        add_fourcc(idx1, "idx1");
        // A run without frames keeps the room of a full first chunk's index, as zeros.
        const uint32_t reserved = n == 0 ? L + 1 : n + 1;
        add_u32(idx1, 16 * reserved);
        put_idx1_entries(n, idx1);
        idx1.resize(8 + 16 * static_cast<size_t>(reserved), 0);
        if (file.write(idx1.data(), idx1.size())) {
            if (!patch_size(4, end + static_cast<int64_t>(idx1.size()), "AVI RIFF"))
                return give_up("");
        } else {
            log_line("[AVI] The idx1 index does not fit on the disk and was left out: " + system_error(),
                     Log_Level::error);
            if (!file.truncate(end))
                return give_up("Unable to set the stream position to MOVI End ");
        }
    }

    // The reserved indexes lie in the file already: writing them takes no new room. Without
    // the chunks past the first, no super index is better than one that misses frames.
    std::vector<uint8_t> first_index;
    put_index_chunk(chunks[0].first, indexed ? chunks[0].count : 0, true, first_index);
    std::vector<uint8_t> super_index;
    add_u16(super_index, 4);
    super_index.push_back(0);
    super_index.push_back(0);
    add_u32(super_index, indexed ? static_cast<uint32_t>(chunks.size()) : 0);
    add_fourcc(super_index, "00db");
    for (int i = 0; i < 3; ++i)
        add_u32(super_index, 0);
    chunks[0].position = static_cast<uint64_t>(first_ix_size_position - 4);
    chunks[0].size = 8 + reserved_index_payload;
    for (const Chunk& chunk : chunks) {
        if (!indexed)
            break;
        add_u64(super_index, chunk.position);
        add_u32(super_index, static_cast<uint32_t>(chunk.size));
        add_u32(super_index, chunk.count);
    }
    if (!file.patch(first_ix_size_position + 4, first_index.data(), first_index.size()) ||
        !file.patch(indx_size_position + 4, super_index.data(), super_index.size()))
        return give_up("Unable to write the AVI index: ");

    if (!file.close())
        return fail(std::string(who));
    return true;
}

} // namespace Orvantel
