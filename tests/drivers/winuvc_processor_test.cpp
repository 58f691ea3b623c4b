// The webcam driver over recorded V4L2 devices: discovery, formats and sizes, frames of both
// pixel formats, exposure in log2 seconds, the picture controls and their automatic modes, the
// software controls and an unplug.
#include "drivers/winuvc_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/lookup_tables.h"
#include "app/orv_ids.h"
#include "camera/uvc_engine.h"
#include "tests/platform/fake_v4l2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <linux/videodev2.h>

using namespace Orvantel;
using namespace Orvantel::Testing;

namespace {

// Runs f with console logging on and returns what it printed. Colour is off so that searches match
// plain text without escape codes. f must not let an exception out, since the lines that end the
// capture and switch logging off again would be skipped; code that is expected to throw catches it
// inside f.
template <typename F>
std::string log_of(F&& f)
{
    console_log_enabled = true;
    console_colour_enabled = false;
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    console_log_enabled = false;
    return out;
}

// Counts matches by resuming the search one character after the start of the last one, so
// overlapping matches count too: "aa" occurs twice in "aaa".
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Turns a thrown std::runtime_error, or a type derived from it, into its text, so that one
// EXPECT_EQ checks both that it was thrown and what it says. Other types pass straight through,
// such as the int that open_camera throws for a refused camera.
template <typename F>
std::string error_of(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// A typical UVC webcam: YUYV up to 640 x 480, MJPEG up to 1280 x 720, the usual controls
// with exposure in 100 us units from 0.3 ms to 204.7 ms.
Fake_Device webcam(const std::string& card = "USB 2.0 Camera")
{
    Fake_Device d;
    d.card = card;
    // The order matters to the tests: format 0 is YUYV and format 1 is MJPEG. 640 x 480 carries
    // three rates, which the size test counts as one size and two duplicates. 320 x 240 leaves its
    // rates to the type's default, and that test expects it to be listed, unlike a size with an
    // explicitly empty rate list.
    d.formats = {{Media::fourcc_yuyv, {{640, 480, {{1, 30}, {1, 15}, {1, 5}}}, {320, 240}}},
                 {Media::fourcc_mjpeg, {{1280, 720}, {640, 480}}}};
    // Each entry begins with the lowest and highest value. Default and current value are equal
    // here, so a test that needs to see a change has to write another value first.
    d.controls[cid("brightness")] = {-64, 64, 1, 0, 0, false};
    d.controls[cid("contrast")] = {0, 95, 1, 32, 32, false};
    d.controls[cid("gain")] = {0, 100, 1, 0, 0, false};
    d.controls[cid("white_balance")] = {2800, 6500, 10, 4600, 4600, false};
    d.controls[cid("auto_white_balance")] = {0, 1, 1, 1, 1, false};
    // 3 is V4L2_EXPOSURE_APERTURE_PRIORITY, so the camera starts in automatic exposure and a time
    // can be set only after a switch to manual, which is 1.
    d.controls[cid("exposure_auto")] = {0, 3, 1, 3, 3, false};
    // 156 units of 100 us are 15.6 ms, just under 2^-6 s, which is where the default of -6 in the
    // exposure test comes from.
    d.controls[cid("exposure_absolute")] = {3, 2047, 1, 156, 156, false};
    return d;
}

// One fake V4L2 system with one camera and a driver on top of it. The member order counts: fake is
// built before the driver that receives it, and state, whose address the driver is given, is
// destroyed after the driver.
struct Rig {
    std::shared_ptr<Fake_V4l2> fake = std::make_shared<Fake_V4l2>();
    std::shared_ptr<Fake_Device> device;
    Capture_State state;
    winuvc_Processor driver{fake};

    explicit Rig(Fake_Device d = webcam())
    {
        // The handle returned by add is kept, so a test can read or change the camera's controls
        // behind the driver's back.
        device = fake->add(std::move(d));
        state.output_format = Ids::output_ser;
        driver.set_capture_state(&state);
    }
    // Opened, with the format of that name and the size at that index, streaming.
    void stream(const std::string& format, unsigned size = 0)
    {
        // A failed ASSERT leaves only this function, not the test that called it. The count of 1
        // also means that stream() serves rigs with a single camera.
        ASSERT_EQ(driver.scan_cameras(), 1);
        driver.open_camera(0);
        driver.list_pixel_formats();
        for (unsigned i = 0; i < driver.get_pixel_format_count(); ++i)
            if (driver.get_pixel_format_name(i) == format)
                driver.set_pixel_format(i);
        // The sizes belong to the chosen format, so they are listed after it is set. Index 1 is
        // 320 x 240 for YUYV but 640 x 480 for Motion JPEG.
        driver.list_resolutions();
        const auto [w, h] = driver.get_resolution_at(size);
        driver.set_resolution(w, h, 1);
        bool retry = false;
        driver.init_camera(retry);
    }
};

} // namespace

TEST(WinUvcDriver, DiscoveryNamesIndexesAndTheSvbonyRefusal)
{
    {
        auto fake = std::make_shared<Fake_V4l2>();
        winuvc_Processor empty(fake);
        // With no device at all the scan gives 0, and naming or opening camera 0 reports that none
        // were found, not a bad index.
        EXPECT_EQ(empty.scan_cameras(), 0);
        EXPECT_EQ(error_of([&] { empty.get_camera_entry(0); }), "No UVC cameras found");
        EXPECT_EQ(error_of([&] { empty.open_camera(0); }), "No UVC cameras found");
    }
    Rig rig;
    // The refusal goes by the start of the name: "SVBONY305 Camera" is turned away, while
    // "SVBONY30", one character short, opens normally.
    Fake_Device second = webcam("SVBONY305 Camera");
    second.path = "/dev/video2";
    rig.fake->add(second);
    Fake_Device third = webcam("SVBONY30");
    third.path = "/dev/video4";
    rig.fake->add(third);
    ASSERT_EQ(rig.driver.scan_cameras(), 3);
    EXPECT_EQ(rig.driver.get_camera_entry(0), "USB 2.0 Camera");
    // Index 3 is one past the end of three cameras. The text differs from the one for an empty
    // list.
    EXPECT_EQ(error_of([&] { rig.driver.get_camera_entry(3); }), "Internal error in the UVC subsystem");

    int refused = 0;
    const std::string log = log_of([&] {
        // The refusal is thrown as a plain int, which error_of does not catch. It is caught inside
        // the lambda so that log_of can still finish its capture.
        try {
            rig.driver.open_camera(1);
        } catch (int v) {
            refused = v;
        }
    });
    EXPECT_EQ(refused, -999);
    EXPECT_NE(log.find("[LinuxUVC] Opening camera"), std::string::npos) << log;
    EXPECT_NE(log.find("[LinuxUVC] Got friendly name, SVBONY305 Camera"), std::string::npos) << log;
    EXPECT_FALSE(rig.driver.camera_is_open());
    // A refused camera must leave no device handle open behind it.
    EXPECT_EQ(rig.fake->open_count(), 0);

    rig.driver.open_camera(2);   // eight characters only: not that camera
    EXPECT_EQ(rig.driver.get_camera_name(), "SVBONY30");
    // Opening again while open only logs: the open count stays at 1, so a single close brings it
    // back to 0.
    EXPECT_NE(log_of([&] { rig.driver.open_camera(2); }).find("[LinuxUVC] Camera is already open"), std::string::npos);
    EXPECT_EQ(rig.fake->open_count(), 1);
    rig.driver.close_camera();
    EXPECT_EQ(rig.fake->open_count(), 0);
    EXPECT_NE(log_of([&] { rig.driver.close_camera(); }).find("[LinuxUVC] Camera already closed"), std::string::npos);
}

TEST(WinUvcDriver, PixelFormatsAreYuyvAndMotionJpegInTheCamerasOrder)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> fourccs;
        std::vector<std::string> names;
    };
    const uint32_t nv12 = V4L2_PIX_FMT_NV12, rgb = V4L2_PIX_FMT_RGB24;
    // Formats other than YUYV and MJPEG are dropped and the rest keep the camera's order. In the
    // second case NV12 sits between the two kept formats and must not leave a gap in the indexes.
    const std::vector<Case> cases = {
        {"only NV12 and RGB", {nv12, rgb}, {}},
        {"MJPEG listed first", {Media::fourcc_mjpeg, nv12, Media::fourcc_yuyv}, {"Motion JPEG", "YUYV"}},
        {"one entry per subtype", {Media::fourcc_yuyv, Media::fourcc_yuyv}, {"YUYV"}},
    };
    for (const Case& c : cases) {
        Fake_Device d = webcam();
        d.formats.clear();
        for (uint32_t f : c.fourccs)
            d.formats.push_back({f, {{640, 480}}});
        Rig rig(d);
        rig.driver.scan_cameras();
        rig.driver.open_camera(0);
        rig.driver.list_pixel_formats();
        std::vector<std::string> names;
        // When no format is usable the count is 0, so the loop does not run and names stays empty,
        // as the first case expects.
        for (unsigned i = 0; i < rig.driver.get_pixel_format_count(); ++i) {
            names.push_back(rig.driver.get_pixel_format_name(i));
            EXPECT_EQ(rig.driver.get_pixel_format_compression(i), names.back() == "YUYV" ? "Uncompressed" : "Compressed");
        }
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST(WinUvcDriver, SizesListOnceAtTheirFirstRateAndStopAtTwenty)
{
    Fake_Device d = webcam();
    d.formats[0].sizes.push_back({160, 120, {}});   // no frame rate: not offered
    // 25 more sizes on top of the two MJPEG already has make 27, well past the limit of 20.
    for (uint32_t i = 0; i < 25; ++i)
        d.formats[1].sizes.push_back({uint32_t(64 + 16 * i), uint32_t(48 + 8 * i), {{1, 30}, {1, 10}}});
    Rig rig(d);
    rig.driver.scan_cameras();
    rig.driver.open_camera(0);
    rig.driver.list_pixel_formats();
    rig.driver.set_pixel_format(0);   // YUYV
    const std::string log = log_of([&] { rig.driver.list_resolutions(); });
    ASSERT_EQ(rig.driver.get_resolution_count(), 2);
    EXPECT_EQ(rig.driver.get_resolution_at(0), std::make_pair(uint16_t(640), uint16_t(480)));
    EXPECT_EQ(rig.driver.get_resolution_at(1), std::make_pair(uint16_t(320), uint16_t(240)));
    // The two duplicates are the second and third rates of 640 x 480. A size is kept at its first
    // rate and the later ones are logged and ignored.
    EXPECT_EQ(count_of(log, "[LinuxUVC] Duplicate resolution found, ignoring"), 2u) << log;
    EXPECT_NE(log.find("[LinuxUVC] Resolutions found 2"), std::string::npos) << log;

    rig.driver.set_pixel_format(1);   // Motion JPEG: 2 + 25 sizes listed, each at two rates
    rig.driver.list_resolutions();
    ASSERT_EQ(rig.driver.get_resolution_count(), 20);
    EXPECT_EQ(rig.driver.get_resolution_at(0), std::make_pair(uint16_t(1280), uint16_t(720)));
    // The last slot, 19, follows 1280 x 720, 640 x 480 and the generated sizes 0 to 17, so it
    // holds size 17: 64 + 272 = 336 by 48 + 136 = 184.
    EXPECT_EQ(rig.driver.get_resolution_at(19), std::make_pair(uint16_t(64 + 16 * 17), uint16_t(48 + 8 * 17)));
}

TEST(WinUvcDriver, YuyvFramesAreDeStridedAndBoundedByTheBuffer)
{
    Fake_Device d = webcam();
    // Each row arrives as 1280 bytes of picture and 32 of padding, a stride of 1312.
    d.row_padding = 32;
    d.frames.push_back(yuyv_frame(640, 480, 32, 7));
    Rig rig(d);
    rig.stream("YUYV");
    EXPECT_EQ(rig.driver.stream_format().bytes_per_line, 640u * 2 + 32);
    // One guard byte past the buffer the engine hands in.
    std::vector<uint8_t> buffer(640 * 480 * 2 + 1, 0x55);
    rig.driver.get_frame_8(buffer.data());
    EXPECT_FALSE(rig.driver.take_no_new_frame());
    // The whole buffer is compared with the same picture made without padding. One padding run
    // left in would shift all later rows by 32 bytes, and a copy that went by the camera's stride
    // would overwrite the 0x55 at the end.
    EXPECT_EQ(buffer, [] {
        auto expected = yuyv_frame(640, 480, 0, 7);
        expected.push_back(0x55);
        return expected;
    }());

    // No frame within the read's wait: the buffer keeps the last one and the read is marked.
    rig.driver.get_frame_8(buffer.data());
    EXPECT_TRUE(rig.driver.take_no_new_frame());
    // Byte 2 is the second luma sample of the first row, 1 + 7 = 8 in this frame, so the earlier
    // picture is still there.
    EXPECT_EQ(buffer[2], uint8_t(1 + 7));
}

TEST(WinUvcDriver, MotionJpegDecodesInTheOutputsOrderAndACorruptFrameIsAnErrorTheStreamSurvives)
{
    Fake_Device d = webcam();
    const auto good = jpeg_frame(640, 480, 200, 100, 30);
    auto corrupt = good;
    corrupt.resize(corrupt.size() / 3);   // cut off in the scan
    // The first two bytes, the JPEG start marker, are kept, so the data still begins like a JPEG
    // and the failure comes from decoding it.
    std::fill(corrupt.begin() + 2, corrupt.begin() + 40, 0x00);   // and its header garbled
    d.frames = {good, corrupt, good};
    Rig rig(d);
    rig.state.output_format = Ids::output_avi;   // blue first
    rig.stream("Motion JPEG", 1);
    std::vector<uint8_t> rgb(640 * 480 * 3, 0);
    rig.driver.get_frame_8(rgb.data());
    // First pixel, one just past the middle and the last one. The size is 921600, so size / 2 + 3
    // = 460803 is a multiple of 3 and lands on the first byte of a pixel. The tolerance of 3
    // allows for JPEG loss.
    for (size_t at : {size_t(0), rgb.size() / 2 + 3, rgb.size() - 3}) {
        EXPECT_NEAR(rgb[at], 30, 3);
        EXPECT_NEAR(rgb[at + 1], 100, 3);
        EXPECT_NEAR(rgb[at + 2], 200, 3);
    }
    EXPECT_THROW(rig.driver.get_frame_8(rgb.data()), std::runtime_error);
    // A read that throws is marked as having brought no frame as well, so whoever catches the
    // error cannot take the old buffer for a new picture.
    EXPECT_TRUE(rig.driver.take_no_new_frame());
    // The byte order is taken from the capture state at each read: changing it here takes effect
    // on the next frame without starting the stream again.
    rig.state.output_format = Ids::output_ser;   // red first
    rig.driver.get_frame_8(rgb.data());
    EXPECT_NEAR(rgb[0], 200, 3);
    EXPECT_NEAR(rgb[2], 30, 3);
}

TEST(WinUvcDriver, ExposureIsLog2SecondsOverHundredMicrosecondUnits)
{
    struct Case {
        int64_t log2_seconds;
        int32_t native;
    };
    // 2^-5 s is 31.25 ms or 312.5 units, rounded to 313, and 2^-13 s is about 1.22 units, rounded
    // to 1.
    for (const Case& c : std::vector<Case>{{-5, 313}, {-13, 1}, {0, 10000}, {-1, 5000}, {3, 80000}})
        EXPECT_EQ(winuvc_Processor::exposure_to_native(c.log2_seconds), c.native) << c.log2_seconds;

    Rig rig;
    rig.stream("YUYV");
    int64_t lo = 0, hi = 0, def = 0;
    int32_t flag = 0;
    // The range is rounded inwards so that both ends are times the camera can reach: 2^-11 s is
    // 0.49 ms, above the 0.3 ms minimum, and 2^-3 s is 125 ms, below the 204.7 ms maximum.
    ASSERT_TRUE(rig.driver.get_exposure_range(lo, hi, def, flag));
    EXPECT_EQ(lo, -11) << "0.3 ms rounds up to 2^-11 s";
    EXPECT_EQ(hi, -3) << "204.7 ms rounds down to 2^-3 s";
    EXPECT_EQ(def, -6);
    EXPECT_EQ(flag, 1);

    // Manual first, then the time: a camera in automatic mode refuses the time.
    rig.driver.set_exposure(-5);
    const auto journal = rig.fake->journal();
    const std::string manual = "S_CTRL " + std::to_string(cid("exposure_auto")) + "=1";
    const std::string time = "S_CTRL " + std::to_string(cid("exposure_absolute")) + "=313";
    const auto m = std::find(journal.begin(), journal.end(), manual);
    const auto t = std::find(journal.begin(), journal.end(), time);
    ASSERT_NE(m, journal.end());
    ASSERT_NE(t, journal.end());
    // Both iterators point into the same journal copy, so comparing them compares the order of the
    // two writes.
    EXPECT_LT(m, t);
    rig.driver.set_exposure(-1);   // 500 ms: past the camera's longest, set to its longest
    EXPECT_EQ(rig.device->controls[cid("exposure_absolute")].value, 2047);

    std::string unit;
    // The display is worked out from the power of two, 1000 / 32 = 31.25 ms, not from the rounded
    // 313 units, which would give 31.3.
    EXPECT_DOUBLE_EQ(rig.driver.exposure_display(-5, unit), 31.25);
    EXPECT_EQ(unit, " ms");
    rig.driver.set_control(winuvc_Processor::id_auto_exposure, 1, "Auto exposure");
    EXPECT_EQ(rig.device->controls[cid("exposure_auto")].value, V4L2_EXPOSURE_APERTURE_PRIORITY);
}

TEST(WinUvcDriver, ACameraWithoutAbsoluteExposureIsAskedOnce)
{
    Fake_Device d = webcam();
    d.controls.erase(cid("exposure_absolute"));
    Rig rig(d);
    rig.stream("YUYV");
    // The 7s show that the outputs are really written: a failed query has to set both limits to 0,
    // not leave them as they were.
    int64_t lo = 7, hi = 7, def = 7;
    int32_t flag = 0;
    const std::string log = log_of([&] {
        EXPECT_FALSE(rig.driver.get_exposure_range(lo, hi, def, flag));
        // The second call fails the same way but logs nothing more, so the driver remembers the
        // answer.
        EXPECT_FALSE(rig.driver.get_exposure_range(lo, hi, def, flag));
    });
    EXPECT_EQ(count_of(log, "[LinuxUVC] Absolute exposure not supported, dropping to relative"), 1u) << log;
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(flag, 1);
}

TEST(WinUvcDriver, ControlsMapRangeAndAutomaticModes)
{
    Rig rig;
    rig.stream("YUYV");
    struct Map {
        int32_t common, driver;
    };
    // Pairs of a common control number and the driver's own. Being mapped does not mean the camera
    // has the control: 5 maps to gamma, which this webcam lacks, so its range query fails below.
    for (const Map& m : std::vector<Map>{{4, 9}, {5, 5}, {6, 0}, {7, 1}, {14, 7}, {45, 60003}, {46, 60002},
                                         {47, 60001}, {41, 950002}, {3, Cam_Processor::no_control}})
        EXPECT_EQ(rig.driver.map_control_id(Control_Id(m.common)), m.driver) << m.common;

    int32_t lo = 0, hi = 0, def = 0, flag = 0;
    ASSERT_TRUE(rig.driver.get_control_range(7, lo, hi, def, flag));   // white balance
    EXPECT_EQ(lo, 2800);
    EXPECT_EQ(hi, 6500);
    EXPECT_EQ(def, 4600);
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(rig.driver.get_control_range(5, lo, hi, def, flag)) << "no gamma on this camera";
    EXPECT_FALSE(rig.driver.get_control_range(Cam_Processor::no_control, lo, hi, def, flag));

    // Set to 0 first because the webcam starts with 1. Only then does the check two lines down
    // show that has_control tests an automatic mode by switching it on and leaves it on.
    rig.device->controls[cid("auto_white_balance")].value = 0;
    EXPECT_TRUE(rig.driver.has_control(winuvc_Processor::id_auto_wb));
    EXPECT_EQ(rig.device->controls[cid("auto_white_balance")].value, 1) << "the test leaves it automatic";
    EXPECT_FALSE(rig.driver.has_control(winuvc_Processor::id_auto_gain)) << "no automatic gain";
    EXPECT_TRUE(rig.driver.has_control(winuvc_Processor::id_auto_exposure));
    EXPECT_TRUE(rig.driver.has_control(60007)) << "software white balance on YUYV";
    EXPECT_TRUE(rig.driver.has_control(2021072801));
    EXPECT_FALSE(rig.driver.has_control(9)) << "ranged controls answer through their range";

    // Automatic white balance is still on from the has_control test, so it is switched off before
    // a fixed value is given.
    rig.driver.set_control(winuvc_Processor::id_auto_wb, 0, "Auto WB");
    rig.driver.set_control(7, 5200, "White balance");
    EXPECT_EQ(rig.device->controls[cid("auto_white_balance")].value, 0);
    EXPECT_EQ(rig.device->controls[cid("white_balance")].value, 5200);
    EXPECT_NE(log_of([&] { rig.driver.set_control(0, -10, "Brightness"); })
                  .find("[LinuxUVC] Camera accepted change: ControlID = 0 Value = -10"),
              std::string::npos);
    EXPECT_THROW(rig.driver.set_control(5, 100, "Gamma"), std::runtime_error);
    // An ordinary control outside its range, here -64 to 64, is an error, unlike an exposure time,
    // which is brought down to the camera's longest.
    EXPECT_THROW(rig.driver.set_control(0, 1000, "Brightness"), std::runtime_error) << "out of the camera's range";
    rig.driver.set_control(Cam_Processor::no_control, 1, "none");   // nothing happens
}

TEST(WinUvcDriver, SoftwareControlsMapLumaAndLeaveChroma)
{
    // The gamma curve in use inverts; contrast and brightness rows are identities.
    std::vector<int32_t> gamma(71 * 256), contrast(512 * 512), brightness(512 * 512);
    for (int r = 0; r < 71; ++r)
        for (int v = 0; v < 256; ++v)
            gamma[size_t(r * 256 + v)] = 0x1200 | (255 - v);   // only the low byte counts
    for (int r = 0; r < 512; ++r)
        for (int v = 0; v < 512; ++v)
            contrast[size_t(r * 512 + v)] = brightness[size_t(r * 512 + v)] = v & 0xFF;
    // This holds only pointers to the vectors, and the driver is given a pointer to this. All of
    // them are declared before the rig and so outlive it.
    Display_Lookup_Tables tables{gamma.data(), contrast.data(), brightness.data()};

    Fake_Device d = webcam();
    d.frames.push_back(yuyv_frame(320, 240, 0, 0, 90, 200));
    Rig rig(d);
    rig.driver.set_lookup_tables(&tables);
    rig.state.sw_controls_in_data = true;
    rig.state.software_gain = 1.0f;
    rig.stream("YUYV", 1);
    std::vector<uint8_t> frame(320 * 240 * 2);
    rig.driver.get_frame_8(frame.data());
    const auto source = yuyv_frame(320, 240, 0, 0, 90, 200);
    // In YUYV the even bytes are luma and the odd ones chroma. A luma of 10 must come out as 245
    // while chroma is copied unchanged. The offsets cover both kinds at the start, in the middle
    // and, for chroma, the very last byte.
    for (size_t i : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(1001), size_t(1002), frame.size() - 1})
        EXPECT_EQ(frame[i], i % 2 ? source[i] : uint8_t(255 - source[i])) << i;
}

TEST(WinUvcDriver, AnUnplugMidStreamIsTheCameraLost)
{
    Fake_Device d = webcam();
    // Three frames are queued and the unplug comes after one, so the second read fails because the
    // camera is gone, not because the frames ran out.
    d.frames.assign(3, yuyv_frame(640, 480));
    d.unplug_after = 1;
    Rig rig(d);
    rig.stream("YUYV");
    std::vector<uint8_t> frame(640 * 480 * 2);
    rig.driver.get_frame_8(frame.data());
    const std::string text = error_of([&] {
        // The text alone would not prove the exception type. Only a Camera_Lost gets the "lost: "
        // prefix, so another runtime_error with the same message would fail the check below.
        try {
            rig.driver.get_frame_8(frame.data());
        } catch (const Camera_Lost& e) {
            throw std::runtime_error(std::string("lost: ") + e.what());
        }
    });
    // rfind with position 0 can match only at the start, which makes it a prefix test and lets the
    // message carry further detail.
    EXPECT_EQ(text.rfind("lost: The camera was disconnected", 0), 0u) << text;
    rig.driver.close_camera();   // closing a camera that is gone still releases it
    EXPECT_FALSE(rig.driver.camera_is_open());
    EXPECT_EQ(rig.fake->open_count(), 0);
}

TEST(WinUvcDriver, ASizeTheCameraSubstitutesIsRefusedBeforeStreaming)
{
    Rig rig;
    rig.driver.scan_cameras();
    rig.driver.open_camera(0);
    rig.driver.list_pixel_formats();
    rig.driver.set_pixel_format(0);
    rig.driver.list_resolutions();
    // set_resolution accepts the size without complaint. The mismatch shows only in init_camera,
    // which compares it with the camera's answer.
    rig.driver.set_resolution(800, 600, 1);   // not a size of this camera: it would answer 640 x 480
    bool retry = false;
    EXPECT_EQ(error_of([&] { rig.driver.init_camera(retry); }), "The camera did not accept 800 x 600 in YUYV");
    // The refusal must come before the stream is started, so that no frames of another size can
    // reach a buffer made for 800 x 600.
    EXPECT_FALSE(rig.fake->journal_has("STREAMON"));
}
