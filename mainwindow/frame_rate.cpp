#include "mainwindow/frame_rate.h"

#include <algorithm>
#include <cstdio>

namespace Orvantel {

void Frame_Rate_Meter::restart()
{
    index_ = 0;
    quick_count_ = 0;
}

std::optional<float> Frame_Rate_Meter::frame_time(int32_t milliseconds)
{
    if (milliseconds <= 0)
        return std::nullopt;
    // Frames longer than 65 s do not wrap into short ones in the 16-bit ring.
    const auto t = static_cast<uint16_t>(std::min<int32_t>(milliseconds, 65535));
    if (quick_refresh_) {
        last_shown_ = t;
        if (++quick_count_ >= quick_frames) {
            index_ = 0;
            quick_count_ = 0;
            quick_refresh_ = false;
        }
        return 1000.0f / static_cast<float>(t);
    }
    ring_[index_++] = t;
    if (index_ < window)
        return std::nullopt;
    index_ = 0;
    std::array<uint16_t, window> sorted = ring_;
    std::sort(sorted.begin(), sorted.end());
    last_shown_ = sorted[window / 2];
    return 1000.0f / static_cast<float>(last_shown_);
}

std::string fps_text(float fps)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(fps));
    std::string text = buffer;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return "FPS: " + text;
}

} // namespace Orvantel
