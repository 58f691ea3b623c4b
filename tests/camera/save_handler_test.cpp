#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/motion_detector.h"
#include "camera/motion_settings.h"
#include "camera/save_handler.h"
#include "engine_fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace Orvantel;
using namespace Orvantel::Testing;
namespace fs = std::filesystem;

namespace {

struct Save_Fixture : ::testing::Test {
    Capture_State state;
    Main_Settings settings;
    Writer_Log log;
    fs::path folder;

    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("orv_save_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        settings.Filename_Parameters.path = folder.string();
        settings.Filename_Parameters.prefix = "M42";
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(folder, ec);
        fs::remove_all(folder.string() + "_2", ec);
    }
    std::unique_ptr<Save_Handler> handler(int channels = 1, int depth = 8, int w = 4, int h = 2)
    {
        return std::make_unique<Save_Handler>(&settings, &state, Ids::engine_zwo, 0, w, h, channels, 0, depth, 25.0,
                                              recording_factory(log));
    }
};

} // namespace

TEST_F(Save_Fixture, RunFolderOfAFilePerFrameFormat)
{
    state.output_format = Ids::output_tiff;
    state.save_directory_toggle = true;
    state.save_directory_option = 1;
    handler()->create_directories(Ids::engine_zwo);
    const std::regex run(R"(/\d{4}-\d{2}-\d{2}/M42/\d{4}-\d{2}-\d{2}T\d{2}h\d{2}m\d{2}s)");
    EXPECT_TRUE(std::regex_match(settings.run_folder, run)) << settings.run_folder;
    EXPECT_TRUE(fs::is_directory(settings.Filename_Parameters.path + settings.run_folder));
}

// The date and run folders are named in the program's zone (the site's time settings), not
// the computer's: with the computer at UTC-5 and the program at UTC+10, the names read as the
// FITS LOCALTIM and the log do.
TEST_F(Save_Fixture, FolderNamesKeepTheProgramsZone)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    settings.fits_metadata.local_utc_offset_hours = 10.0;
    state.output_format = Ids::output_fits;
    state.save_directory_toggle = true;
    state.save_directory_option = 1;
    const std::time_t before = std::time(nullptr);
    handler()->create_directories(Ids::engine_zwo);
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
        char expected[96];
        std::strftime(expected, sizeof expected, "/%Y-%m-%d/M42/%Y-%m-%dT%Hh%Mm%Ss", &parts);
        matched = settings.run_folder == expected;
    }
    EXPECT_TRUE(matched) << settings.run_folder;
}

// SER and AVI runs, and stills without run folders, go into the date folder: no prefix folder
// is made that nothing would fill.
TEST_F(Save_Fixture, ContainerFormatsAndStillsWithoutRunFoldersSaveIntoTheDateFolder)
{
    for (const auto& [format, toggle] : {std::pair{Ids::output_ser, true}, std::pair{Ids::output_avi, true},
                                        std::pair{Ids::output_fits, false}}) {
        SCOPED_TRACE(format);
        state.output_format = format;
        state.save_directory_toggle = toggle;
        handler()->create_directories(Ids::engine_zwo);
        EXPECT_TRUE(std::regex_match(settings.run_folder, std::regex(R"(/\d{4}-\d{2}-\d{2})"))) << settings.run_folder;
        EXPECT_TRUE(fs::is_directory(folder.string() + settings.run_folder));
        EXPECT_FALSE(fs::exists(folder.string() + settings.run_folder + "/M42")) << "no empty prefix folder";
    }
}

TEST_F(Save_Fixture, FurtherInstanceSuffixIsNotWrittenBack)
{
    state.output_format = Ids::output_ser;
    auto h = handler();
    h->set_instance_number(1);
    h->create_directories(Ids::engine_zwo);
    EXPECT_EQ(settings.Filename_Parameters.path, folder.string());
    EXPECT_EQ(h->save_folder(), folder.string() + "_2");
    EXPECT_TRUE(fs::is_directory(settings.Filename_Parameters.path + settings.run_folder));
    EXPECT_EQ(settings.run_folder.rfind("_2/", 0), 0u);
    h->create_directories(Ids::engine_zwo);   // a second run does not grow the suffix
    EXPECT_EQ(h->save_folder(), folder.string() + "_2");
}

TEST_F(Save_Fixture, PrefixAndFilterMustBeSingleNameComponents)
{
    for (const char* bad : {"../escape", "a/b", "..", "."}) {
        settings.Filename_Parameters.prefix = bad;
        EXPECT_THROW(handler()->create_directories(Ids::engine_zwo), std::runtime_error) << bad;
    }
    settings.Filename_Parameters.prefix = "M42";
    settings.filter_name = "../Ha";
    EXPECT_THROW(handler()->create_directories(Ids::engine_zwo), std::runtime_error);
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escape"));
}

TEST_F(Save_Fixture, FolderCreationFailureNamesThePath)
{
    // A plain file where the save folder's parent should be: no folder can be made below it.
    fs::create_directories(folder);
    { std::ofstream(folder / "plain_file") << "x"; }
    settings.Filename_Parameters.path = (folder / "plain_file" / "captures").string();
    state.output_format = Ids::output_ser;
    try {
        handler()->create_directories(Ids::engine_zwo);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Unable to create directories. The exact error is detailed below:\n\n", 0), 0u);
        EXPECT_NE(text.find("\"" + settings.Filename_Parameters.path + "\""), std::string::npos) << text;
    }
}

TEST_F(Save_Fixture, ExpectedFrameCountForTheAviWriter)
{
    state.output_format = Ids::output_avi;
    state.capture_kind = Ids::capture_time;
    settings.Capture_Parameters.run_duration_min = 2;
    settings.Capture_Parameters.run_duration_sec = 30;
    auto h = handler();
    EXPECT_EQ(h->expected_frame_count(), 3950);
    h->open_output(nullptr, nullptr);
    ASSERT_FALSE(log.requests.empty());
    EXPECT_EQ(log.requests.back().frame_estimate, 3950);
    state.capture_kind = Ids::capture_by_hand;
    EXPECT_EQ(h->expected_frame_count(), 0);
}

TEST_F(Save_Fixture, InvalidOutputFormatLeavesNoWriter)
{
    state.output_format = 6;
    auto h = handler();
    EXPECT_THROW(h->open_output(nullptr, nullptr), std::runtime_error);
    EXPECT_EQ(h->writer(), nullptr);
    EXPECT_EQ(log.writers, 0);
}

TEST_F(Save_Fixture, OpenAndCloseFailuresExplainThemselves)
{
    state.output_format = Ids::output_ser;
    log.fail_open = true;
    try {
        handler()->open_output(nullptr, nullptr);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to initialise the SER container object. The exact error is detailed below\n\ncannot open");
    }
    log.fail_open = false;
    log.fail_close = true;
    for (const char* container : {"AVI", "SER"}) {
        log.container = container;
        auto h = handler();
        h->open_output(nullptr, nullptr);
        try {
            h->close_output(3);
            FAIL();
        } catch (const std::runtime_error& e) {
            const std::string hint = std::string(container) == "AVI" ? "VirtualDUB running under WINE." : "SER Player.";
            EXPECT_NE(std::string(e.what()).find("file into " + hint), std::string::npos) << e.what();
        }
    }
}

TEST_F(Save_Fixture, TimeLapsePauseDropsFramesUncounted)
{
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_timelapse;
    state.timelapse_pause = true;
    auto h = handler();
    h->open_output(nullptr, nullptr);
    std::vector<uint8_t> frame(8, 1);
    int32_t counter = 0;
    h->save_frame_8bit(frame.data(), counter);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(log.frames_8, 0);
    state.timelapse_pause = false;
    h->save_frame_8bit(frame.data(), counter);
    EXPECT_EQ(counter, 1);
}

TEST_F(Save_Fixture, SolverImageIsTheIntegerMeanOfRgb)
{
    state.output_format = Ids::output_fits;
    state.capture_kind = Ids::capture_solver_image;
    auto h = handler(3, 8, 2, 1);
    h->open_output(nullptr, nullptr);
    const uint8_t rgb[6] = {10, 20, 31, 255, 255, 254};
    int32_t counter = 0;
    h->save_frame_8bit(rgb, counter);
    ASSERT_EQ(log.writers, 2);   // the run's writer and the one-frame TIFF
    EXPECT_EQ(log.requests.back().output_format, Ids::output_tiff);
    EXPECT_EQ(log.requests.back().channels, 1);
    EXPECT_EQ(log.last_8, (std::vector<uint8_t>{20, 254}));
    EXPECT_EQ(counter, 0);

    auto h16 = handler(3, 16, 1, 1);
    h16->open_output(nullptr, nullptr);
    const uint16_t rgb16[3] = {1000, 2000, 3001};
    h16->save_frame_16bit(rgb16, counter);
    EXPECT_EQ(log.last_16, (std::vector<uint16_t>{2000}));
}

TEST_F(Save_Fixture, MotionGateAndItsTestMode)
{
    Motion_Settings motion;
    motion.reference_mode = 1;
    state.motion_settings = &motion;
    state.output_format = Ids::output_ser;
    for (bool test : {false, true}) {
        motion.test_mode = test;
        Writer_Log local;
        Save_Handler h(&settings, &state, Ids::engine_zwo, 0, 4, 2, 1, 0, 8, 25.0, recording_factory(local));
        Motion_Detector detector(4, 2, &state, nullptr);
        h.set_motion_detector(&detector);
        h.open_output(nullptr, nullptr);
        std::vector<uint8_t> calm(8, 10), bright(8, 200);
        int32_t counter = 0;
        h.save_frame_8bit(calm.data(), counter);    // reference, no motion
        h.save_frame_8bit(bright.data(), counter);  // motion
        EXPECT_EQ(counter, 1) << "test mode " << test;
        ASSERT_FALSE(local.last_8.empty()) << "test mode " << test;
        EXPECT_EQ(local.last_8[0], test ? 10 : 200) << "test mode " << test;
    }
}

TEST_F(Save_Fixture, SixteenBitFramesReachTheMotionGateAsEightBit)
{
    Motion_Settings motion;
    motion.reference_mode = 1;
    state.motion_settings = &motion;
    state.output_format = Ids::output_ser;
    Save_Handler h(&settings, &state, Ids::engine_zwo, 2, 4, 2, 1, 0, 16, 25.0, recording_factory(log));
    h.set_sample_bits(12);
    Motion_Detector detector(4, 2, &state, nullptr);
    h.set_motion_detector(&detector);
    h.open_output(nullptr, nullptr);
    // 12-bit samples: 160 -> 10 and 3200 -> 200 after the shift by four.
    std::vector<uint16_t> calm(8, 160), bright(8, 3200), noise(8, 160 + 15);
    int32_t counter = 0;
    h.save_frame_16bit(calm.data(), counter);
    h.save_frame_16bit(noise.data(), counter);   // low bits only: no motion
    EXPECT_EQ(counter, 0);
    h.save_frame_16bit(bright.data(), counter);
    EXPECT_EQ(counter, 1);
    ASSERT_FALSE(log.last_16.empty());
    EXPECT_EQ(log.last_16[0], 3200);
}

TEST_F(Save_Fixture, WriteFailureNamesTheRunPath)
{
    state.output_format = Ids::output_ser;
    log.fail_write = true;
    auto h = handler();
    h->open_output(nullptr, nullptr);
    std::vector<uint8_t> frame(8, 1);
    int32_t counter = 0;
    try {
        h->save_frame_8bit(frame.data(), counter);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("disk full while saving to the following path:\n\n", 0), 0u);
    }
    EXPECT_EQ(counter, 0);
}
