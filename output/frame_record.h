#pragma once
// What one saved frame was: the camera's settings while it was exposed and when. The capture
// engine fills it as the frame arrives (camera/exposure_timeline.h), an integrated sum merges
// the records of its frames, and every writer and the capture log read it; none of them reads
// the window's settings of the moment the file is written.
#include <cstdint>

namespace Orvantel {

struct Frame_Record {
    static constexpr int32_t unset = -9999;
    static constexpr double no_temperature = -255.0;

    // The light the frame holds, in microseconds: the exposure of one frame, or of every frame
    // of a sum added together. Negative: not known.
    int64_t exposure_us = -1;
    // Frames added into this one (frame integration); 1 for a plain frame.
    int32_t frames_summed = 1;
    int32_t gain = unset;
    int32_t offset = unset;
    int32_t binning = 1;
    double temperature = no_temperature;
    // Wall clock, microseconds since 1970 (UTC): the start of the (first) exposure and the end
    // of the (last) one. 0: not known.
    int64_t start_us = 0;
    int64_t end_us = 0;
    // The start on the steady clock (nanoseconds), for the filter wheel's movements; 0 unknown.
    int64_t start_steady_ns = 0;
    // The driver stamped the start as the exposure began; otherwise it is reckoned back from
    // the frame's arrival by its exposure.
    bool start_measured = false;

    bool known() const { return end_us > 0; }
    double exposure_seconds() const { return exposure_us >= 0 ? double(exposure_us) / 1e6 : -1.0; }

    // The record of a sum after `next` was added to it.
    void add(const Frame_Record& next)
    {
        if (exposure_us >= 0 && next.exposure_us >= 0)
            exposure_us += next.exposure_us;
        else
            exposure_us = -1;
        frames_summed += next.frames_summed;
        if (next.end_us > end_us)
            end_us = next.end_us;
    }
};

} // namespace Orvantel
