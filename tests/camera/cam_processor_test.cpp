/*
 * Drives the camera base class through a fake camera and checks frame sizes, sample conversion,
 * format lookups, message texts and JPEG decoding. Settings reach the camera by pointer to a
 * Capture_State that the test owns, so the state must outlive the calls that use it. For 16-bit
 * frames the order matters: state and ADC depth first, then the buffer is prepared, then raw
 * samples are put in, and last the frame is converted. In the same way the resolution is set
 * before the buffer size that is worked out from it.
 */
#include "app/capture_state.h"
#include "app/orv_ids.h"
#include "fake_camera.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvantel;
using Orvantel::Testing::Fake_Camera;

TEST(CamProcessor, ResolutionLadderOfA1936x1096Sensor)
{
    Fake_Camera cam(1936, 1096);
    cam.list_resolutions();
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {1936, 1096}, {1752, 996}, {1592, 904}, {1440, 820}, {1304, 744}, {1184, 676}, {1072, 614},
        {800, 600},   {640, 480},  {320, 240}};
    EXPECT_EQ(cam.table(), expected);
    EXPECT_EQ(cam.get_resolution_count(), expected.size());
    // Indexes start at 0 with the full sensor, so with ten entries 10 is the first one refused.
    EXPECT_EQ(cam.get_resolution_at(1), std::make_pair(uint16_t(1752), uint16_t(996)));
    EXPECT_THROW(cam.get_resolution_at(10), std::runtime_error);
}

TEST(CamProcessor, SmallSensorGetsOnlyTheFixedSizes)
{
    Fake_Camera cam(800, 1200);
    cam.list_resolutions();
    // Just 800x600, 640x480 and 320x240 remain; a size as wide as the sensor itself still fits.
    EXPECT_EQ(cam.get_resolution_count(), 3);
}

TEST(CamProcessor, RoiAlignmentByEngineMode)
{
    // The requested size, the size it should become, and whether the method should report a
    // change.
    struct Case { Ids::Engine_Mode mode; bool usb3; uint16_t w, h, ew, eh; bool changed; };
    // For 1001x1001 the sides end at 992, as 992 * 992 = 961 * 1024, whereas 1000 * 1000 is no
    // multiple of 1024. In the touptek case 1001x999 grows to 1002x1000, and that adjustment is
    // not reported as a change.
    const Case cases[] = {
        {Ids::engine_zwo, false, 1001, 1001, 992, 992, true},   // product stepped down to a multiple of 1024
        {Ids::engine_zwo, false, 1024, 768, 1024, 768, false},
        {Ids::engine_zwo, true, 1001, 1001, 1000, 1000, true},  // USB3 takes the general rule
        {Ids::engine_touptek, false, 1001, 999, 1002, 1000, false},
        {Ids::engine_svbony, false, 1003, 601, 1000, 600, true},
        {Ids::engine_svbony, false, 1000, 600, 1000, 600, false},
    };
    for (const auto& c : cases) {
        Fake_Camera cam;
        cam.set_mode(c.mode);
        cam.usb3 = c.usb3;
        uint16_t w = c.w, h = c.h;
        // Starts as the opposite of the expected answer, so the method has to write it.
        bool changed = !c.changed;
        cam.align_roi_size(w, h, changed);
        EXPECT_EQ(w, c.ew) << "mode " << static_cast<int>(c.mode);
        EXPECT_EQ(h, c.eh) << "mode " << static_cast<int>(c.mode);
        EXPECT_EQ(changed, c.changed) << "mode " << static_cast<int>(c.mode);
    }
}

TEST(CamProcessor, SixteenBitConversionShiftsByTheMissingBits)
{
    // Samples arrive at the top of the 16 bits. With 12 bits, 0xFFF0 moves down by 16 - 12 = 4 to
    // 0x0FFF; with 10 bits, 0xFFC0 moves by 6 to 0x03FF. Full-range mapping leaves the sample as
    // it is.
    struct Case { int adc; int full_range; uint16_t in, out; };
    const Case cases[] = {
        {12, 0, 0xFFF0, 0x0FFF}, {14, 0, 0xFFFC, 0x3FFF}, {16, 0, 0xFFFF, 0xFFFF},
        {10, 0, 0xFFC0, 0x03FF}, {12, 1, 0xFFF0, 0xFFF0},
    };
    for (const auto& c : cases) {
        Capture_State state;
        state.sixteen_bit_mapping = c.full_range;
        Fake_Camera cam(2, 1);
        cam.set_capture_state(&state);
        cam.set_adc(c.adc);
        uint16_t mx = 1, mn = 1;
        cam.prepare_16bit_buffer(&mx, &mn, true);
        auto* raw = reinterpret_cast<uint16_t*>(cam.work_buffer_16());
        raw[0] = raw[1] = c.in;
        uint16_t out[2] = {0, 0};
        cam.convert_16bit_frame(out);
        EXPECT_EQ(out[0], c.out) << "adc " << c.adc;
        // The reported maximum is the top of the scale in use, 4095 for 12 bits, and the minimum
        // is 0 although no sample is that dark.
        EXPECT_EQ(mx, c.full_range ? 65535 : uint16_t((1u << c.adc) - 1)) << "adc " << c.adc;
        EXPECT_EQ(mn, 0);
    }
}

TEST(CamProcessor, RangeTrackingReportsBrightestAndDimmest)
{
    Capture_State state;
    state.sixteen_bit_mapping = 0;
    state.track_peak_sample = true;
    Fake_Camera cam(3, 1);
    cam.set_capture_state(&state);
    cam.set_adc(12);
    uint16_t mx = 0, mn = 0;
    cam.prepare_16bit_buffer(&mx, &mn, true);
    auto* raw = reinterpret_cast<uint16_t*>(cam.work_buffer_16());
    raw[0] = 0x0100; raw[1] = 0x8000; raw[2] = 0x0040;
    uint16_t out[3];
    cam.convert_16bit_frame(out);
    // The pointers given at preparation receive the result, on the shifted scale: 0x8000 >> 4 is
    // 0x0800 and 0x0040 >> 4 is 0x0004.
    EXPECT_EQ(mx, 0x0800);
    EXPECT_EQ(mn, 0x0004);
}

TEST(CamProcessor, PixelFormatIndexIsCheckedByEveryGetter)
{
    Fake_Camera cam;
    // The count is itself the first index out of range.
    const unsigned count = cam.get_pixel_format_count();
    EXPECT_THROW(cam.get_pixel_format_name(count), std::runtime_error);
    EXPECT_THROW(cam.get_pixel_format_code(count), std::runtime_error);
    // Unlike the other getters, this one answers with a text instead of throwing.
    EXPECT_EQ(cam.get_pixel_format_compression(count), "Parse Error");
    EXPECT_THROW(cam.set_pixel_format(count), std::runtime_error);

    cam.set_pixel_format(2);
    EXPECT_EQ(cam.get_format_code(), 2);
    EXPECT_EQ(cam.get_pixel_format_index(), 2);
    EXPECT_TRUE(cam.is_16bit_mode());
    EXPECT_EQ(cam.get_adc_bit_depth(), 12);
}

TEST(CamProcessor, ExposureChangeTextByDuration)
{
    Fake_Camera cam;   // 1000 units per millisecond
    // Control 3 gets a unit that suits its length: at 1000 units per millisecond, 75000000 is 75
    // seconds and reads 1m 15s. Control 4 gets the plain wording with id and value.
    EXPECT_EQ(cam.control_change_text(3, 500, "[ZWO]", true, true),
              "[ZWO] Camera accepted Exposure change Value = 500 microseconds");
    EXPECT_EQ(cam.control_change_text(3, 250000, "[ZWO]", true, true),
              "[ZWO] Camera accepted Exposure change Value = 250 milliseconds");
    EXPECT_EQ(cam.control_change_text(3, 5000000, "[ZWO]", true, true),
              "[ZWO] Camera accepted Exposure change Value = 5 s");
    EXPECT_EQ(cam.control_change_text(3, 75000000, "[ZWO]", true, true),
              "[ZWO] Camera accepted Exposure change Value = 1m 15s");
    EXPECT_EQ(cam.control_change_text(4, 50, "[ZWO]", false, true),
              "[ZWO] Camera accepted change: ControlID = 4 Value = 50");
}

TEST(CamProcessor, BinningAndControlSupport)
{
    Fake_Camera cam(1000, 800);
    // Takes the unbinned size; binning by 2 halves both sides, to 500x400.
    cam.set_resolution(1000, 800, 2);
    uint16_t w, h;
    cam.get_resolution(w, h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 400);
    EXPECT_EQ(cam.get_bin_level(), 2);
    cam.get_binned_max_resolution(w, h);
    EXPECT_EQ(w, 500);
    // A bin level of 0 is taken as 1.
    cam.set_resolution(1000, 800, 0);
    EXPECT_EQ(cam.get_bin_level(), 1);

    Capture_State state;
    cam.set_capture_state(&state);
    EXPECT_TRUE(cam.is_control_supported(Control_Id(47)));
    EXPECT_FALSE(cam.is_control_supported(Control_Id(45)));
    // From here on the software controls decide: 45 counts as supported through its flag in the
    // state, while 47, supported before, no longer does.
    cam.set_software_controls(1);
    state.processing_control_45 = true;
    EXPECT_TRUE(cam.is_control_supported(Control_Id(45)));
    EXPECT_FALSE(cam.is_control_supported(Control_Id(47)));
    EXPECT_FALSE(cam.is_control_supported(Control_Id(4)));
}

TEST(CamProcessor, DefaultSixteenBitReadRefuses)
{
    struct Eight_Only : Fake_Camera {
        // Passes over the fake camera's own version to reach the default of the base class.
        void get_frame_16(uint16_t* d) override { Cam_Processor::get_frame_16(d); }
    } cam;
    uint16_t buffer[1];
    try {
        cam.get_frame_16(buffer);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "16-bit not supported by camera");
    }
}

#include <turbojpeg.h>

TEST(CamProcessor, JpegFramesDecodeInTheWritersColourOrder)
{
    // An 8x8 pure red picture, encoded here.
    std::vector<uint8_t> rgb(8 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 250;
        rgb[i + 1] = rgb[i + 2] = 5;
    }
    tjhandle enc = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows without padding. The library allocates the output, so it has to be
    // released with tjFree.
    ASSERT_EQ(tjCompress2(enc, rgb.data(), 8, 0, 8, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0), 0);
    tjDestroy(enc);

    for (int format : {Ids::output_ser, Ids::output_avi}) {
        Capture_State state;
        state.output_format = format;
        Fake_Camera cam(8, 8);
        cam.set_capture_state(&state);
        std::vector<uint8_t> out(8 * 8 * 3, 0);
        cam.decode_jpeg_frame(jpeg, out.data(), size);
        const int red_at = format == Ids::output_avi ? 2 : 0;   // AVI and BMP take B, G, R
        // JPEG is lossy, so 250 and 5 are checked with wide limits. The place opposite red holds
        // blue, which would be bright if the order were swapped.
        EXPECT_GT(out[red_at], 200) << format;
        EXPECT_LT(out[2 - red_at], 40) << format;
    }
    Fake_Camera cam(8, 8);
    std::vector<uint8_t> out(8 * 8 * 3);
    const uint8_t garbage[16] = {1, 2, 3};
    EXPECT_THROW(cam.decode_jpeg_frame(garbage, out.data(), sizeof garbage), std::runtime_error);
    tjFree(jpeg);
}

TEST(CamProcessor, BufferSizeOfTheLargestFrameDoesNotOverflow)
{
    Fake_Camera cam(65535, 65535);
    cam.set_resolution(65535, 65535, 1);
    cam.set_buffer_size(2);
    // 65535 * 65535 * 2 is 8589672450, far beyond 32 bits, so the size stops at the largest
    // int32_t instead of wrapping round.
    EXPECT_EQ(cam.get_buffer_size(), INT32_MAX);
    cam.set_resolution(1936, 1096, 1);
    cam.set_buffer_size(2);
    EXPECT_EQ(cam.get_buffer_size(), 1936 * 1096 * 2);
}
