/*
 * Plays folders of FITS files through the simulated camera and checks what it serves, how long it
 * waits and what it refuses. Stream opens the driver in the required order, from folder to
 * exposure, and gives it a buffer with guard samples behind the frame. The fixture frames carry
 * their number in the first sample, so next_index can tell which file a read delivered. The first
 * file in the folder fixes the format and frame size that later files must match. Damaged and
 * misleading headers are written card by card near the end.
 */
#include "drivers/cam_simulator.h"

#include "app/capture_state.h"
#include "drivers/sample_frames/sample_frames.h"
#include "mainwindow/exposure_entry.h"
#include "mainwindow/exposure_scale.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <chrono>
#include <future>
#include <thread>

using namespace Orvantel;
using Orvantel::Testing::Test_Folder;
using namespace std::chrono_literals;

namespace {

// 0x5A5A is 23130, below the 40000 from which the first sample of a 16-bit fixture frame counts.
// Finding it at buffer[0] therefore shows that no such frame was written.
constexpr uint16_t sentinel = 0x5A5A;

// A driver opened the way the connection dialog and the engine do it, with a frame
// buffer of the engine's size followed by a guard zone that must stay untouched.
struct Stream {
    cam_Simulator sim;
    std::vector<uint16_t> buffer;
    size_t frame_size = 0;
    // The driver is given the addresses of these two, so a Stream must stay where it is once open
    // has run. They start at 1, so that a range written by the driver shows.
    uint16_t largest = 1, smallest = 1;

    void open(const std::string& folder, int64_t exposure_ms = 1)
    {
        // The folder comes first because open_camera reads the first listed file, and the format
        // and the single resolution asked for below come from it.
        sim.set_folder(folder);
        sim.open_camera(0);
        sim.list_pixel_formats();
        sim.list_resolutions();
        sim.set_pixel_format(0);
        const auto [w, h] = sim.get_resolution_at(0);
        sim.set_resolution(w, h, 1);
        // An RGB frame holds three samples per pixel, so 8 x 6 needs 144 samples where mono or raw
        // needs 48. The 64 samples added behind them are the guard zone.
        frame_size = size_t(w) * h * (sim.get_format_code() == cam_Simulator::format_rgb16 ? 3 : 1);
        buffer.assign(frame_size + 64, sentinel);
        sim.set_range_targets(&largest, &smallest);
        sim.set_exposure(exposure_ms);
    }
    // The frame index a fixture frame carries (its first sample).
    int next_index()
    {
        // Valid for 16-bit fixtures, whose first sample is 40000 + 500 * index: 45000 gives 10.
        // The guard zone is checked on every read, so each test that uses this also tests for
        // overruns.
        sim.get_frame_16(buffer.data());
        for (size_t i = frame_size; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], sentinel) << "written past the frame at " << i;
        return (buffer[0] - 40000) / 500;
    }
};

// fx is taken by value, so setting its index changes a copy. All frames of one call share the same
// axes and sample type and differ by index.
void write_frames(const Test_Folder& dir, std::initializer_list<std::pair<const char*, int>> frames,
                  Samples::Fixture fx = {})
{
    for (const auto& [name, index] : frames) {
        fx.index = index;
        Samples::write_fixture(dir / name, fx);
    }
}

} // namespace

TEST(CamSimulator, FixedAnswers)
{
    cam_Simulator sim;
    EXPECT_EQ(sim.scan_cameras(), 1);
    EXPECT_EQ(sim.get_camera_entry(0), "Orv Camera Simulator");
    EXPECT_EQ(sim.get_camera_entry(1), "Error");
    EXPECT_EQ(sim.get_sdk_version(), "Orv Simulator: 1.0");
    EXPECT_EQ(sim.get_exposure_units_per_ms(), 1);
    // A mapped number does not mean a supported control: 3 maps to 1001, which has_control then
    // denies, while 40 maps to 1000, which exists.
    EXPECT_EQ(sim.map_control_id(Control_Id(3)), 1001);
    EXPECT_EQ(sim.map_control_id(Control_Id(40)), 1000);
    EXPECT_EQ(sim.map_control_id(Control_Id(4)), Cam_Processor::no_control);
    EXPECT_TRUE(sim.has_control(1000));
    EXPECT_FALSE(sim.has_control(1001));
    // Absent here because no file has been opened; once a colour format is known, the same id is
    // reported as present.
    EXPECT_FALSE(sim.has_control(2021072801));
    EXPECT_FALSE(sim.is_native_control(Control_Id(3)));
    int64_t lo = 0, hi = 0, def = 0;
    int32_t flag = 0;
    EXPECT_TRUE(sim.get_exposure_range(lo, hi, def, flag));
    EXPECT_EQ(lo, 1);
    // In units of 1 ms the upper limit of 36000000 is ten hours.
    EXPECT_EQ(hi, 36000000);
    EXPECT_EQ(def, 1000);
    EXPECT_EQ(flag, 1);
    EXPECT_THROW(sim.get_frame_8(nullptr), std::runtime_error);
    // Nothing to release before the camera was opened.
    EXPECT_EQ(sim.cancel_exposure(1), 0);
    EXPECT_EQ(sim.exposure_ms(), 1000);
}

// The exposure scale the main window builds from the simulator's range: every entry spans
// exposures the simulator takes, and short exposures typed in are taken as well.
TEST(CamSimulator, ItsExposureScaleAndTypedExposuresAgreeWithItsRange)
{
    cam_Simulator sim;
    int64_t lo = 0, hi = 0, def = 0;
    int32_t flag = 0;
    ASSERT_TRUE(sim.get_exposure_range(lo, hi, def, flag));
    const int64_t units = sim.get_exposure_units_per_ms();
    // Built from the driver's own answers rather than from constants, so a change to the
    // simulator's range is tested against the window's scale as well.
    const Exposure_Scale_Choice scale = fill_exposure_scale(lo, hi, units, true);
    ASSERT_FALSE(scale.entries.empty());
    EXPECT_NE(std::find(scale.entries.begin(), scale.entries.end(), "Range: 1 to 1000 ms"), scale.entries.end());
    for (const std::string& entry : scale.entries) {
        SCOPED_TRACE(entry);
        const auto range = exposure_scale_range(entry, lo, hi, units);
        ASSERT_TRUE(range);
        EXPECT_GE(range->minimum, lo);
        EXPECT_LT(range->minimum, range->maximum) << "the entry leaves the slider room to move";
    }
    for (const char* typed : {"20ms", "1ms", "250ms", "2s", "10m"}) {
        SCOPED_TRACE(typed);
        const auto value = parse_exposure_text(typed, units);
        ASSERT_TRUE(value);
        // Any verdict other than refuse is accepted, since the point is that these exposures can
        // be typed in at all.
        EXPECT_NE(check_typed_exposure(*value, lo, hi, units), Typed_Exposure::refuse);
    }
}

TEST(CamSimulator, FolderErrors)
{
    Test_Folder dir("empty");
    cam_Simulator sim;
    // An empty folder is accepted when it is set; the failure comes at opening, as
    // std::out_of_range, because there is no first file to read. The camera is still listed by the
    // scan.
    sim.set_folder(dir.path().string());
    EXPECT_TRUE(sim.file_list().empty());
    EXPECT_THROW(sim.open_camera(0), std::out_of_range);
    EXPECT_EQ(sim.scan_cameras(), 1);

    write_frames(dir, {{"a.fits", 1}});
    sim.set_folder(dir.path().string());
    // A folder that cannot be read must leave the earlier list in place: one file is still listed
    // afterwards, and the camera still opens with it.
    EXPECT_THROW(sim.set_folder("/nonexistent/orv"), std::filesystem::filesystem_error);
    EXPECT_EQ(sim.file_list().size(), 1u);
    EXPECT_THROW(sim.open_camera(1), std::out_of_range);
    EXPECT_NO_THROW(sim.open_camera(0));
}

TEST(CamSimulator, FirstFileDecidesTheFormat)
{
    struct Case {
        const char* name;
        Samples::Fixture fx;
        const char* format;
        int code;
        int bayer;
        int layout;
        bool debayer;
    };
    const std::vector<long> plane{8, 6}, cube{8, 6, 3};
    // The pattern has to match exactly: lower-case grbg and the five-letter RGGBX both count as
    // mono. RGB takes precedence over a pattern, so the frame marked RGB and RGGB has format 2 and
    // is not debayered. Codes are 0 for mono, 1 for raw and 2 for RGB; the layout is 2 for mono
    // and 0 for both colour kinds.
    const Case cases[] = {
        {"plain", {16, plane, "", "", 0}, "Simulator MONO-16", 0, 0, 2, false},
        {"RGGB", {16, plane, "RGGB", "", 0}, "Simulator RAW-16", 1, 0, 0, true},
        {"BGGR", {16, plane, "BGGR", "", 0}, "Simulator RAW-16", 1, 1, 0, true},
        {"GBRG", {16, plane, "GBRG", "", 0}, "Simulator RAW-16", 1, 2, 0, true},
        {"GRBG", {16, plane, "GRBG", "", 0}, "Simulator RAW-16", 1, 3, 0, true},
        {"lower-case grbg", {16, plane, "grbg", "", 0}, "Simulator MONO-16", 0, 0, 2, false},
        {"five letters", {16, plane, "RGGBX", "", 0}, "Simulator MONO-16", 0, 0, 2, false},
        {"cube", {16, cube, "", "", 0}, "Simulator RGB-16", 2, 0, 0, false},
        {"COLORTYP RGB over RGGB", {16, plane, "RGGB", "RGB", 0}, "Simulator RGB-16", 2, 0, 0, false},
        {"float", {-32, plane, "", "", 0}, "Simulator MONO-16", 0, 0, 2, false},
    };
    for (const Case& c : cases) {
        Test_Folder dir("format");
        Samples::write_fixture(dir / "first.fits", c.fx);
        Stream s;
        s.open(dir.path().string());
        EXPECT_EQ(s.sim.get_pixel_format_name(0), c.format) << c.name;
        EXPECT_EQ(s.sim.get_pixel_format_compression(0), "Uncompressed") << c.name;
        EXPECT_EQ(s.sim.get_format_code(), c.code) << c.name;
        EXPECT_EQ(s.sim.get_bayer_pattern(), c.bayer) << c.name;
        EXPECT_EQ(s.sim.get_colour_layout(), c.layout) << c.name;
        EXPECT_EQ(s.sim.needs_debayer(), c.debayer) << c.name;
        EXPECT_EQ(s.sim.has_control(2021072801), c.layout == 0) << c.name;
        EXPECT_EQ(s.sim.get_resolution_count(), 1) << c.name;
        EXPECT_EQ(s.sim.get_resolution_at(0), std::make_pair(uint16_t(8), uint16_t(6))) << c.name;
        EXPECT_EQ(s.sim.get_camera_name(), "Orv Camera Simulator");
        // The float case has a bitpix of -32, so the comparison is false and the expected flag is
        // off, although its frames are served as MONO-16.
        EXPECT_EQ(s.sim.is_16bit_mode(), c.fx.bitpix > 8) << c.name; // float files leave it too
        EXPECT_EQ(s.sim.get_adc_bit_depth(), 14);
    }
}

// The 16-bit flag is expected to stay false for 8-bit data, but the ADC depth is 14 all the same.
// Code that reads the depth must not take it as the sample size of the file.
TEST(CamSimulator, EightBitFirstFileLeavesTheDepthFlag)
{
    Test_Folder dir("byte");
    Samples::Fixture fx;
    fx.bitpix = 8;
    Samples::write_fixture(dir / "b.fits", fx);
    cam_Simulator sim;
    sim.set_folder(dir.path().string());
    sim.open_camera(0);
    bool sixteen = false;
    int32_t adc = 0;
    sim.get_format_depth(sixteen, adc);
    EXPECT_FALSE(sixteen);
    EXPECT_EQ(adc, 14);
    EXPECT_EQ(sim.first_file_bitpix(), 8);
}

TEST(CamSimulator, ServesFilesInSortedOrderAndLoops)
{
    Test_Folder dir("order");
    // Names are sorted as text, not by number, so frame10 comes before frame2 because '1' sorts
    // before '2'. UPPER.FITS is left out since the extension is matched in lower case, and the
    // directory d.fits since it is not a file. Seven reads over the three remaining files show two
    // wraps.
    write_frames(dir, {{"frame2.fits", 2}, {"frame10.fits", 10}, {"frame3.fit", 3}, {"UPPER.FITS", 40}});
    std::filesystem::create_directory(dir / "d.fits");
    Stream s;
    s.open(dir.path().string());
    std::vector<int> served;
    for (int i = 0; i < 7; ++i)
        served.push_back(s.next_index());
    EXPECT_EQ(served, (std::vector<int>{10, 2, 3, 10, 2, 3, 10}));

    Test_Folder one("one");
    write_frames(one, {{"only.fits", 5}});
    Stream single;
    // With a single file the index wraps after every read, and the same frame is served again.
    single.open(one.path().string());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(single.next_index(), 5);
}

TEST(CamSimulator, CubesAreServedInterleaved)
{
    Test_Folder dir("cube");
    Samples::Fixture fx;
    fx.axes = {8, 6, 3};
    write_frames(dir, {{"c.fits", 6}}, fx);
    Stream s;
    s.open(dir.path().string());
    s.next_index();
    // The file stores one whole plane after another, while the buffer wants the three samples of a
    // pixel side by side: pixel i, plane p goes to 3 * i + p. The last one, pixel 47 of plane 2,
    // lands at 143, the end of the 144 samples.
    for (long i = 0; i < 48; ++i)
        for (long p = 0; p < 3; ++p)
            ASSERT_EQ(s.buffer[3 * i + p], Samples::fixture_value(16, 6, i, p)) << i << "/" << p;
}

TEST(CamSimulator, FramesArePacedByTheExposure)
{
    Test_Folder dir("pace");
    write_frames(dir, {{"a.fits", 1}, {"b.fits", 2}, {"c.fits", 3}});
    Stream s;
    s.open(dir.path().string(), 120);
    const auto start = std::chrono::steady_clock::now();
    // The first read waits as well, so four reads take at least 480 ms. The fourth shows that the
    // wrap back to the first file is paced like the others.
    for (int expected : {1, 2, 3, 1})
        EXPECT_EQ(s.next_index(), expected);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4 * 120ms);
}

TEST(CamSimulator, CancelEndsTheWaitAndStopHoldsUntilTheNextExposure)
{
    Test_Folder dir("cancel");
    write_frames(dir, {{"a.fits", 1}, {"b.fits", 2}});
    Stream s;
    s.open(dir.path().string(), 600000);   // 10 min: only a cancel or a stop ends a wait

    // Release only: this frame comes at once and is a real frame.
    auto frame = std::async(std::launch::async, [&] { return s.next_index(); });
    // Lets the read get into its wait, so that the cancel has something to release.
    std::this_thread::sleep_for(100ms);
    s.sim.cancel_exposure(0);
    // Two minutes allow for a slow machine and are still far below the ten-minute exposure, so a
    // read that is ready by then did not simply wait its time out.
    ASSERT_EQ(frame.wait_for(2min), std::future_status::ready);
    EXPECT_EQ(frame.get(), 1);

    // The next read waits the full time again until stopped; then reads return at once
    // without touching the buffer or advancing the list.
    frame = std::async(std::launch::async, [&] { return s.next_index(); });
    // The release was used up by the first frame; if it lasted, this read would return at once.
    // The stop below then ends the wait, and the frame under way is still delivered.
    EXPECT_EQ(frame.wait_for(300ms), std::future_status::timeout);
    s.sim.end_camera_loop(0);
    ASSERT_EQ(frame.wait_for(2min), std::future_status::ready);
    EXPECT_EQ(frame.get(), 2);

    std::fill(s.buffer.begin(), s.buffer.end(), sentinel);
    auto stopped = std::async(std::launch::async, [&] { s.sim.get_frame_16(s.buffer.data()); });
    const bool at_once = stopped.wait_for(2min) == std::future_status::ready;
    // Keeps a failing test from blocking: without this cancel the wait below could last the full
    // ten minutes.
    if (!at_once)
        s.sim.cancel_exposure(0);
    stopped.wait();
    EXPECT_TRUE(at_once) << "a read after the stop waited for the exposure";
    EXPECT_EQ(s.buffer[0], sentinel);
    // The index stands at 2, one past the last of two files. The wrap takes place in the next read
    // that serves a frame, which is why that one delivers file 1.
    EXPECT_EQ(s.sim.next_file_index(), 2u);

    // Setting the exposure is what lifts the stop; the new length of 1 ms also keeps the next read
    // short.
    s.sim.set_exposure(1);
    EXPECT_EQ(s.next_index(), 1);
    s.sim.close_camera();
    // A closed camera behaves like a stopped one: the read returns without an error and leaves the
    // buffer alone, so the caller cannot tell from an exception that no frame came.
    s.buffer[0] = sentinel;
    s.sim.get_frame_16(s.buffer.data());
    EXPECT_EQ(s.buffer[0], sentinel);
}

TEST(CamSimulator, ReportsTheFrameRangeOnlyWhenAsked)
{
    Test_Folder dir("range");
    write_frames(dir, {{"a.fits", 3}});
    Capture_State state;
    Stream s;
    // The state is declared before the Stream and so outlives the driver that was given its
    // address.
    s.sim.set_capture_state(&state);
    s.open(dir.path().string());

    // Without tracking, the driver reports the full 16-bit range instead of searching the samples.
    // With it, the fixture's first sample is the smallest and sample 47, the last of 8 x 6, the
    // largest.
    state.track_peak_sample = false;
    s.next_index();
    EXPECT_EQ(s.largest, 65535);
    EXPECT_EQ(s.smallest, 0);

    state.track_peak_sample = true;
    s.next_index();
    EXPECT_EQ(s.largest, Samples::fixture_value(16, 3, 47, 0));
    EXPECT_EQ(s.smallest, Samples::fixture_value(16, 3, 0, 0));
}

TEST(CamSimulator, FilesThatDoNotFitAreSkipped)
{
    Test_Folder dir("skip");
    // a.fits sorts first and fixes the frame as 8 x 6 mono; the files written below are measured
    // against it.
    write_frames(dir, {{"a.fits", 1}, {"e.fits", 5}});
    Samples::Fixture larger;
    larger.axes = {10, 6};
    larger.index = 2;
    Samples::write_fixture(dir / "b.fits", larger);
    Samples::Fixture cube;
    cube.axes = {8, 6, 3};
    cube.index = 3;
    Samples::write_fixture(dir / "c.fits", cube);
    Samples::Fixture line;
    // One axis of 48 holds exactly as many samples as 8 x 6. Comparing the sample count would let
    // it through, so the shape has to be compared too.
    line.axes = {48};
    line.index = 4;
    Samples::write_fixture(dir / "d.fits", line);
    Samples::Fixture byte;
    byte.bitpix = 8;
    byte.index = 6;
    Samples::write_fixture(dir / "f.fits", byte);

    Stream s;
    s.open(dir.path().string());
    EXPECT_EQ(s.next_index(), 1);
    EXPECT_EQ(s.next_index(), 5); // b, c and d skipped, the guard zone untouched
    // Read directly because the formula in next_index holds for 16-bit values. Widening multiplies
    // by 257, which takes 255 to 65535 and 0 to 0, so the full 8-bit range covers the full 16-bit
    // range.
    s.sim.get_frame_16(s.buffer.data());
    // The 8-bit file is widened to the 16-bit range.
    EXPECT_EQ(s.buffer[4], uint16_t(Samples::fixture_value(8, 6, 4, 0) * 257));
    EXPECT_EQ(s.next_index(), 1);
}

TEST(CamSimulator, FirstFileWithoutAFrameLayoutIsRefused)
{
    // Three shapes without a usable frame: a single axis, a cube with two planes instead of three,
    // and four axes.
    for (const std::vector<long>& axes : {std::vector<long>{48}, std::vector<long>{8, 6, 2}, std::vector<long>{4, 3, 2, 2}}) {
        Test_Folder dir("refuse");
        Samples::Fixture fx;
        fx.axes = axes;
        Samples::write_fixture(dir / "a.fits", fx);
        cam_Simulator sim;
        sim.set_folder(dir.path().string());
        EXPECT_THROW(sim.open_camera(0), std::runtime_error) << axes.size() << " axes";
        // The folder check, before any driver has it, says the same in words with the names.
        const std::string problem = cam_Simulator::folder_problem(dir.path().string());
        EXPECT_NE(problem.find("\"a.fits\", cannot be played"), std::string::npos) << problem;
        // The message names the card at fault. The cube has an acceptable number of axes, so its
        // NAXIS3 is quoted; the other two are refused for the number of axes itself, as NAXIS 1
        // and NAXIS 4.
        EXPECT_NE(problem.find(axes.size() == 3 && axes[2] == 2 ? "NAXIS3 2" : "NAXIS " + std::to_string(axes.size())),
                  std::string::npos)
            << problem;
    }
    Test_Folder good("playable");
    write_frames(good, {{"a.fits", 1}});
    // An empty text means that the folder can be played.
    EXPECT_EQ(cam_Simulator::folder_problem(good.path().string()), "");
}

TEST(CamSimulator, ReadFailuresEndTheStreamAndAreNotServed)
{
    Test_Folder dir("fail");
    write_frames(dir, {{"a.fits", 1}, {"b.fits", 2}, {"c.fits", 3}});
    Stream s;
    s.open(dir.path().string());
    EXPECT_EQ(s.next_index(), 1);

    // Pixel data cut short: an error, and the list stays on that file.
    Samples::Fixture big;
    big.axes = {8, 6};
    big.index = 2;
    // 2880 bytes is one FITS block, so the header survives whole and the image data is gone. The
    // failure therefore comes from reading the samples, not from opening the file.
    std::filesystem::resize_file(dir / "b.fits", 2880);
    EXPECT_THROW(s.sim.get_frame_16(s.buffer.data()), std::runtime_error);
    EXPECT_EQ(s.sim.next_file_index(), 1u);

    // A file removed after the folder was listed.
    Samples::write_fixture(dir / "b.fits", big);
    // Because the failed read did not advance the list, restoring the file is enough for the
    // stream to carry on with it.
    EXPECT_EQ(s.next_index(), 2);
    std::filesystem::remove(dir / "c.fits");
    try {
        s.sim.get_frame_16(s.buffer.data());
        FAIL() << "a removed file was served";
    } catch (const std::runtime_error& e) {
        // The first letter is left out so that the text matches with either a capital or a small
        // c.
        EXPECT_NE(std::string(e.what()).find("ould not open"), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.sim.next_file_index(), 2u);

    // Every file replaced by one of another size: no endless search.
    for (const char* name : {"a.fits", "b.fits", "c.fits"}) {
        Samples::Fixture other;
        other.axes = {4, 4};
        Samples::write_fixture(dir / name, other);
    }
    // None of the 4 x 4 files matches the 8 x 6 frame, so the skipping must stop with an error
    // once the list is exhausted.
    EXPECT_THROW(s.sim.get_frame_16(s.buffer.data()), std::runtime_error);

    // The list replaced by a shorter one while the index points past it.
    Test_Folder one("one");
    write_frames(one, {{"a.fits", 1}});
    // The folder is changed on an open camera, without opening it again. The read must report the
    // stale position as an error and not use it as an index into the shorter list.
    s.sim.set_folder(one.path().string());
    EXPECT_THROW(s.sim.get_frame_16(s.buffer.data()), std::runtime_error);
}

TEST(CamSimulator, FolderNamesAreTakenLiterally)
{
    Test_Folder dir("literal");
    // CFITSIO gives square brackets in a file name a meaning of their own, selecting an extension
    // or a section. The name has to reach it as a plain path, or neither this folder nor
    // img[2].fits would be found.
    std::filesystem::create_directory(dir / "night[1]+x");
    Samples::Fixture fx;
    fx.index = 7;
    Samples::write_fixture(dir / "night[1]+x/img[2].fits", fx);
    Stream s;
    s.open(dir / "night[1]+x");
    EXPECT_EQ(s.next_index(), 7);
}

TEST(CamSimulator, FindsTheBuiltInSamples)
{
    const std::string mono = cam_Simulator::built_in_sample_folder("mono", ORV_BIN_DIR);
    const std::string bayer = cam_Simulator::built_in_sample_folder("bayer", ORV_BIN_DIR);
    EXPECT_EQ(mono, std::string(ORV_BIN_DIR) + "/samples/mono");
    EXPECT_EQ(bayer, std::string(ORV_BIN_DIR) + "/samples/bayer");
    // A missing sample folder is answered with an empty string, not with an exception.
    EXPECT_EQ(cam_Simulator::built_in_sample_folder("mono", "/nonexistent"), "");

    Stream s;
    s.open(bayer, 1);
    EXPECT_EQ(s.sim.get_pixel_format_name(0), "Simulator RAW-16");
    EXPECT_EQ(s.sim.get_bayer_pattern(), 0);
    EXPECT_EQ(s.sim.get_resolution_at(0), std::make_pair(uint16_t(640), uint16_t(480)));
    EXPECT_EQ(s.sim.file_list().size(), size_t(Samples::sample_frame_count));
}

namespace {

// A FITS file written card by card, as a hostile or broken program might: the header is
// padded to its 2,880-byte block, then `data_bytes` bytes of samples.
void write_raw_fits(const std::string& path, const std::vector<std::string>& cards, size_t data_bytes)
{
    std::string header;
    for (const std::string& card : cards) {
        // Every FITS card is exactly 80 characters, so longer text is cut and shorter text padded;
        // END with its 77 spaces makes 80 as well.
        std::string line = card.substr(0, 80);
        line.resize(80, ' ');
        header += line;
    }
    header += std::string("END").append(77, ' ');
    // Rounds up to whole blocks: six cards and END are 560 bytes and become 2880, while exactly
    // 2880 would stay as it is. The data that follows is left unpadded, so the file holds
    // precisely the number of bytes the test asks for.
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::string data(data_bytes, '\x10');
    std::ofstream(path, std::ios::binary) << header << data;
}

} // namespace

// Headers that promise more than their file holds are refused before the camera reports a
// frame size from them: the engine would size its buffers for the promise.
TEST(CamSimulator, HeadersPromisingMoreThanTheFileHoldsAreRefused)
{
    // 65535 is the largest uint16_t, so each axis would pass a check of its own range; the image
    // as a whole has to be refused. The 64 x 64 case has a reasonable size but needs 64 * 64 * 2 =
    // 8192 bytes, and only 2880 follow the header.
    struct Case { const char* name; std::vector<std::string> axes; size_t data_bytes; const char* expected; } cases[] = {
        {"colour cube 65535 x 65535 x 3", {"NAXIS   =                    3", "NAXIS1  =                65535",
                                           "NAXIS2  =                65535", "NAXIS3  =                    3"}, 0,
         "image size 65535x65535x3 is not supported"},
        {"mono 65535 x 65535", {"NAXIS   =                    2", "NAXIS1  =                65535",
                                "NAXIS2  =                65535"}, 2880, "image size 65535x65535 is not supported"},
        {"mono 64 x 64, data cut short", {"NAXIS   =                    2", "NAXIS1  =                   64",
                                          "NAXIS2  =                   64"}, 2880,
         "the header promises 8192 bytes of image data, the file holds 2880"},
    };
    for (const Case& c : cases) {
        Test_Folder dir("promise");
        std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                   16"};
        cards.insert(cards.end(), c.axes.begin(), c.axes.end());
        write_raw_fits(dir / "big.fits", cards, c.data_bytes);
        cam_Simulator sim;
        sim.set_folder(dir.path().string());
        try {
            sim.open_camera(0);
            // ADD_FAILURE records the problem and lets the loop go on to the remaining cases,
            // where FAIL would leave the test.
            ADD_FAILURE() << c.name << " was opened as " << sim.get_resolution_at(0).first << " x "
                          << sim.get_resolution_at(0).second;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// The frame size comes from the layout CFITSIO parsed, never from a second look-up of the
// keywords: that finds a later duplicate card (here claiming 65535 x 65535, and a long text
// that is no number) rather than the one the data follows.
TEST(CamSimulator, DuplicateAxisCardsDoNotChangeTheFrameSize)
{
    Test_Folder dir("dupes");
    write_raw_fits(dir / "dupes.fits",
                   {"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
                    "NAXIS1  =                   16", "NAXIS2  =                   16",
                    "BITPIX  = " + std::string(60, 'X'), "NAXIS   = 1" + std::string(50, 'A'),
                    "NAXIS1  =                65535", "NAXIS2  =                65535"},
                   2880);
    Stream s;
    s.open(dir.path().string());
    EXPECT_EQ(s.sim.get_resolution_at(0), std::make_pair(uint16_t(16), uint16_t(16)));
    // 16 x 16 mono gives 256 samples, or 512 bytes, which the 2880 bytes of data cover. With the
    // size from the later cards the buffer would be sized for more than four thousand million
    // samples.
    EXPECT_EQ(s.frame_size, 256u);
    // These bytes are not a fixture frame and carry no index, so the read is made directly and the
    // guard zone checked by hand.
    s.sim.get_frame_16(s.buffer.data());
    for (size_t i = s.frame_size; i < s.buffer.size(); ++i)
        ASSERT_EQ(s.buffer[i], sentinel) << i;
}
