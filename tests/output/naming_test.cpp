#include "output/output_engine.h"
#include "output/png_processor.h"
#include "output/ser_processor.h"
#include "output/tiff_processor.h"

#include "output_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <regex>
#include <stdexcept>

using namespace Orvantel;

namespace {

// The naming scheme seen through the smallest possible writer.
class Name_Probe : public Output_Engine {
public:
    Name_Probe(Main_Settings& s, bool histogram = false, std::string* error = nullptr)
    {
        error_text = error;
        histogram_image = histogram;
        make_file_name(s);
    }
    bool write_frame_8bit(const uint8_t*) override { return true; }
    std::string next(const std::string& tag = "")
    {
        channel_tag = tag;
        make_output_path(!tag.empty());
        return path;
    }
};

std::string leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

} // namespace

TEST(OutputNaming, NamesFollowTheOneScheme)
{
    struct Case {
        const char* what;
        bool stamp, long_stamp, filter_on;
        std::string filter, tag;
        bool histogram;
        const char* expected;   // regular expression for the file name
    } cases[] = {
        {"plain", false, false, false, "", "", false, R"(cap__000007__data\.fits)"},
        {"short stamp", true, false, false, "", "", false, R"(cap__000007__\d\d-\d\d-\d\d__data\.fits)"},
        {"long stamp", true, true, false, "", "", false,
         R"(cap__000007__\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d__data\.fits)"},
        {"filter switch with empty name", false, false, true, "", "", false, R"(cap__000007__data\.fits)"},
        {"filter Ha", false, false, true, "Ha", "", false, R"(cap__000007_Ha__data\.fits)"},
        {"long filter name", false, false, true, "Hydrogen-alpha 7nm", "", false,
         R"(cap__000007_Hydrogen-alpha 7nm__data\.fits)"},
        {"filter name off", false, false, false, "Ha", "", false, R"(cap__000007__data\.fits)"},
        {"channel tag after stamp", true, false, true, "Ha", "__R", false,
         R"(cap__000007__\d\d-\d\d-\d\d__R_Ha__data\.fits)"},
        {"histogram picture", false, false, true, "Ha", "", true, R"(cap__000007__histogram\.fits)"},
        {"separator in filter name", false, false, true, "../O3", "", false, R"(cap__000007_--O3__data\.fits)"},
    };
    for (const Case& c : cases) {
        Main_Settings s = orv_test::naming_settings("/data/run", ".fits");
        s.Capture_Parameters.timestamp_toggle = c.stamp;
        s.Capture_Parameters.timestamp_adv = c.long_stamp;
        s.filter_name_enabled = c.filter_on;
        s.filter_name = c.filter;
        Name_Probe probe(s, c.histogram);
        const std::string path = probe.next(c.tag);
        EXPECT_EQ(path.rfind("/data/run/", 0), 0u) << c.what << ": " << path;
        EXPECT_TRUE(std::regex_match(leaf(path), std::regex(c.expected))) << c.what << ": " << path;
    }
}

// A file name's time stamp is in the program's zone, not the computer's.
TEST(OutputNaming, TheTimeStampKeepsTheProgramsZone)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "ACST-10:30", 1);
    ::tzset();
    Main_Settings s = orv_test::naming_settings("/data/run", ".fits");
    s.Capture_Parameters.timestamp_toggle = true;
    s.Capture_Parameters.timestamp_adv = true;
    s.fits_metadata.local_utc_offset_hours = 10.0;
    Name_Probe probe(s);
    const std::time_t before = std::time(nullptr);
    const std::string name = leaf(probe.next());
    const std::time_t after = std::time(nullptr);
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
        const std::time_t there = t + 10 * 3600;
        std::tm parts{};
        gmtime_r(&there, &parts);
        char expected[64];
        std::strftime(expected, sizeof expected, "cap__000007__%Y-%m-%dT%H-%M-%S__data.fits", &parts);
        matched = name == expected;
    }
    EXPECT_TRUE(matched) << name;
}

// A file is named by its own format, whatever extension another run (or the default ".tiff")
// left in the record: a SER run started from outside the capture dialog (the motion test)
// writes a ".ser". An extension that already names the format is kept as the user chose it.
TEST(OutputNaming, FilesAreNamedByTheirOwnFormat)
{
    Main_Settings fit_choice = orv_test::naming_settings("/data/run", ".tiff");
    fit_choice.Metadata_FITS.file_extension = 1;
    const struct {
        int format;
        const char* configured;
        const char* expected;
    } cases[] = {
        {output_ser, ".tiff", ".ser"},   {output_avi, ".ser", ".avi"},  {output_bmp, ".png", ".bmp"},
        {output_png, ".tif", ".png"},    {output_tiff, ".ser", ".tif"}, {output_tiff, ".tiff", ".tiff"},
        {output_tiff, ".TIF", ".TIF"},   {output_fits, ".fts", ".fts"}, {output_fits, ".tiff", ".fit"},
        {output_ser, ".ser", ".ser"},    {-1, ".xyz", ".xyz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_extension(fit_choice, c.format, c.configured), c.expected) << c.format << " " << c.configured;

    orv_test::Temp_Folder dir;
    Main_Settings s = orv_test::naming_settings(dir.path(), ".tiff");
    std::string error;
    SER_Processor ser(s, 4, 4, 0, 8, &error);
    ASSERT_TRUE(ser.open_container()) << error;
    ASSERT_TRUE(ser.close_container(0)) << error;
    EXPECT_EQ(leaf(ser.current_path()), "cap__000007__data.ser");
    const std::vector<uint8_t> head = orv_test::read_bytes(ser.current_path());
    ASSERT_GE(head.size(), 14u);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 14), "LUCAM-RECORDER");
}

TEST(OutputNaming, IndexAdvancesWrapsAndIsStoredBack)
{
    Main_Settings s = orv_test::naming_settings("/d", ".png", 99998);
    Name_Probe probe(s);
    EXPECT_EQ(leaf(probe.next()), "cap__099998__data.png");
    EXPECT_EQ(leaf(probe.next()), "cap__099999__data.png");
    EXPECT_EQ(s.Filename_Parameters.index, 0);
    EXPECT_EQ(leaf(probe.next()), "cap__000000__data.png");
    EXPECT_EQ(s.Filename_Parameters.index, 1);

    // A stored index outside the range starts again at 0.
    s.Filename_Parameters.index = 250000;
    Name_Probe wild(s);
    EXPECT_EQ(leaf(wild.next()), "cap__000000__data.png");
}

TEST(OutputNaming, RunFolderAndPrefixJoinWithSlash)
{
    Main_Settings s = orv_test::naming_settings("/home/u/caps", ".ser");
    s.run_folder = "/2024-03-09";
    s.Filename_Parameters.prefix = "jupiter";
    s.Filename_Parameters.index = 41;
    Name_Probe probe(s);
    EXPECT_EQ(probe.next(), "/home/u/caps/2024-03-09/jupiter__000041__data.ser");

    // make_file_name again after the prefix changed, as the save handler does.
    s.Filename_Parameters.prefix = "saturn/rings";
    probe.make_file_name(s);
    EXPECT_EQ(probe.next(), "/home/u/caps/2024-03-09/saturn-rings__000042__data.ser");

    for (const char* bad : {"..", "."}) {
        s.Filename_Parameters.prefix = bad;
        EXPECT_THROW(Name_Probe{s}, std::runtime_error) << bad;
    }
}

TEST(OutputNaming, DslrRawPathKeepsTheIndex)
{
    Main_Settings s = orv_test::naming_settings("/d", ".fits", 12);
    Name_Probe probe(s);
    const std::string first = probe.dslr_raw_path();
    EXPECT_EQ(first, "/d//DSLR_RAW/cap-000012__data");
    EXPECT_EQ(std::string(probe.dslr_raw_path()), first);
    EXPECT_EQ(leaf(probe.next()), "cap__000012__data.fits");   // the frame file shares the index
    EXPECT_EQ(std::string(probe.dslr_raw_path()), "/d//DSLR_RAW/cap-000013__data");

    s.Capture_Parameters.timestamp_toggle = true;
    probe.make_file_name(s);
    EXPECT_TRUE(std::regex_match(std::string(probe.dslr_raw_path()),
                                 std::regex(R"(/d//DSLR_RAW/cap-000013__\d\d-\d\d-\d\d__data)")));
}

TEST(OutputNaming, BaseRefusesSixteenBitFramesAndOverwriteTextIsExact)
{
    Main_Settings s = orv_test::naming_settings("/d", ".bmp");
    std::string error;
    Name_Probe probe(s, false, &error);
    uint16_t sample = 0;
    EXPECT_FALSE(probe.write_frame_16bit(&sample));
    EXPECT_EQ(error, "Save format not supported for your specific settings.");
    EXPECT_TRUE(probe.open_container());
    EXPECT_TRUE(probe.close_container(3));
    EXPECT_EQ(probe.container_name(), "");

    EXPECT_STREQ(OverWrite_Exception().what(),
                 "File already exists in the specified directory. Make sure that you are using "
                 "timestamps and/or a unique index number.\n\nThe capture session has been "
                 "terminated to protect your data from overwrite.");
}

// Names that can be guessed are no way to write elsewhere: a link planted at a name a writer
// may replace is itself replaced (the target keeps its bytes), and one at a capture file's
// name is passed by as any existing file is (the next index is used).
using namespace orv_test;

TEST(OutputNaming, LinksPlantedAtPredictableNamesAreNeverFollowed)
{
    std::vector<uint8_t> rgb(4 * 4 * 3, 9), grey(4 * 4, 5);
    struct Case {
        const char* name;
        const char* file;
        std::function<void(Main_Settings&, Capture_State&, const std::string& path)> write;
        bool replaces;
        int written_beside = 0;   // files the writer made under another name
    } cases[] = {
        {"histogram picture", "cap__000006__histogram.png",
         [&](Main_Settings& s, Capture_State&, const std::string&) {
             std::string error;
             PNG_Processor picture(s, 4, 4, &error);
             ASSERT_TRUE(picture.write_frame_8bit(rgb.data())) << error;
             EXPECT_EQ(s.Filename_Parameters.index, 7);   // the run's index is left alone
         }, true},
        {"plate-solver image", "cap__000007__data.tiff",
         [&](Main_Settings& s, Capture_State& state, const std::string&) {
             std::string error;
             state.plate_solve_pending = true;
             state.capture_kind = 5;
             TIFF_Processor solver(s, state, 4, 4, 8, 1, &error);
             ASSERT_TRUE(solver.write_frame_8bit(grey.data())) << error;
         }, true},
        {"exported TIFF", "export.tiff",
         [&](Main_Settings&, Capture_State&, const std::string& path) {
             TIFF_Processor().save_tiff_8bit(grey.data(), 4, 4, 1, 8, path);
         }, true},
        {"SER capture", "cap__000007__data.ser",
         [&](Main_Settings& s, Capture_State&, const std::string&) {
             std::string error;
             SER_Processor ser(s, 4, 4, 0, 8, &error);
             // The link is passed by: the run takes the next index.
             ASSERT_TRUE(ser.open_container()) << error;
             EXPECT_TRUE(ser.close_container(0));
         }, false, 1},
    };
    for (const Case& c : cases) {
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), std::filesystem::path(c.file).extension().string());
        Capture_State state;
        const std::string victim = dir.file("victim");
        { std::ofstream(victim) << "keep me"; }
        const std::string path = dir.file(c.file);
        std::filesystem::create_symlink(victim, path);
        c.write(s, state, path);
        const std::vector<uint8_t> kept = read_bytes(victim);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me") << c.name;
        EXPECT_EQ(std::filesystem::is_symlink(path), !c.replaces) << c.name;
        // Nothing else is left in the folder: no temporary beside the file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2 + c.written_beside) << c.name;
    }
}
