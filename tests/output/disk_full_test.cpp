// A disk that fills up mid-file, played by the file-size limit: every writer must report the
// failure through its result and error text, never a silently short file or a crash.
#include "output/avi_processor.h"
#include "output/bmp_processor.h"
#include "output/file_sink.h"
#include "output/fits_processor.h"
#include "output/png_processor.h"
#include "output/ser_processor.h"
#include "output/tiff_processor.h"

#include "output_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool write_text_file(const char* path, const std::string& text)
{
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Runs `work` in a child process that sees a tmpfs of `bytes` mounted at `folder`, inside a
// private user and mount namespace (the mount dies with the child). The child's text comes
// back; nullopt with `why` set when the kernel does not allow such a mount here.
std::optional<std::string> on_small_disk(const std::string& folder, size_t bytes, std::string& why,
                                         const std::function<std::string()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        why = "no pipe";
        return std::nullopt;
    }
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string reply;
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            reply = std::string("SKIP unshare: ") + std::strerror(errno);
        } else {
            write_text_file("/proc/self/setgroups", "deny");
            write_text_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            write_text_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
            const std::string options = "size=" + std::to_string(bytes);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("orv_small_disk", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
                reply = std::string("SKIP mount: ") + std::strerror(errno);
            } else {
                try {
                    reply = work();
                } catch (const std::exception& e) {
                    reply = std::string("exception: ") + e.what();
                }
            }
        }
        size_t done = 0;
        while (done < reply.size()) {
            const ssize_t n = ::write(channel[1], reply.data() + done, reply.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        reply.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (reply.rfind("SKIP ", 0) == 0) {
        why = reply.substr(5);
        return std::nullopt;
    }
    return reply;
}

enum class Container { ser, ser_stamps, avi, avi_extended };

const char* container_name(Container c)
{
    switch (c) {
    case Container::ser: return "SER";
    case Container::ser_stamps: return "SER with stamps";
    case Container::avi: return "AVI";
    case Container::avi_extended: return "AVI past its first RIFF chunk";
    }
    return "";
}

// Fills the disk with 16 x 16 grey frames until the writer refuses one, closes the file, and
// reads it back with ffmpeg and by its own header fields. The result line reads
// "saved <frames the writer accepted> header <frames the header counts> decoded <frames
// ffmpeg decodes> same <1 when those are the frames written, byte for byte> closed <0/1>".
std::string fill_the_disk(Container kind, const std::string& folder, const std::string& scratch)
{
    const int w = 16, h = 16;
    const size_t frame_bytes = size_t(w) * h;
    const bool is_ser = kind == Container::ser || kind == Container::ser_stamps;
    Main_Settings s = naming_settings(folder, is_ser ? ".ser" : ".avi");
    s.Metadata_SER.ser_time_stamps = kind == Container::ser_stamps;
    std::string error;
    std::unique_ptr<Output_Engine> writer;
    if (is_ser) {
        writer = std::make_unique<SER_Processor>(s, w, h, 0, 8, &error);
    } else {
        auto avi = std::make_unique<AVI_Processor>(s, w, h, 100, 1, &error);
        if (kind == Container::avi_extended)   // twenty frames to a RIFF chunk
            avi->set_chunk_limits(20 * frame_bytes + 100, AVI_Processor::default_group_span);
        writer = std::move(avi);
    }
    if (!writer->open_container())
        return "open failed: " + error;
    std::vector<uint8_t> written;
    int saved = 0;
    for (; saved < 100000; ++saved) {
        std::vector<uint8_t> frame = pattern_8(frame_bytes, static_cast<unsigned>(saved));
        if (!writer->write_frame_8bit(frame.data()))
            break;
        written.insert(written.end(), frame.begin(), frame.end());
    }
    const bool closed = writer->close_container(saved);
    const std::string path = folder + "/cap__000007__data" + (is_ser ? ".ser" : ".avi");
    writer.reset();

    const std::vector<uint8_t> b = read_bytes(path);
    int64_t header = -1;
    if (is_ser && b.size() >= 178) {
        header = le32(b, 38);
    } else if (!is_ser) {
        // The stream header's length counts every frame of the file.
        for (size_t at = 0; at + 8 <= b.size(); ++at)
            if (fourcc(b, at) == "strh") {
                header = le32(b, at + 8 + 32);
                break;
            }
    }
    const std::string raw = scratch + "/decoded.raw";
    run("ffmpeg -v error -i " + quoted(path) + " -f rawvideo -pix_fmt gray -y " + quoted(raw));
    const std::vector<uint8_t> decoded = read_bytes(raw);
    std::ostringstream out;
    out << "saved " << saved << " header " << header << " decoded " << decoded.size() / frame_bytes << " same "
        << (decoded == written) << " closed " << closed;
    if (is_ser) {
        // Header and frames, then either all the stamps or none: never a part, never zeros.
        const size_t frames_end = 178 + saved * frame_bytes;
        out << " size_ok " << (b.size() == frames_end || b.size() == frames_end + 8 * size_t(saved));
    }
    return out.str();
}

std::string expected_outcome(const std::string& got)
{
    std::istringstream in(got);
    std::string word;
    int saved = -1;
    in >> word >> saved;
    std::string text = "saved " + std::to_string(saved) + " header " + std::to_string(saved) + " decoded " +
                       std::to_string(saved) + " same 1 closed 1";
    if (got.find("size_ok") != std::string::npos)
        text += " size_ok 1";
    return text;
}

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

// A real small filesystem: what the writer reported saved is what the closed file holds, what
// its header counts and what an independent reader decodes.
TEST(OutputDiskFull, ATmpfsThatFillsUpKeepsEveryFrameReportedSaved)
{
    for (Container kind : {Container::ser, Container::ser_stamps, Container::avi, Container::avi_extended}) {
        Temp_Folder disk, scratch;
        std::string why;
        const bool is_avi = kind == Container::avi || kind == Container::avi_extended;
        // AVI headers and reserved indexes take about 65 KB before the first frame.
        const size_t bytes = is_avi ? 128 * 1024 : 64 * 1024;
        std::optional<std::string> got =
            on_small_disk(disk.path(), bytes, why, [&] { return fill_the_disk(kind, disk.path(), scratch.path()); });
        if (!got)
            GTEST_SKIP() << "A private tmpfs cannot be mounted here (" << why << ")";
        EXPECT_EQ(*got, expected_outcome(*got)) << container_name(kind);
        EXPECT_EQ(got->rfind("saved 0 ", 0), std::string::npos) << container_name(kind) << ": " << *got;
    }
}

// The same through the I/O seam, with the disk running out at places a tmpfs's page size
// would not reach: inside a frame, inside the SER stamps, right after a whole frame.
TEST(OutputDiskFull, NoSpaceAfterNBytesKeepsEveryFrameReportedSaved)
{
    struct Case { Container kind; int64_t free_bytes; } cases[] = {
        {Container::ser, 178 + 40 * 256 + 100},
        {Container::ser, 178 + 40 * 256},
        {Container::ser_stamps, 178 + 40 * 256 + 100},
        {Container::ser_stamps, 178 + 40 * 256 + 8 * 40 + 4},
        {Container::avi, 65536 + 30 * 264 + 7},
        {Container::avi, 65536 + 31 * 264 + 600},
        {Container::avi_extended, 65536 + 50 * 264 + 9},
        {Container::avi_extended, 65536 + 45 * 264},
        // Past the 4,028 frames the reserved index holds: the further index chunk cannot fit.
        {Container::avi, 65536 + 4100 * 264 + 5},
    };
    for (const Case& c : cases) {
        Temp_Folder disk, scratch;
        set_disk_space_limit(c.free_bytes);
        std::string got;
        try {
            got = fill_the_disk(c.kind, disk.path(), scratch.path());
        } catch (...) {
            set_disk_space_limit(-1);
            throw;
        }
        set_disk_space_limit(-1);
        EXPECT_EQ(got, expected_outcome(got)) << container_name(c.kind) << " with " << c.free_bytes << " bytes free";
        EXPECT_EQ(got.rfind("saved 0 ", 0), std::string::npos) << got;
    }
}
