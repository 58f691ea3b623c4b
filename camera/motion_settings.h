#pragma once
// The motion-detection settings that Capture_State::motion_settings points to. Created by the
// motion-detection options dialog; written on the GUI thread, read once per frame by the
// capture thread (a change takes effect on the next frame).
#include <atomic>
#include <cstdint>

struct Motion_Settings {
    std::atomic<int32_t> pixel_threshold{0};   // motion: more than this many samples changed
    std::atomic<int32_t> holdover_frames{1};   // frames that keep counting as motion after a detection
    std::atomic<int32_t> reference_mode{0};    // 0 "Dynamic", other "Static"
    std::atomic<int32_t> level{0};             // 0 "Off", 1 "Low", 2 "Intermediate", 3 "High", 4 "Maximum"
    std::atomic<int32_t> frame_mode{0};        // 0 "Full Frame", other "Scaled Frame"
    std::atomic<int32_t> slider_scale{0};      // dialog only
    std::atomic<bool> dialog_check{false};     // dialog only
    std::atomic<bool> enabled{false};          // motion-gated saving set up (options dialog)
    std::atomic<bool> active{true};            // the capture window's Active/Inactive switch
    std::atomic<bool> test_mode{false};        // the dialog's test runs
};
