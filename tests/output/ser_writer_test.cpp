#include "output/ser_processor.h"
#include "output/capture_journal.h"

#include "output_test_support.h"

#include <gtest/gtest.h>

#include <limits>

#include <chrono>
#include <cstdlib>
#include <ctime>

using namespace Orvantel;
using namespace orv_test;

namespace {

// The SER reading most tools follow: header fields little-endian, samples little-endian
// whatever the LittleEndian field says.
struct Ser_File {
    std::vector<uint8_t> bytes;
    explicit Ser_File(const std::string& path) : bytes(read_bytes(path)) {}
    int32_t field(size_t at) const { return static_cast<int32_t>(le32(bytes, at)); }
    int64_t ticks(size_t at) const { return static_cast<int64_t>(le64(bytes, at)); }
    std::string text(size_t at, size_t n) const { return std::string(bytes.begin() + at, bytes.begin() + at + n); }
    uint16_t sample16(size_t frame_bytes, size_t frame, size_t index) const
    {
        return le16(bytes, 178 + frame * frame_bytes + 2 * index);
    }
};

std::string ffprobe_frames(const std::string& path)
{
    Run_Result r = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                       "stream=nb_read_frames -of csv=p=0 " + quoted(path));
    return r.out.substr(0, r.out.find_first_of("\r\n"));
}

int64_t now_ticks() {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
    return SER_Processor::ticks_from_unix_us(us);
}

} // namespace

TEST(SerWriter, SixteenBitMonoRunWithStampsMatchesLayoutAndReaders)
{
    Temp_Folder dir;
    Main_Settings s = naming_settings(dir.path(), ".ser");
    s.Metadata_SER.ser_time_stamps = true;
    s.Metadata_SER.observer_name = std::string(45, 'o');
    s.Metadata_SER.camera_name = "";
    s.Metadata_SER.telescope_name = "C11";
    std::string error;
    SER_Processor ser(s, 640, 480, 0, 16, &error);
    ASSERT_TRUE(ser.open_container()) << error;
    const int64_t before = now_ticks();
    std::vector<std::vector<uint16_t>> frames;
    for (unsigned f = 0; f < 10; ++f) {
        frames.push_back(pattern_16(640 * 480, f));
        frames.back()[0] = 0x0123;
        ASSERT_TRUE(ser.write_frame_16bit(frames.back().data())) << error;
    }
    ASSERT_TRUE(ser.close_container(10)) << error;
    EXPECT_EQ(ser.container_name(), "SER");

    const std::string path = dir.file("cap__000007__data.ser");
    Ser_File file(path);
    ASSERT_EQ(file.bytes.size(), 178u + 10u * 614400u + 80u);
    EXPECT_EQ(file.text(0, 14), "LUCAM-RECORDER");
    EXPECT_EQ(file.field(14), 0);
    EXPECT_EQ(file.field(18), 0);
    EXPECT_EQ(file.field(22), 0);       // LittleEndian kept at 0 with little-endian samples
    EXPECT_EQ(file.field(26), 640);
    EXPECT_EQ(file.field(30), 480);
    EXPECT_EQ(file.field(34), 16);
    EXPECT_EQ(file.field(38), 10);
    EXPECT_EQ(file.text(42, 40), std::string(40, 'o'));
    EXPECT_EQ(file.text(82, 40), std::string(40, ' '));
    EXPECT_EQ(file.text(122, 40), "C11" + std::string(37, ' '));
    EXPECT_EQ(file.bytes[178], 0x23);
    EXPECT_EQ(file.bytes[179], 0x01);
    for (unsigned f = 0; f < 10; ++f)
        for (size_t i : {size_t(0), size_t(1), size_t(640 * 480 - 1), size_t(12345)})
            ASSERT_EQ(file.sample16(614400, f, i), frames[f][i]) << f << " " << i;

    // Trailer: one UTC stamp per frame, in order, taken while the frames were written.
    const int64_t utc = file.ticks(170);
    int64_t previous = utc;
    for (unsigned f = 0; f < 10; ++f) {
        const int64_t stamp = file.ticks(178 + 10 * 614400 + 8 * f);
        EXPECT_GE(stamp, previous);
        previous = stamp;
    }
    EXPECT_LE(utc, before + 10000);
    EXPECT_LE(previous, now_ticks());
    EXPECT_EQ(ffprobe_frames(path), "10");
}

TEST(SerWriter, EightBitFramesDecodeInFfmpeg)
{
    struct Case { int colour; const char* pix_fmt; int samples; } cases[] = {
        {0, "gray", 1}, {100, "rgb24", 3},
    };
    for (const Case& c : cases) {
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), ".ser");
        s.Metadata_SER.ser_time_stamps = false;
        std::string error;
        const int w = 33, h = 17;
        std::vector<uint8_t> all;
        {
            SER_Processor ser(s, w, h, c.colour, 8, &error);
            ASSERT_TRUE(ser.open_container()) << error;
            for (unsigned f = 0; f < 4; ++f) {
                std::vector<uint8_t> frame = pattern_8(size_t(w) * h * c.samples, f);
                all.insert(all.end(), frame.begin(), frame.end());
                ASSERT_TRUE(ser.write_frame_8bit(frame.data())) << error;
            }
            ASSERT_TRUE(ser.close_container(4)) << error;
        }
        const std::string path = dir.file("cap__000007__data.ser");
        EXPECT_EQ(read_bytes(path).size(), 178u + all.size()) << c.colour;   // no trailer with stamps off
        EXPECT_EQ(ffprobe_frames(path), "4");
        const std::string raw = dir.file("decoded.raw");
        Run_Result r = run("ffmpeg -v error -i " + quoted(path) + " -f rawvideo -pix_fmt " + c.pix_fmt +
                           " -y " + quoted(raw));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_bytes(raw), all) << c.colour;
    }
}

TEST(SerWriter, FrameSizesAndEmptyRun)
{
    struct Case { int colour, depth; size_t bytes_per_pixel; } cases[] = {
        {0, 8, 1}, {8, 16, 2}, {100, 8, 3}, {100, 16, 6}, {101, 16, 6}, {11, 8, 1},
    };
    for (const Case& c : cases) {
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), ".ser");
        s.Metadata_SER.ser_time_stamps = true;
        std::string error;
        SER_Processor ser(s, 8, 4, c.colour, c.depth, &error);
        ASSERT_TRUE(ser.open_container());
        std::vector<uint8_t> frame(8 * 4 * c.bytes_per_pixel + 64, 0x5a);
        if (c.depth == 16)
            ASSERT_TRUE(ser.write_frame_16bit(reinterpret_cast<const uint16_t*>(frame.data())));
        else
            ASSERT_TRUE(ser.write_frame_8bit(frame.data()));
        ASSERT_TRUE(ser.close_container(1));
        EXPECT_EQ(read_bytes(dir.file("cap__000007__data.ser")).size(), 178 + 32 * c.bytes_per_pixel + 8)
            << c.colour << "/" << c.depth;
    }

    Temp_Folder dir;
    Main_Settings s = naming_settings(dir.path(), ".ser");
    std::string error;
    SER_Processor ser(s, 640, 480, 0, 16, &error);
    ASSERT_TRUE(ser.open_container());
    ASSERT_TRUE(ser.close_container(0));
    Ser_File file(dir.file("cap__000007__data.ser"));
    EXPECT_EQ(file.bytes.size(), 178u);
    EXPECT_EQ(file.field(38), 0);
}

// The local start time is in the program's zone (the site's time settings), as the FITS
// LOCALTIM and the log are; until those gave one, in the computer's.
TEST(SerWriter, LocalStartTimeUsesTheZoneOfTheRun)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Case { const char* tz; double program_hours; int64_t offset_minutes; } cases[] = {
        {"EST5", none, -300}, {"CET-1", none, 60}, {"UTC0", none, 0},
        {"ACST-10:30", none, 630}, {"ACST-10:30", 10.0, 600}, {"EST5", 5.75, 345}};
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), ".ser");
        s.fits_metadata.local_utc_offset_hours = c.program_hours;
        std::string error;
        SER_Processor ser(s, 4, 4, 0, 8, &error);
        ASSERT_TRUE(ser.open_container());
        ASSERT_TRUE(ser.close_container(0));
        Ser_File file(dir.file("cap__000007__data.ser"));
        EXPECT_EQ(file.ticks(162) - file.ticks(170), c.offset_minutes * 60 * 10000000LL)
            << c.tz << " " << c.program_hours;
        EXPECT_NEAR(double(file.ticks(170)), double(now_ticks()), 50000000.0);   // within 5 s
    }
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// A frame written later by the writer thread keeps the time it was captured; a frame with
// no capture time given is stamped when written.
TEST(SerWriter, AFrameWrittenLaterIsStampedWithItsCaptureTime)
{
    Temp_Folder dir;
    Main_Settings s = naming_settings(dir.path(), ".ser");
    s.Metadata_SER.ser_time_stamps = true;
    std::string error;
    SER_Processor ser(s, 2, 2, 0, 8, &error);
    ASSERT_TRUE(ser.open_container()) << error;
    const uint8_t frame[4] = {1, 2, 3, 4};
    const int64_t captured_us = 1700000000123456;   // 2023-11-14, long before this run
    Frame_Record record;
    record.start_us = captured_us;
    ser.set_frame_record(record);
    ASSERT_TRUE(ser.write_frame_8bit(frame)) << error;
    const int64_t before = now_ticks();
    ASSERT_TRUE(ser.write_frame_8bit(frame)) << error;
    ASSERT_TRUE(ser.close_container(2)) << error;
    Ser_File file(dir.file("cap__000007__data.ser"));
    ASSERT_EQ(file.bytes.size(), 178u + 2 * 4 + 16u);
    EXPECT_EQ(file.ticks(178 + 8), SER_Processor::ticks_from_unix_us(captured_us));
    EXPECT_GE(file.ticks(178 + 8 + 8), before);
}

TEST(SerWriter, StampTableGrowsPastHalfAMillionFrames)
{
    Temp_Folder dir;
    Main_Settings s = naming_settings(dir.path(), ".ser");
    s.Metadata_SER.ser_time_stamps = true;
    std::string error;
    SER_Processor ser(s, 1, 1, 0, 8, &error);
    ASSERT_TRUE(ser.open_container());
    const uint8_t sample = 7;
    const int frames = 500001;
    for (int f = 0; f < frames; ++f)
        ASSERT_TRUE(ser.write_frame_8bit(&sample));
    ASSERT_TRUE(ser.close_container(frames));
    Ser_File file(dir.file("cap__000007__data.ser"));
    ASSERT_EQ(file.bytes.size(), 178u + frames + 8u * frames);
    EXPECT_GT(file.ticks(178 + frames + 8 * (frames - 1)), 0);
}

// A name taken (a run before a crash left it, with the index stored only at exit): the next free
// index is used and stored, the old file left as it is.
TEST(SerWriter, ATakenNameGivesWayToTheNextFreeIndex)
{
    Temp_Folder dir;
    const std::string path = dir.file("cap__000007__data.ser");
    { std::ofstream(path) << "keep me"; }
    { std::ofstream(dir.file("cap__000008__data.ser")) << "and me"; }
    Main_Settings s = naming_settings(dir.path(), ".ser");
    std::string error;
    SER_Processor ser(s, 4, 4, 0, 8, &error);
    ASSERT_TRUE(ser.open_container()) << error;
    EXPECT_EQ(ser.current_path(), dir.file("cap__000009__data.ser"));
    EXPECT_EQ(s.Filename_Parameters.index, 10);
    ASSERT_TRUE(ser.close_container(0));
    std::vector<uint8_t> kept = read_bytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
    EXPECT_EQ(read_bytes(dir.file("cap__000009__data.ser")).size(), 178u);
}

// The container a run was writing when the program ended without closing it is named at the
// next start, with the frames its header holds; the file stays as it is. A container closed
// (or left readable by its writer) is not reported.
TEST(SerWriter, ACaptureCutShortIsNamedAtTheNextStart)
{
    Temp_Folder dir;
    Main_Settings s = naming_settings(dir.path(), ".ser");
    std::string error;
    SER_Processor ser(s, 4, 4, 0, 8, &error);
    ASSERT_TRUE(ser.open_container()) << error;
    std::vector<uint8_t> frame(16, 7);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ser.write_frame_8bit(frame.data()));
    ASSERT_TRUE(ser.close_container(3));
    const std::string path = ser.current_path();
    const std::vector<uint8_t> bytes = read_bytes(path);

    Capture_Journal::opened(path, ser.frame_count_offset());
    const std::string line = Capture_Journal::report_cut_short();
    EXPECT_EQ(line, "[MAIN] A capture was cut short when the program last ended: " + path +
                        " (its header holds 3 frames); the file is left as it is");
    EXPECT_EQ(read_bytes(path), bytes);
    EXPECT_EQ(Capture_Journal::report_cut_short(), "") << "named once";

    Capture_Journal::opened(path, ser.frame_count_offset());
    Capture_Journal::closed(dir.file("another.ser"));
    Capture_Journal::closed(path);
    EXPECT_EQ(Capture_Journal::report_cut_short(), "");

    Capture_Journal::opened(dir.file("gone.ser"), 38);
    EXPECT_NE(Capture_Journal::report_cut_short().find("gone.ser (the file is no longer there)"), std::string::npos);
}

TEST(SerWriter, FailuresAreReportedNotCrashed)
{
    Main_Settings s = naming_settings("/nonexistent-folder-for-orv-tests", ".ser");
    std::string error;
    SER_Processor ser(s, 4, 4, 0, 8, &error);
    EXPECT_FALSE(ser.open_container());
    EXPECT_EQ(error.rfind("Unable to open SER container: ", 0), 0u) << error;
    uint8_t frame[16] = {};
    EXPECT_FALSE(ser.write_frame_8bit(frame));
    EXPECT_FALSE(ser.close_container(0));

}

// A frame of the other sample size is refused, as the picture writers refuse it: taken as it
// came it would be read past its end (8-bit into a 16-bit file) or saved half.
TEST(SerWriter, FramesOfTheOtherDepthAreRefused)
{
    Temp_Folder dir;
    Main_Settings s = naming_settings(dir.path(), ".ser");
    s.Metadata_SER.ser_time_stamps = false;
    std::string error;
    std::vector<uint16_t> frame16(8 * 4, 0x1234);
    std::vector<uint8_t> frame8(8 * 4, 0x56);
    {
        SER_Processor ser(s, 8, 4, 0, 16, &error);
        ASSERT_TRUE(ser.open_container()) << error;
        EXPECT_FALSE(ser.write_frame_8bit(frame8.data()));
        EXPECT_EQ(error, "Save format not supported for your specific settings.");
        ASSERT_TRUE(ser.write_frame_16bit(frame16.data())) << error;
        ASSERT_TRUE(ser.close_container(1)) << error;
    }
    {
        SER_Processor ser(s, 8, 4, 0, 8, &error);
        ASSERT_TRUE(ser.open_container()) << error;
        error.clear();
        EXPECT_FALSE(ser.write_frame_16bit(frame16.data()));
        EXPECT_EQ(error, "Save format not supported for your specific settings.");
        ASSERT_TRUE(ser.close_container(0)) << error;
    }
    Ser_File wide(dir.file("cap__000007__data.ser")), narrow(dir.file("cap__000008__data.ser"));
    EXPECT_EQ(wide.bytes.size(), 178u + 64u);
    EXPECT_EQ(wide.field(38), 1);
    EXPECT_EQ(narrow.bytes.size(), 178u);
    EXPECT_EQ(narrow.field(38), 0);
}

// The header counts the frames in the file whatever count the caller closes with: a smaller
// count would make readers take the last frames for the stamp trailer, a larger one promise
// frames that are not there.
TEST(SerWriter, CloseCountsTheFramesInTheFile)
{
    for (int caller_count : {2, 5, 9}) {
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), ".ser");
        s.Metadata_SER.ser_time_stamps = true;
        std::string error;
        SER_Processor ser(s, 8, 4, 0, 8, &error);
        ASSERT_TRUE(ser.open_container()) << error;
        for (int f = 0; f < 5; ++f)
            ASSERT_TRUE(ser.write_frame_8bit(pattern_8(32, f).data())) << error;
        ASSERT_TRUE(ser.close_container(caller_count)) << error;
        Ser_File file(dir.file("cap__000007__data.ser"));
        EXPECT_EQ(file.field(38), 5) << caller_count;
        ASSERT_EQ(file.bytes.size(), 178u + 5 * 32 + 5 * 8) << caller_count;
        for (int f = 0; f < 5; ++f)
            EXPECT_GT(file.ticks(178 + 5 * 32 + 8 * f), 621355968000000000LL) << caller_count << "/" << f;
    }
}
