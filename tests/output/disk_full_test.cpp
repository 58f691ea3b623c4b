// A disk that fills up mid-file, played by the file-size limit: every writer must report the
// failure through its result and error text, never a silently short file or a crash.
#include "output/avi_processor.h"
#include "output/bmp_processor.h"
#include "output/fits_processor.h"
#include "output/png_processor.h"
#include "output/ser_processor.h"
#include "output/tiff_processor.h"

#include "output_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace Orvantel;
using namespace orv_test;

namespace {

// Writes past `limit` bytes fail with EFBIG while this lives.
class File_Size_Limit {
public:
    explicit File_Size_Limit(rlim_t limit)
    {
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~File_Size_Limit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previous_handler);
    }

private:
    rlimit previous{};
    void (*previous_handler)(int) = nullptr;
};

} // namespace

TEST(OutputDiskFull, EveryWriterReportsAShortWrite)
{
    const int w = 320, h = 240;
    std::vector<uint8_t> frame8(size_t(w) * h * 3, 7);
    std::vector<uint16_t> frame16(size_t(w) * h * 3, 7);
    struct Case {
        const char* name;
        const char* extension;
        // Runs the writer; returns the overall result.
        std::function<bool(Main_Settings&, Capture_State&, std::string&)> run;
        bool partial_file_removed;
    } cases[] = {
        {"SER", ".ser", [&](Main_Settings& s, Capture_State&, std::string& e) {
             SER_Processor ser(s, w, h, 0, 16, &e);
             if (!ser.open_container()) return false;
             for (int f = 0; f < 3; ++f)
                 if (!ser.write_frame_16bit(frame16.data())) return false;
             return ser.close_container(3);
         }, false},
        {"AVI", ".avi", [&](Main_Settings& s, Capture_State&, std::string& e) {
             AVI_Processor avi(s, w, h, 3, 1, &e);
             if (!avi.open_container()) return false;
             for (int f = 0; f < 3; ++f)
                 if (!avi.write_frame_8bit(frame8.data())) return false;
             return avi.close_container(3);
         }, false},
        {"BMP", ".bmp", [&](Main_Settings& s, Capture_State&, std::string& e) {
             return BMP_Processor(s, w, h, 3, &e).write_frame_8bit(frame8.data());
         }, false},
        {"PNG", ".png", [&](Main_Settings& s, Capture_State&, std::string& e) {
             return PNG_Processor(s, w, h, 16, 3, &e).write_frame_16bit(frame16.data());
         }, true},
        {"TIFF", ".tiff", [&](Main_Settings& s, Capture_State& st, std::string& e) {
             return TIFF_Processor(s, st, w, h, 16, 3, &e).write_frame_16bit(frame16.data());
         }, true},
        {"FITS", ".fits", [&](Main_Settings& s, Capture_State& st, std::string& e) {
             return FITS_Processor(s, st, nullptr, w, h, 3, 16, &e).write_frame_16bit(frame16.data());
         }, true},
    };
    for (const Case& c : cases) {
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), c.extension);
        Capture_State state;
        std::string error;
        bool ok;
        {
            File_Size_Limit limit(100 * 1024);
            ok = c.run(s, state, error);
        }
        EXPECT_FALSE(ok) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        if (c.partial_file_removed) {
            EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.name;
        }
    }
}

// A frame cut short by a full disk must not stay in the file: the header counts, the SER
// trailer and the AVI chunk walk all assume whole frames only.
TEST(OutputDiskFull, AFrameCutShortIsLeftOutOfTheClosedFile)
{
    {
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), ".ser");
        s.Metadata_SER.ser_time_stamps = true;
        std::string error;
        const size_t frame_bytes = 320 * 240 * 2;
        std::vector<uint16_t> frame(320 * 240, 0x0101);
        SER_Processor ser(s, 320, 240, 0, 16, &error);
        ASSERT_TRUE(ser.open_container()) << error;
        {
            File_Size_Limit limit(178 + 2 * frame_bytes + 70000);
            ASSERT_TRUE(ser.write_frame_16bit(frame.data()));
            ASSERT_TRUE(ser.write_frame_16bit(frame.data()));
            EXPECT_FALSE(ser.write_frame_16bit(frame.data()));
        }
        ASSERT_TRUE(ser.close_container(3)) << error;   // the caller's count is capped too
        std::vector<uint8_t> b = read_bytes(dir.file("cap__000007__data.ser"));
        ASSERT_EQ(b.size(), 178 + 2 * frame_bytes + 2 * 8);
        EXPECT_EQ(le32(b, 38), 2u);
        const uint64_t unix_epoch_ticks = 621355968000000000ull;
        for (size_t f = 0; f < 2; ++f)   // real stamps, not frame samples
            EXPECT_GT(le64(b, 178 + 2 * frame_bytes + 8 * f), unix_epoch_ticks) << f;
    }
    {
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), ".avi");
        std::string error;
        std::vector<uint8_t> frame(320 * 240, 9);
        AVI_Processor avi(s, 320, 240, 3, 1, &error);
        ASSERT_TRUE(avi.open_container()) << error;
        {
            // Headers and reserved indices take about 65 KB, each frame chunk 76,808 bytes.
            File_Size_Limit limit(65004 + 2 * 76808 + 38400);
            ASSERT_TRUE(avi.write_frame_8bit(frame.data())) << error;
            ASSERT_TRUE(avi.write_frame_8bit(frame.data())) << error;
            EXPECT_FALSE(avi.write_frame_8bit(frame.data()));
        }
        ASSERT_TRUE(avi.close_container(3)) << error;
        const std::string path = dir.file("cap__000007__data.avi");
        std::vector<uint8_t> b = read_bytes(path);
        ASSERT_EQ(fourcc(b, 0), "RIFF");
        EXPECT_EQ(le32(b, 4) + 8ull, b.size());
        // Walk the top-level chunks; inside "movi" every chunk must end where the next begins.
        size_t at = 12, movi_frames = 0;
        bool movi_sound = false, idx1_seen = false;
        while (at + 8 <= b.size()) {
            const uint32_t size = le32(b, at + 4);
            if (fourcc(b, at) == "LIST" && fourcc(b, at + 8) == "movi") {
                const size_t end = at + 8 + size;
                size_t c = at + 12;
                while (c + 8 <= end) {
                    if (fourcc(b, c) == "00db")
                        ++movi_frames;
                    c += 8 + le32(b, c + 4) + (le32(b, c + 4) & 1);
                }
                movi_sound = c == end;
            }
            idx1_seen = idx1_seen || fourcc(b, at) == "idx1";
            at += 8 + size + (size & 1);
        }
        EXPECT_TRUE(movi_sound);
        EXPECT_TRUE(idx1_seen);
        EXPECT_EQ(movi_frames, 2u);
        EXPECT_EQ(at, b.size());
        Run_Result probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " + quoted(path));
        EXPECT_EQ(probe.status, 0);
        EXPECT_EQ(probe.out.substr(0, probe.out.find_first_of("\r\n")), "2") << probe.out;
    }
}

// The same when the frame that fails is the one that opens a new "AVIX" chunk: the empty
// chunk goes, and the file keeps the chunks of its whole frames.
TEST(OutputDiskFull, AFrameCutShortWhileOpeningAnAvixChunk)
{
    const int w = 320, h = 240;
    const size_t frame_bytes = size_t(w) * h;
    struct Case { int whole_frames; std::vector<std::string> chunks; } cases[] = {
        {2, {"AVI "}},
        {4, {"AVI ", "AVIX"}},
    };
    for (const Case& c : cases) {
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), ".avi");
        std::string error;
        AVI_Processor avi(s, w, h, 10, 1, &error);
        avi.set_chunk_limits(2 * frame_bytes + 100, AVI_Processor::default_group_span);   // two per chunk
        ASSERT_TRUE(avi.open_container()) << error;
        std::vector<uint8_t> written;
        for (int f = 0; f < c.whole_frames; ++f) {
            std::vector<uint8_t> frame = pattern_8(frame_bytes, f);
            written.insert(written.end(), frame.begin(), frame.end());
            ASSERT_TRUE(avi.write_frame_8bit(frame.data())) << error;
        }
        const std::string path = dir.file("cap__000007__data.avi");
        {
            File_Size_Limit limit(std::filesystem::file_size(path) + 4096 + frame_bytes / 2);
            std::vector<uint8_t> frame = pattern_8(frame_bytes, 99);
            EXPECT_FALSE(avi.write_frame_8bit(frame.data())) << c.whole_frames;
        }
        ASSERT_TRUE(avi.close_container(c.whole_frames + 1)) << error;
        std::vector<uint8_t> b = read_bytes(path);
        std::vector<std::string> chunks;
        size_t at = 0;
        while (at + 12 <= b.size()) {
            chunks.push_back(fourcc(b, at + 8));
            at += 8 + le32(b, at + 4);
        }
        EXPECT_EQ(at, b.size()) << c.whole_frames;
        EXPECT_EQ(chunks, c.chunks) << c.whole_frames;
        Run_Result probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " + quoted(path));
        EXPECT_EQ(probe.out.substr(0, probe.out.find_first_of("\r\n")), std::to_string(c.whole_frames))
            << probe.out;
        const std::string raw = dir.file("decoded.raw");
        Run_Result decode = run("ffmpeg -v error -i " + quoted(path) + " -f rawvideo -pix_fmt gray -y " + quoted(raw));
        EXPECT_EQ(decode.out, "") << c.whole_frames;
        EXPECT_EQ(read_bytes(raw), written) << c.whole_frames;
    }
}
