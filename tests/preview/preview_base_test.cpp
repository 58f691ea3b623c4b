// The preview's frame hand-over, display memory and message timing, without a display:
// a PreviewBase whose "thread" is the test itself.
#include "preview/preview_base.h"

#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "camera/calibration_engine.h"
#include "preview/display_conversion.h"
#include "stacking/stacking_engine_v2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Orvantel;

namespace {

class Headless_Preview : public PreviewBase {
public:
    using PreviewBase::PreviewBase;

    Capture_State* acknowledge_bayer_change() override
    {
        capture_state->bayer_change_pending = false;
        return capture_state;
    }
    void start_preview_engine() override { started = true; }
    void draw_message_text(int position) override { drawn.push_back(position); }

    void render() { render_live_frame(); }
    bool pass() { return render_pass(); }
    int64_t idle_wait() const { return idle_wait_ns(); }
    void render_stack() { render_stacked_view(); }
    void save_stack() { save_stacked_view(); }
    void draw()
    {
        font_ready = true;
        draw_message();
    }

    std::vector<int> drawn;
};

struct Preview_Fixture : ::testing::Test {
    Lookup_Table_Storage storage;
    Capture_State state;
    int32_t bayer = 0;

    Preview_Parameters parameters(uint16_t w, uint16_t h, int depth, int channels, int adc = 8)
    {
        Preview_Parameters p;
        p.lookup_tables = &storage.tables();
        p.capture_state = &state;
        p.width = w;
        p.height = h;
        p.bit_depth = depth;
        p.channels = channels;
        p.adc_bit_depth = adc;
        p.bayer_slot = &bayer;
        return p;
    }
};

std::atomic<int64_t> fake_now{1'000'000'000};
int64_t fake_clock() { return fake_now.load(); }

std::vector<uint8_t> pixel(const PreviewBase& preview, int x, int y)
{
    const uint8_t* p = preview.display_image() + 4 * (static_cast<size_t>(y) * preview.display_width() + x);
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

// Triple buffering: a frame the renderer has not taken is replaced by the next one, and a
// render without a new frame shows the last one again.
TEST_F(Preview_Fixture, NewestUploadReplacesAFrameNotYetRendered)
{
    Headless_Preview preview(parameters(2, 2, 8, 1));
    const uint8_t first[] = {10, 20, 30, 40};
    const uint8_t second[] = {99, 99, 99, 99};
    preview.upload_frame_8(first, 1, 8, 255, 0, false, false);
    preview.upload_frame_8(second, 1, 8, 255, 0, false, false);
    EXPECT_TRUE(preview.is_render_busy());
    preview.render();
    EXPECT_FALSE(preview.is_render_busy());
    EXPECT_EQ(pixel(preview, 1, 1), (std::vector<uint8_t>{99, 99, 99, 255}));
    EXPECT_FALSE(preview.has_new_frame());
    preview.render();
    EXPECT_EQ(pixel(preview, 1, 1), (std::vector<uint8_t>{99, 99, 99, 255}));
    preview.upload_frame_8(first, 1, 8, 255, 0, false, false);
    preview.render();
    EXPECT_EQ(pixel(preview, 1, 1), (std::vector<uint8_t>{40, 40, 40, 255}));
}

// The capture thread uploads while the preview thread renders: every render shows one whole
// frame (all its samples alike), never a mix of two, and the uploads never wait for a render.
TEST_F(Preview_Fixture, UploadsAndRendersOnTwoThreadsShowWholeFrames)
{
    Headless_Preview preview(parameters(64, 48, 8, 1));
    std::atomic<bool> uploading{true};
    std::thread capture([&] {
        std::vector<uint8_t> frame(64 * 48);
        for (int n = 0; n < 3000; ++n) {
            std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(1 + n % 250));
            preview.upload_frame_8(frame.data(), 1, 8, 255, 0, false, false);
        }
        uploading = false;
    });
    int renders = 0, torn = 0;
    while (uploading.load() || preview.has_new_frame()) {
        if (!preview.pass())
            continue;
        ++renders;
        const uint8_t* image = preview.display_image();
        for (int i = 1; i < 64 * 48; ++i)
            torn += image[4 * i] != image[0];
    }
    capture.join();
    EXPECT_GT(renders, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(pixel(preview, 63, 47)[0], 1 + 2999 % 250);   // the last frame is the one shown
}

// At most one live render a display refresh; frames in between replace each other, and the
// preview thread is told how long it may sleep.
TEST_F(Preview_Fixture, LiveFramesRenderAtMostOnceARefresh)
{
    auto p = parameters(2, 1, 8, 1);
    p.refresh_interval_ns = 16'000'000;
    p.clock_ns = fake_clock;
    Headless_Preview preview(p);
    const uint8_t a[] = {10, 10}, b[] = {20, 20}, c[] = {30, 30};
    preview.upload_frame_8(a, 1, 8, 255, 0, false, false);
    EXPECT_TRUE(preview.pass());
    fake_now += 5'000'000;
    preview.upload_frame_8(b, 1, 8, 255, 0, false, false);
    preview.upload_frame_8(c, 1, 8, 255, 0, false, false);
    EXPECT_FALSE(preview.pass());
    EXPECT_EQ(preview.idle_wait(), 11'000'000);
    EXPECT_EQ(pixel(preview, 0, 0)[0], 10);
    fake_now += 11'000'000;
    EXPECT_TRUE(preview.pass());
    EXPECT_EQ(pixel(preview, 0, 0)[0], 30);
    EXPECT_EQ(preview.idle_wait(), 30'000'000);   // nothing waiting
}

// Shown at a zoom below 1, a frame is decimated on upload to the pixels that reach the
// screen; a frame the preview demosaics is kept whole (the histogram reads its colour copy).
TEST_F(Preview_Fixture, ZoomedOutFramesAreDecimatedBeforeTheLookup)
{
    struct Case { double zoom; int downsample; int shown_w, shown_h; };
    for (const Case c : {Case{1.0, 1, 16, 8}, Case{0.5, 1, 8, 4}, Case{0.3, 1, 6, 3}, Case{0.25, 1, 4, 2},
                         Case{0.5, 4, 4, 2}, Case{2.0, 1, 16, 8}}) {
        SCOPED_TRACE(c.zoom);
        state.preview_zoom = c.zoom;
        state.preview_downsample = c.downsample;
        Headless_Preview preview(parameters(16, 8, 16, 1));
        std::vector<uint16_t> frame(16 * 8);
        for (int i = 0; i < 16 * 8; ++i)
            frame[i] = static_cast<uint16_t>(100 * (i % 16) + (i / 16));   // column x 100 + row
        preview.upload_frame_16(frame.data(), 1, 16, 1600, 0, false, false);
        preview.render();
        ASSERT_EQ(preview.display_width(), c.shown_w);
        ASSERT_EQ(preview.display_height(), c.shown_h);
        // Nearest source pixel of the decimation: column and row scaled by frame / shown.
        const int column = std::min(static_cast<int>(std::lround((c.shown_w - 1) * 16.0 / c.shown_w)), 15);
        const int row = std::min(static_cast<int>(std::lround(8.0 / c.shown_h)), 7);
        const auto expected = static_cast<uint8_t>(255 * (100 * column + row) / 1600);
        EXPECT_NEAR(pixel(preview, c.shown_w - 1, 1)[0], expected, 1);
    }

    // While integrating, the display keeps the frame's size (the integrated image is drawn
    // at that size), zoomed out or downsampled.
    state.integration_active = true;
    for (const Case c : {Case{0.5, 1, 16, 8}, Case{1.0, 4, 16, 8}, Case{0.25, 2, 16, 8}}) {
        SCOPED_TRACE(testing::Message() << "integrating, zoom " << c.zoom << ", downsample " << c.downsample);
        state.preview_zoom = c.zoom;
        state.preview_downsample = c.downsample;
        Headless_Preview preview(parameters(16, 8, 16, 1));
        EXPECT_EQ(preview.display_factor(), 1);
        const std::vector<uint16_t> frame(16 * 8, 800);
        preview.upload_frame_16(frame.data(), 1, 16, 1600, 0, false, false);
        preview.render();
        EXPECT_EQ(preview.display_width(), c.shown_w);
        EXPECT_EQ(preview.display_height(), c.shown_h);
    }
    state.integration_active = false;
    state.preview_zoom = 0.5;
    state.preview_downsample = 1;

    state.debayer_enabled = true;
    state.debayer_output = 1;
    state.debayer_algorithm = 1025;
    Headless_Preview colour(parameters(8, 8, 8, 1));
    std::vector<uint8_t> raw(64, 100);
    colour.upload_frame_8(raw.data(), 1, 8, 255, 0, false, true);
    colour.render();
    EXPECT_NE(colour.get_frame_buffer_8(8), nullptr);   // demosaiced at full size
    EXPECT_EQ(colour.display_width(), 4);
    state.preview_zoom = 1.0;
    state.debayer_enabled = false;
}

// Display-only dark subtraction needs the whole frame: with it on, a zoomed-out frame is
// copied whole and calibrated; switched on after a decimated frame was uploaded, that frame
// is shown uncalibrated (the master matches the whole frame only).
TEST_F(Preview_Fixture, DisplayCalibrationTakesTheWholeFrame)
{
    Calibration_Engine calibration(&state, 16, 8, 1, 16);
    std::unique_ptr<int32_t[]> dark(new int32_t[16 * 8]);
    std::fill_n(dark.get(), 16 * 8, 400);
    calibration.set_dark_frame(std::move(dark));
    Shared_Slot<Calibration_Engine> slot;
    slot.publish(&calibration);
    auto p = parameters(16, 8, 16, 1);
    p.calibration_slot = &slot;
    state.preview_zoom = 0.5;
    state.stretch_mode = 1;
    Headless_Preview preview(p);
    const std::vector<uint16_t> frame(16 * 8, 1000);

    preview.upload_frame_16(frame.data(), 1, 16, 1600, 0, false, false);
    state.calibration_mode = 11;   // display dark, switched on before the render
    preview.render();
    EXPECT_EQ(preview.display_width(), 8);
    const uint8_t uncalibrated = pixel(preview, 3, 2)[0];

    preview.upload_frame_16(frame.data(), 1, 16, 1600, 0, false, false);
    preview.render();
    EXPECT_EQ(preview.display_width(), 8);
    EXPECT_LT(pixel(preview, 3, 2)[0], uncalibrated);
    EXPECT_NEAR(pixel(preview, 3, 2)[0], 255 * 600 / 1600, 1);
    state.calibration_mode = 0;
    state.preview_zoom = 1.0;
    slot.withdraw();
}

TEST_F(Preview_Fixture, FormatChangeReallocatesTheFrameCopies)
{
    Headless_Preview preview(parameters(2, 1, 8, 1));
    const uint8_t grey[] = {5, 6};
    preview.upload_frame_8(grey, 1, 8, 255, 0, false, false);
    preview.render();
    const uint8_t colour[] = {1, 2, 3, 4, 5, 6};
    preview.upload_frame_8(colour, 3, 8, 255, 0, false, false);
    preview.render();
    EXPECT_EQ(pixel(preview, 1, 0), (std::vector<uint8_t>{4, 5, 6, 255}));
    const uint16_t deep[] = {0, 1000};
    preview.upload_frame_16(deep, 1, 16, 1000, 0, false, false);
    preview.render();
    EXPECT_EQ(pixel(preview, 1, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST_F(Preview_Fixture, FailedUploadsLeaveThePreviewUsable)
{
    Headless_Preview preview(parameters(2, 1, 8, 1));
    const auto expect_error = [&](auto call, const char* text) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), text);
        }
        // Neither the lock nor the busy flag stays taken.
        EXPECT_FALSE(preview.is_render_busy());
    };
    expect_error([&] { preview.upload_frame_8(nullptr, 1, 8, 255, 0, false, false); }, "Primary buffer is null");
    const uint8_t frame[] = {7, 8};
    expect_error([&] { preview.upload_frame_8(frame, 1, 12, 255, 0, false, false); },
                 "Memory allocation error #1: Bit-depth mode was: 12");
    preview.upload_frame_8(frame, 1, 8, 255, 0, false, false);
    EXPECT_TRUE(preview.has_new_frame());
    preview.render();
    EXPECT_EQ(pixel(preview, 1, 0), (std::vector<uint8_t>{8, 8, 8, 255}));
    EXPECT_EQ(preview.get_frame_buffer_8(12), nullptr);
    EXPECT_EQ(preview.get_frame_buffer_8(8), nullptr); // nothing demosaiced
}

TEST_F(Preview_Fixture, DownsampleSizesTheDisplayOnceAndMarksSaturation)
{
    state.preview_downsample = 2;
    Headless_Preview preview(parameters(1001, 751, 16, 1, 12));
    EXPECT_TRUE(state.display_realloc_pending.load());
    std::vector<uint16_t> frame(1001 * 751, 100);
    frame[0] = 4095;
    frame[2] = 4094;
    state.saturation_markers = 1;
    state.sixteen_bit_mapping = 0; // 12-bit samples in the low bits
    preview.upload_frame_16(frame.data(), 1, 16, 4095, 0, false, false);
    preview.render();
    EXPECT_EQ(preview.display_width(), 501);
    EXPECT_EQ(preview.display_height(), 376);
    EXPECT_FALSE(state.display_realloc_pending.load());
    ASSERT_NE(preview.saturation_image(), nullptr);
    EXPECT_EQ(preview.saturation_image()[3], 255);  // 4095 at (0, 0)
    EXPECT_EQ(preview.saturation_image()[7], 0);    // 4094 at source column 2
    const uint8_t* image = preview.display_image();

    // The same factor again: the display memory is kept.
    preview.upload_frame_16(frame.data(), 1, 16, 4095, 0, false, false);
    preview.render();
    EXPECT_EQ(preview.display_image(), image);

    // Quality back to full size: re-created once, at the frame size.
    state.preview_downsample = 1;
    preview.upload_frame_16(frame.data(), 1, 16, 4095, 0, false, false);
    preview.render();
    EXPECT_EQ(preview.display_width(), 1001);
    EXPECT_EQ(preview.display_height(), 751);

    // A switch-off request frees the overlay.
    state.saturation_markers = 2;
    preview.upload_frame_16(frame.data(), 1, 16, 4095, 0, false, false);
    preview.render();
    EXPECT_EQ(preview.saturation_image(), nullptr);
    EXPECT_EQ(state.saturation_markers.load(), 0);
}

TEST_F(Preview_Fixture, SaturationLevelFollowsMappingAndOffset)
{
    struct Case {
        int depth, adc, mapping, offset;
        uint16_t sample;
        bool marked;
    };
    const Case cases[] = {
        {16, 12, 0, 0, 4095, true}, {16, 12, 0, 0, 4094, false}, {16, 12, 1, 0, 65520, true},
        {16, 12, 1, 0, 65519, false}, {16, 16, 0, 70000, 65535, false}, {8, 8, 0, 0, 255, true},
        {8, 8, 0, 0, 254, false}, {8, 8, 0, 10, 245, true}, {8, 8, 0, 10, 244, false},
    };
    for (const auto& c : cases) {
        state.sixteen_bit_mapping = c.mapping;
        state.saturation_offset = c.offset;
        state.saturation_markers = 1;
        Headless_Preview preview(parameters(1, 1, c.depth, 1, c.adc));
        if (c.depth == 16) {
            preview.upload_frame_16(&c.sample, 1, 16, 65535, 0, false, false);
        } else {
            const auto byte = static_cast<uint8_t>(c.sample);
            preview.upload_frame_8(&byte, 1, 8, 255, 0, false, false);
        }
        preview.render();
        ASSERT_NE(preview.saturation_image(), nullptr);
        EXPECT_EQ(preview.saturation_image()[3] == 255, c.marked) << c.sample << " offset " << c.offset;
    }
}

TEST_F(Preview_Fixture, MessageDurations)
{
    Headless_Preview preview(parameters(1, 1, 8, 1));
    const uint8_t frame[] = {1};
    auto render_one = [&] {
        preview.upload_frame_8(frame, 1, 8, 255, 0, false, false);
        preview.render();
    };

    preview.show_message("until next frame", 1, -1);
    preview.draw();
    EXPECT_EQ(preview.drawn, std::vector<int>{1});
    EXPECT_TRUE(preview.is_message_shown());
    render_one();
    EXPECT_FALSE(preview.is_message_shown());

    preview.on_stacking_status("Stacking frame 3");
    EXPECT_EQ(preview.current_message_position(), 2);
    render_one();
    preview.clear_message(false);
    EXPECT_TRUE(preview.is_message_shown());
    preview.clear_message(true);
    EXPECT_FALSE(preview.is_message_shown());

    preview.show_message("timed", 3, 0);
    preview.clear_message(false);
    render_one();
    EXPECT_TRUE(preview.is_message_shown());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    preview.draw(); // drawn once more, then expired
    EXPECT_FALSE(preview.is_message_shown());
    preview.draw();
    EXPECT_EQ(preview.drawn, (std::vector<int>{1, 3}));
    EXPECT_EQ(preview.current_message(), "timed");
}

TEST_F(Preview_Fixture, StopWhenStoppedAndResize)
{
    Headless_Preview preview(parameters(4, 4, 8, 1));
    preview.stop_preview_engine(); // only logs
    preview.start_preview_engine();
    preview.resize_video_handler(3, 2);
    EXPECT_TRUE(preview.is_started());
    EXPECT_EQ(preview.display_width(), 3);
    const uint8_t frame[] = {1, 2, 3, 4, 5, 6};
    preview.upload_frame_8(frame, 1, 8, 255, 0, false, false);
    preview.render();
    EXPECT_EQ(pixel(preview, 2, 1), (std::vector<uint8_t>{6, 6, 6, 255}));
    EXPECT_EQ(preview.acknowledge_bayer_change(), &state);
    EXPECT_FALSE(state.bayer_change_pending.load());
}

// The window going holds the preview stopped: a frame-size change on the capture thread resizes
// the display memory but does not start the drawing thread again, frames are still taken, and
// only the window's resume (the canvas back) starts it.
TEST_F(Preview_Fixture, AHeldStopSurvivesAResizeFromTheCaptureThread)
{
    Headless_Preview preview(parameters(4, 4, 8, 1));
    preview.start_preview_engine();
    preview.hold_stopped();
    EXPECT_FALSE(preview.is_started());
    std::thread capture([&] {
        preview.resize_video_handler(3, 2);
        const uint8_t frame[] = {1, 2, 3, 4, 5, 6};
        preview.upload_frame_8(frame, 1, 8, 255, 0, false, false);
    });
    capture.join();
    EXPECT_FALSE(preview.is_started()) << "started again by the resize";
    EXPECT_EQ(preview.display_width(), 3);
    EXPECT_TRUE(preview.has_new_frame());
    preview.resume();
    EXPECT_TRUE(preview.is_started());
    preview.resize_video_handler(4, 4);
    EXPECT_TRUE(preview.is_started()) << "a resize after the resume starts it as before";
}

TEST_F(Preview_Fixture, StackedViewAndItsSave)
{
    const std::string folder = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/stack-view";
    Live_Stacking::Stacking_Engine_V2 stacker(nullptr, 4, 2, 8, 1, folder);
    stacker.set_stack_mode(0, 0, 0, 2.0);
    const uint8_t frame[] = {10, 20, 30, 40, 50, 60, 70, 80};
    const int32_t white = 1 << 20;
    state.stretch_mode = 1;
    Headless_Preview preview(parameters(4, 2, 8, 1));
    preview.upload_frame_8(frame, 1, 8, white, 0, false, false);
    preview.render();
    preview.set_stacking_engine_ptr(&stacker);
    preview.set_stacking_active(true);
    preview.set_stack_view_option(1);
    stacker.add_frame_8bit(frame);
    preview.render_stack(); // gives the stack back after the update
    stacker.add_frame_8bit(frame);
    preview.render_stack();

    // The display shows the accumulator through the stretch with the live frame's levels.
    const uint32_t* stack = stacker.lock_stack();
    ASSERT_NE(stack, nullptr);
    std::vector<uint32_t> sums(stack, stack + 8);
    stacker.unlock_stack();
    EXPECT_GT(sums[7], sums[0]);
    for (int i = 0; i < 8; ++i) {
        const auto expected = static_cast<uint8_t>(stretch_sample(sums[i], 0, white, 1, 1, 0.1, 5000, 0.001));
        EXPECT_EQ(pixel(preview, i % 4, i / 4), (std::vector<uint8_t>{expected, expected, expected, 255})) << i;
    }
    const auto shown = pixel(preview, 3, 1);

    // The save converts the stack as shown (negative included) and leaves the screen alone.
    state.invert_display = true;
    preview.request_view_save(3, folder, "Stack");
    preview.save_stack();
    EXPECT_EQ(pixel(preview, 3, 1), shown);
    EXPECT_TRUE(std::filesystem::exists(folder + "/PNG/Stack-000003.png"));
    EXPECT_FALSE(stacker.try_lock_stack()); // the save gave the stack back
    stacker.unlock_stack();
    preview.set_stacking_active(false);
    preview.set_stacking_engine_ptr(nullptr);
}

// A stack built for another frame size or channel count is neither drawn nor saved (it
// would be read past its end), and it is still given back to the stacker.
TEST_F(Preview_Fixture, StackOfAnotherGeometryIsNotRead)
{
    struct Case {
        int width, height, channels;
    };
    const Case cases[] = {{16, 8, 1}, {64, 32, 3}};
    const std::string folder = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/stack-misfit";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.channels));
        Live_Stacking::Stacking_Engine_V2 stacker(nullptr, c.width, c.height, 8, c.channels, folder);
        stacker.set_stack_mode(0, 0, 0, 2.0);
        const std::vector<uint8_t> stack_frame(static_cast<size_t>(c.width) * c.height * c.channels, 7);
        const std::vector<uint8_t> live(64 * 32, 100);
        state.stretch_mode = 1;
        Headless_Preview preview(parameters(64, 32, 8, 1));
        preview.upload_frame_8(live.data(), 1, 8, 1 << 20, 0, false, false);
        preview.render();
        ASSERT_EQ(pixel(preview, 0, 0)[0], 100);

        preview.set_stacking_engine_ptr(&stacker);
        preview.set_stacking_active(true);
        preview.set_stack_view_option(1);
        stacker.add_frame_8bit(stack_frame.data());
        preview.render_stack();
        EXPECT_EQ(pixel(preview, 0, 0)[0], 100);
        EXPECT_EQ(pixel(preview, 63, 31)[0], 100);
        EXPECT_FALSE(preview.is_render_busy());
        EXPECT_FALSE(stacker.try_lock_stack()); // given back
        stacker.unlock_stack();

        preview.request_view_save(1, folder, "Misfit");
        preview.save_stack();
        EXPECT_FALSE(std::filesystem::exists(folder + "/PNG/Misfit-000001.png"));
        EXPECT_FALSE(stacker.try_lock_stack());
        stacker.unlock_stack();
        preview.set_stacking_active(false);
        preview.set_stacking_engine_ptr(nullptr);
    }
}

// A live render that fails while a stack update is pending still gives the stack back.
TEST_F(Preview_Fixture, FailedLiveRenderGivesTheStackBack)
{
    const std::string folder = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/stack-fail";
    Live_Stacking::Stacking_Engine_V2 stacker(nullptr, 4, 2, 8, 1, folder);
    stacker.set_stack_mode(0, 0, 0, 2.0);
    const uint8_t frame[] = {10, 20, 30, 40, 50, 60, 70, 80};
    Headless_Preview preview(parameters(4, 2, 12, 1)); // a depth no render accepts
    preview.set_stacking_engine_ptr(&stacker);
    preview.set_stacking_active(true);
    preview.set_stack_view_option(0);
    stacker.add_frame_8bit(frame);
    EXPECT_THROW(preview.render_stack(), std::runtime_error);
    EXPECT_FALSE(stacker.try_lock_stack());
    stacker.unlock_stack();
    preview.set_stacking_active(false);
    preview.set_stacking_engine_ptr(nullptr);
}

TEST_F(Preview_Fixture, RawColourFramesAreDemosaicedForDisplayOnly)
{
    state.debayer_enabled = true;
    state.debayer_output = 1;
    state.debayer_algorithm = 1025; // bilinear
    bayer = 0;                      // RGGB
    Headless_Preview preview(parameters(8, 8, 8, 1));
    // Red sites 200, green 100, blue 50.
    std::vector<uint8_t> raw(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            raw[y * 8 + x] = (y % 2 == 0) ? (x % 2 == 0 ? 200 : 100) : (x % 2 == 0 ? 100 : 50);
    preview.upload_frame_8(raw.data(), 1, 8, 255, 0, false, true);
    preview.render();
    ASSERT_NE(preview.get_frame_buffer_8(8), nullptr);
    EXPECT_EQ(preview.get_frame_buffer_16(16), nullptr);
    EXPECT_EQ(pixel(preview, 3, 3), (std::vector<uint8_t>{200, 100, 50, 255})); // inside the bilinear border

    // A frame that needs no demosaicing frees the copy again.
    preview.upload_frame_8(raw.data(), 1, 8, 255, 0, false, false);
    preview.render();
    EXPECT_EQ(preview.get_frame_buffer_8(8), nullptr);
    EXPECT_EQ(pixel(preview, 3, 3), (std::vector<uint8_t>{50, 50, 50, 255}));
}

// The swap hand-over: the preview keeps the caller's buffer as the newest frame and gives back
// one at least as large; it refuses (and leaves the buffer alone) whatever it would not show
// as it stands: a zoomed-out or downsampled display, display-only calibration, a depth other
// than the buffer's, a buffer smaller than the frame. A frame it demosaics is only read (the
// display works on the demosaicked copy), so it is taken at any zoom and calibration.
TEST_F(Preview_Fixture, SwapHandOverTakesOnlyFramesShownAsTheyStand)
{
    struct Case { const char* what; double zoom; int downsample, calibration; bool demosaic; int depth;
                  size_t samples; bool taken; };
    for (const Case c : {Case{"full size", 1.0, 1, 0, false, 16, 16 * 8, true},
                         Case{"zoomed in", 2.0, 1, 0, false, 16, 16 * 8 + 5, true},
                         Case{"zoomed out", 0.5, 1, 0, false, 16, 16 * 8, false},
                         Case{"downsampled", 1.0, 2, 0, false, 16, 16 * 8, false},
                         Case{"display dark", 1.0, 1, 11, false, 16, 16 * 8, false},
                         Case{"demosaiced", 1.0, 1, 0, true, 16, 16 * 8, true},
                         Case{"demosaiced, zoomed out", 0.5, 1, 0, true, 16, 16 * 8, true},
                         Case{"demosaiced, display dark", 1.0, 1, 11, true, 16, 16 * 8, true},
                         Case{"8-bit display", 1.0, 1, 0, false, 8, 16 * 8, false},
                         Case{"short buffer", 1.0, 1, 0, false, 16, 16 * 8 - 1, false}}) {
        SCOPED_TRACE(c.what);
        state.preview_zoom = c.zoom;
        state.preview_downsample = c.downsample;
        state.calibration_mode = c.calibration;
        state.debayer_enabled = c.demosaic;
        state.stretch_mode = 1;
        Headless_Preview preview(parameters(16, 8, 16, 1));
        for (int n = 1; n <= 4; ++n) {
            std::vector<uint16_t> frame(c.samples, static_cast<uint16_t>(400 * n));
            const uint16_t* mine = frame.data();
            EXPECT_EQ(preview.swap_frame_16(frame, 1, c.depth, 1600, 0, false, c.demosaic), c.taken);
            if (!c.taken) {
                EXPECT_EQ(frame.data(), mine);
                EXPECT_EQ(frame[0], 400 * n);
                continue;
            }
            EXPECT_NE(frame.data(), mine);
            EXPECT_EQ(frame.size(), c.samples);
            preview.render();
            EXPECT_NEAR(pixel(preview, preview.display_width() - 1, preview.display_height() - 1)[0], 255 * n / 4, 1);
        }
    }
    state.preview_zoom = 1.0;
    state.preview_downsample = 1;
    state.calibration_mode = 0;
    state.debayer_enabled = false;
}
