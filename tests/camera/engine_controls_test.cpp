// The capture engine on the scripted camera: pending controls and the driver lock, the flip and
// the Bayer pattern it gives, the mean level.
#include "engine_fixture.h"

using namespace Orvantel;
using namespace Orvantel::Testing;

TEST_F(Engine_Fixture, PendingControlsAreAppliedAndReset)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    auto engine = make<zwo_Engine>(cam);

    state.gain = 77;
    state.pending_control = Control_Id::gain;
    engine->apply_pending_control();
    EXPECT_EQ(cam.last_control_id, control_number(Control_Id::gain) + 100);
    EXPECT_EQ(cam.last_control_value, 77);
    EXPECT_EQ(state.pending_control.load(), Control_Id::none);

    state.pending_control = Control_Id(999);
    engine->apply_pending_control();
    EXPECT_EQ(state.pending_control.load(), Control_Id::none);

    // An int from the driver asks for the exposure to be tried again.
    cam.fail_exposure_int = true;
    state.exposure = 5000;
    state.pending_control = Control_Id::exposure;
    engine->apply_pending_control();
    EXPECT_EQ(state.pending_control.load(), Control_Id::exposure);
    engine->apply_pending_control();
    EXPECT_EQ(cam.last_exposure, 5000);
    EXPECT_EQ(state.pending_control.load(), Control_Id::none);

    // An exception is shown and dropped.
    cam.fail_control = true;
    state.pending_control = Control_Id::gamma;
    engine->apply_pending_control();
    EXPECT_EQ(state.pending_control.load(), Control_Id::none);
    ASSERT_FALSE(preview->messages.empty());
    EXPECT_EQ(preview->messages.back(), "Gamma: Not Responding: control refused");

    state.pending_control = Control_Id::one_touch_wb_done;
    engine->apply_pending_control();
    EXPECT_EQ(state.wb_red.load(), 11);
    EXPECT_EQ(sink.count(Ids::msg_one_touch_wb), 1);
}

// The GUI thread's direct driver calls and the capture thread's control calls never overlap:
// while the window holds the driver lock, each of the engine's control paths waits for it.

TEST_F(Engine_Fixture, ControlCallsWaitForTheDriverLock)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    auto engine = make<zwo_Engine>(cam);
    state.roi_enabled = true;
    const Control_Id codes[] = {Control_Id::gain, Control_Id::exposure, Control_Id::roi,
                                Control_Id::one_touch_gain_done};
    for (Control_Id code : codes) {
        SCOPED_TRACE(control_number(code));
        const int calls_before = cam.controls_set.load() + cam.exposures_set.load() + cam.roi_sets.load();
        std::atomic<bool> applied{false};
        auto held = cam.lock_driver();
        state.pending_control = code;
        std::thread capture([&] {
            engine->apply_pending_control();
            applied = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(applied.load()) << "the capture thread waited";
        EXPECT_EQ(cam.controls_set.load() + cam.exposures_set.load() + cam.roi_sets.load(), calls_before);
        held.unlock();
        capture.join();
        EXPECT_TRUE(applied.load());
        EXPECT_EQ(state.pending_control.load(), Control_Id::none);
    }
}

// The window asks again for the control being applied (the slider moved on, the region drawn
// again) while the capture thread applies it: the second request is kept and applied on the
// next pass, with the values it set.

TEST_F(Engine_Fixture, ARequestMadeWhileTheSameControlIsAppliedIsKept)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    auto engine = make<zwo_Engine>(cam);
    state.roi_enabled = true;
    int roi_sets_before = 0;
    struct Case {
        Control_Id code;
        std::function<void(int)> set;   // what the window stores for request n
        std::function<bool()> second_arrived;
    };
    const Case cases[] = {
        {Control_Id::gain, [&](int n) { state.gain = n == 1 ? 77 : 88; },
         [&] { return !cam.control_log.empty() && cam.control_log.back().second == 88; }},
        {Control_Id::exposure, [&](int n) { state.exposure = n == 1 ? 5000 : 9000; },
         [&] { return cam.last_exposure == 9000; }},
        // The region's origin is read once the driver is free: the second request sends it again.
        {Control_Id::roi, [&](int) {}, [&] { return cam.roi_sets.load() == roi_sets_before + 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(control_number(c.code));
        roi_sets_before = cam.roi_sets.load();
        c.set(1);
        auto held = cam.lock_driver();
        state.pending_control = c.code;
        std::thread capture([&] { engine->apply_pending_control(); });
        // The capture thread has taken the request and waits for the driver.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (state.pending_control.load() != Control_Id::none && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (state.pending_control.load() != Control_Id::none) {
            held.unlock();
            capture.join();
            FAIL() << "the capture thread never took the request";
        }
        c.set(2);
        state.pending_control = c.code;
        held.unlock();
        capture.join();
        ASSERT_EQ(state.pending_control.load(), c.code) << "the second request is still waiting";
        engine->apply_pending_control();
        EXPECT_TRUE(c.second_arrived());
        EXPECT_EQ(state.pending_control.load(), Control_Id::none);
    }
}

// The pattern follows the flips only: AVI and BMP get the same red, green, blue picture (their
// writers keep blue first).
TEST_F(Engine_Fixture, EffectiveBayerPatternFollowsTheFlips)
{
    struct Case { int native, flip, output, expected; };
    const Case cases[] = {
        {0, 1, Ids::output_ser, 3}, {0, 1, Ids::output_avi, 3}, {1, 0, Ids::output_bmp, 1}, {0, 0, Ids::output_ser, 0},
        {0, 3, Ids::output_tiff, 1}, {2, 2, Ids::output_ser, 0}, {7, 0, Ids::output_ser, 3},
    };
    for (const auto& c : cases) {
        Fake_Camera cam(8, 6, Ids::zwo_raw8, c.native);
        state.debayer_enabled = true;
        state.bayer_auto = true;
        state.flip_mode = c.flip;
        state.output_format = c.output;
        auto engine = make<zwo_Engine>(cam);
        EXPECT_EQ(engine->update_bayer_pattern(), c.expected) << c.native << " " << c.flip << " " << c.output;
        EXPECT_EQ(state.bayer_pattern.load(), c.expected);
    }
    // A mono camera keeps index 0 and says nothing.
    Fake_Camera mono(8, 6, Ids::zwo_raw8);
    mono.colour = mono.debayer = false;
    state.debayer_enabled = false;
    state.bayer_pattern = 0;
    const int before = sink.count(Ids::msg_bayer_changed);
    auto engine = make<zwo_Engine>(mono);
    EXPECT_EQ(engine->update_bayer_pattern(), 0);
    EXPECT_EQ(sink.count(Ids::msg_bayer_changed), before);
}

TEST_F(Engine_Fixture, FlipOfAThreePixelRgbRow)
{
    Fake_Camera cam(3, 1, Ids::zwo_rgb24);
    auto engine = make<zwo_Engine>(cam);
    uint8_t row[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    engine->flip_frame_8(row, 3, 3, 3);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    engine->flip_frame_8(row, 3, 3, 2);   // one row: nothing moves
    EXPECT_EQ(row[0], 7);
}

TEST_F(Engine_Fixture, MeanLevelAndGetters)
{
    Fake_Camera cam(2, 1, Ids::zwo_rgb24);
    auto engine = make<zwo_Engine>(cam);
    uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
    engine->measure_mean_8(rgb, 3);
    EXPECT_EQ(engine->get_mean_level(), 35);
    EXPECT_EQ(engine->get_channel_count(), 3);
    EXPECT_EQ(engine->integration_depth(), 8);
    state.integration_active = true;
    EXPECT_EQ(engine->integration_depth(), 16);
}
