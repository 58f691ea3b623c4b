#pragma once
// The FPS field from the capture loop's frame times: a median of 21 frames in normal running,
// every frame shown at once for 30 frames after the user changed something. Plain logic on the
// GUI thread; long-exposure mode ("FPS: LX") is the caller's.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Orvantel {

class Frame_Rate_Meter {
public:
    // Called after exposure, format or processing changes: show the next 30 frame times at once.
    void quick_refresh() { quick_refresh_ = true; }
    bool quick_refreshing() const { return quick_refresh_; }
    // A restarted stream: the partly filled median window is dropped.
    void restart();

    // One frame time in milliseconds. Returns the FPS to show, or nothing when the field keeps
    // its text (between medians, or for a time <= 0: a cancelled exposure reports -9999 and a
    // zero time has no rate).
    std::optional<float> frame_time(int32_t milliseconds);

    // The frame time behind the FPS last shown.
    uint16_t last_shown_ms() const { return last_shown_; }

    static constexpr int window = 21;
    static constexpr int quick_frames = 30;

private:
    std::array<uint16_t, window> ring_{};
    uint16_t index_ = 0;
    uint16_t quick_count_ = 0;
    uint16_t last_shown_ = 0;
    bool quick_refresh_ = false;
};

// "FPS: 29.4", "FPS: 25": one decimal, trailing zeros dropped. The window may format the value
// with the locale's separator instead.
std::string fps_text(float fps);

} // namespace Orvantel
