#include "output/avi_processor.h"

#include "output_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvantel;
using namespace orv_test;

namespace {

struct Avi_Run {
    Temp_Folder dir;
    std::string path;
    std::vector<uint8_t> frames;   // every frame as passed in, one after another
};

// Writes `count` pattern frames; `limits` lowers the RIFF chunk size and index span.
void write_avi(Avi_Run& run_out, int w, int h, int samples, int count, uint64_t riff_limit = 0,
               uint64_t span = 0, int rate = 30)
{
    Main_Settings s = naming_settings(run_out.dir.path(), ".avi");
    s.General.avi_frame_rate = rate;
    std::string error;
    AVI_Processor avi(s, w, h, count, samples, &error);
    if (riff_limit)
        avi.set_chunk_limits(riff_limit, span);
    ASSERT_TRUE(avi.open_container()) << error;
    for (int f = 0; f < count; ++f) {
        std::vector<uint8_t> frame = pattern_8(size_t(w) * h * samples, f);
        run_out.frames.insert(run_out.frames.end(), frame.begin(), frame.end());
        ASSERT_TRUE(avi.write_frame_8bit(frame.data())) << error;
    }
    ASSERT_TRUE(avi.close_container(count)) << error;
    run_out.path = run_out.dir.file("cap__000007__data.avi");
}

std::string ffprobe_frames(const std::string& path)
{
    Run_Result r = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                       "stream=nb_read_frames -of csv=p=0 " + quoted(path));
    return r.out.substr(0, r.out.find_first_of("\r\n"));
}

std::vector<uint8_t> ffmpeg_decode(const Avi_Run& r, const char* pix_fmt)
{
    const std::string raw = r.dir.file("decoded.raw");
    Run_Result result = run("ffmpeg -v error -i " + quoted(r.path) + " -f rawvideo -pix_fmt " + pix_fmt +
                            " -y " + quoted(raw));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, "") << "ffmpeg complained";
    return read_bytes(raw);
}

// Top-level RIFF chunks: each must end exactly where the next begins, the last at the end.
std::vector<std::string> riff_chunks(const std::vector<uint8_t>& b)
{
    std::vector<std::string> kinds;
    size_t pos = 0;
    while (pos + 12 <= b.size()) {
        EXPECT_EQ(fourcc(b, pos), "RIFF") << pos;
        kinds.push_back(fourcc(b, pos + 8));
        pos += 8 + le32(b, pos + 4);
    }
    EXPECT_EQ(pos, b.size());
    return kinds;
}

size_t find_chunk(const std::vector<uint8_t>& b, const char* code, size_t from = 0)
{
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], code, 4) == 0)
            return i;
    return std::string::npos;
}

} // namespace

TEST(AviWriter, HeadersOfAShortMonoRun)
{
    Avi_Run r;
    write_avi(r, 640, 480, 1, 3);
    const std::vector<uint8_t> b = read_bytes(r.path);
    const size_t avih = find_chunk(b, "avih") + 8;
    EXPECT_EQ(le32(b, avih), 33333u);            // microseconds per frame
    EXPECT_EQ(le32(b, avih + 16), 3u);           // total frames
    EXPECT_EQ(le32(b, avih + 28), 308216u);      // suggested buffer
    const size_t strh = find_chunk(b, "strh") + 8;
    EXPECT_EQ(fourcc(b, strh + 4), "Y800");
    EXPECT_EQ(le32(b, strh + 20), 333333u);      // scale
    EXPECT_EQ(le32(b, strh + 24), 10000000u);    // rate
    EXPECT_EQ(le32(b, strh + 32), 3u);           // length
    const size_t strf = find_chunk(b, "strf") + 8;
    EXPECT_EQ(static_cast<int32_t>(le32(b, strf + 8)), -480);
    EXPECT_EQ(le16(b, strf + 14), 8);
    const size_t movi_size = find_chunk(b, "movi") - 4;
    const size_t idx1 = find_chunk(b, "idx1") + 8;
    EXPECT_EQ(fourcc(b, idx1), "7Fxx");
    EXPECT_EQ(fourcc(b, idx1 + 16), "00db");
    EXPECT_EQ(le32(b, idx1 + 24), movi_size + 16 + 32248);
    EXPECT_EQ(riff_chunks(b), std::vector<std::string>{"AVI "});

    Main_Settings s;
    std::string error;
    EXPECT_EQ(AVI_Processor(s, 640, 480, 1, 1, &error).frames_per_riff(), 3483u);

    EXPECT_EQ(ffprobe_frames(r.path), "3");
    EXPECT_EQ(ffmpeg_decode(r, "gray"), r.frames);

    // 6000 x 4000 colour at 60 fps is over 4 GB a second: the rate field saturates.
    Avi_Run big;
    write_avi(big, 6000, 4000, 3, 0, 0, 0, 60);
    const std::vector<uint8_t> bb = read_bytes(big.path);
    EXPECT_EQ(le32(bb, find_chunk(bb, "avih") + 8 + 4), UINT32_MAX);
}

TEST(AviWriter, RowsAndChunksArePaddedSoReadersStayAligned)
{
    struct Case { int w, h, samples; const char* pix_fmt; } cases[] = {
        {641, 9, 3, "bgr24"},   // 1,923-byte rows stored as 1,924
        {641, 3, 1, "gray"},    // odd frame size: pad byte after each chunk
        {64, 8, 3, "bgr24"},
    };
    for (const Case& c : cases) {
        Avi_Run r;
        write_avi(r, c.w, c.h, c.samples, 5);
        EXPECT_EQ(ffprobe_frames(r.path), "5") << c.w;
        EXPECT_EQ(ffmpeg_decode(r, c.pix_fmt), r.frames) << c.w << "x" << c.h;
        riff_chunks(read_bytes(r.path));
    }
}

TEST(AviWriter, EmptyRunClosesIntoAValidFile)
{
    Avi_Run r;
    write_avi(r, 640, 480, 1, 0);
    const std::vector<uint8_t> b = read_bytes(r.path);
    const size_t avih = find_chunk(b, "avih") + 8;
    EXPECT_EQ(le32(b, avih + 16), 0u);
    const size_t indx = find_chunk(b, "indx") + 8;
    EXPECT_EQ(le32(b, indx + 4), 1u);                 // one super index entry
    const size_t ix = find_chunk(b, "ix00") + 8;
    EXPECT_EQ(le32(b, ix + 4), 0u);                   // no entries in use
    const size_t idx1 = find_chunk(b, "idx1");
    EXPECT_EQ(le32(b, idx1 + 4), 16u * (3483 + 1));
    EXPECT_EQ(fourcc(b, idx1 + 8), "7Fxx");
    for (size_t i = idx1 + 24; i < idx1 + 8 + 16 * 3484; ++i)
        ASSERT_EQ(b[i], 0) << i;
    riff_chunks(b);
    // ffprobe reads the file without complaint and finds no frame ("N/A" is its word for none).
    const std::string count = ffprobe_frames(r.path);
    EXPECT_TRUE(count == "0" || count == "N/A") << count;
}

TEST(AviWriter, RunsPastTheFirstRiffChunkUseTheExtendedIndex)
{
    // 32 x 16 mono: 512-byte frames, five per RIFF chunk, index chunks spanning ~8 kB.
    const uint64_t limit = 512 * 5 + 100, span = 8000;
    struct Case { int frames; std::vector<std::string> chunks; } cases[] = {
        {5, {"AVI "}},
        {6, {"AVI ", "AVIX"}},
        {40, {"AVI ", "AVIX", "AVIX", "AVIX", "AVIX", "AVIX", "AVIX", "AVIX"}},
    };
    for (const Case& c : cases) {
        Avi_Run r;
        write_avi(r, 32, 16, 1, c.frames, limit, span);
        const std::vector<uint8_t> b = read_bytes(r.path);
        EXPECT_EQ(riff_chunks(b), c.chunks) << c.frames;
        const size_t avih = find_chunk(b, "avih") + 8;
        EXPECT_EQ(le32(b, avih + 16), std::min(5u, unsigned(c.frames)));
        const size_t dmlh = find_chunk(b, "dmlh") + 8;
        EXPECT_EQ(le32(b, dmlh), unsigned(c.frames));
        const size_t idx1 = find_chunk(b, "idx1");
        EXPECT_EQ(le32(b, idx1 + 4), 16u * 6);          // the first RIFF chunk's L frames + "7Fxx"

        // Super index entries point at "ix00" chunks whose frame counts add up.
        const size_t indx = find_chunk(b, "indx") + 8;
        const uint32_t entries = le32(b, indx + 4);
        uint32_t frames = 0;
        for (uint32_t e = 0; e < entries; ++e) {
            const uint64_t at = le64(b, indx + 24 + 16 * e);
            EXPECT_EQ(fourcc(b, at), "ix00");
            EXPECT_EQ(le32(b, at + 12), le32(b, indx + 24 + 16 * e + 12));
            frames += le32(b, indx + 24 + 16 * e + 12);
        }
        EXPECT_EQ(frames, unsigned(c.frames));
        if (c.frames == 40) {
            EXPECT_GT(entries, 2u);
        }

        EXPECT_EQ(ffprobe_frames(r.path), std::to_string(c.frames));
        EXPECT_EQ(ffmpeg_decode(r, "gray"), r.frames) << c.frames;
    }
}

TEST(AviWriter, FirstIndexNeverRunsIntoFrameData)
{
    // 8 x 8 frames: 5,000 fit in the first RIFF chunk, more than its reserved index holds.
    Avi_Run r;
    write_avi(r, 8, 8, 1, 5000);
    const std::vector<uint8_t> b = read_bytes(r.path);
    const size_t indx = find_chunk(b, "indx") + 8;
    EXPECT_EQ(le32(b, indx + 4), 2u);
    const size_t ix = find_chunk(b, "ix00") + 8;
    EXPECT_EQ(le32(b, ix + 4), 4028u);
    EXPECT_EQ(fourcc(b, ix + 32248), "00db");       // first frame chunk right after the reserve
    EXPECT_EQ(ffprobe_frames(r.path), "5000");
    EXPECT_EQ(ffmpeg_decode(r, "gray"), r.frames);

    // The same when the first index group spans several RIFF chunks (3,000 frames each).
    Avi_Run extended;
    write_avi(extended, 8, 8, 1, 7000, 64 * 3000, AVI_Processor::default_group_span);
    const std::vector<uint8_t> e = read_bytes(extended.path);
    EXPECT_EQ(riff_chunks(e), (std::vector<std::string>{"AVI ", "AVIX", "AVIX"}));
    EXPECT_EQ(le32(e, find_chunk(e, "ix00") + 8 + 4), 4028u);
    EXPECT_EQ(ffprobe_frames(extended.path), "7000");
    EXPECT_EQ(ffmpeg_decode(extended, "gray"), extended.frames);
}

TEST(AviWriter, RefusalsLeaveTheDiskAlone)
{
    Temp_Folder dir;
    std::string error;
    Main_Settings zero_rate = naming_settings(dir.path(), ".avi");
    zero_rate.General.avi_frame_rate = 0;
    AVI_Processor no_rate(zero_rate, 64, 64, 10, 1, &error);
    EXPECT_FALSE(no_rate.open_container());
    EXPECT_NE(error.find("frame rate"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    const std::string path = dir.file("cap__000007__data.avi");
    { std::ofstream(path) << "keep me"; }
    Main_Settings s = naming_settings(dir.path(), ".avi");
    AVI_Processor avi(s, 64, 64, 10, 1, &error);
    // The name is taken (a run before a crash): the next index is used, the old file kept.
    EXPECT_TRUE(avi.open_container()) << error;
    EXPECT_EQ(avi.current_path(), dir.file("cap__000008__data.avi"));
    std::vector<uint8_t> kept = read_bytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");

    uint16_t sample = 0;
    EXPECT_FALSE(avi.write_frame_16bit(&sample));
    EXPECT_EQ(error, "Save format not supported for your specific settings.");
    EXPECT_EQ(avi.container_name(), "AVI");
}
