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
