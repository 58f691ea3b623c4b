#pragma once
// Which settings each arriving frame was exposed with. The window's settings reach the camera
// between two reads, but a streaming camera goes on delivering the frames it had begun (or
// holds in its queue) before it takes them: a frame that comes too soon after the previous
// one for the new exposure was still exposed with the old one. The timeline keeps the
// settings sent and when, and gives each frame the record its own timing allows.
// Capture thread only.
#include "output/frame_record.h"

#include <cstdint>
#include <deque>

namespace Orvantel {

class Exposure_Timeline {
public:
    struct Settings {
        int64_t exposure_us = -1;
        int32_t gain = Frame_Record::unset;
        int32_t offset = Frame_Record::unset;
        int32_t binning = 1;
        bool operator==(const Settings&) const = default;
    };

    // The settings the camera has at steady time `at_ns`; a change from the last ones noted
    // is kept with its time.
    void note(const Settings& settings, int64_t at_ns);

    // A frame arrived at `arrival_ns` (steady) = `arrival_wall_us` (wall clock). started_ns:
    // when the driver itself began this frame's exposure (a single exposure; steady clock),
    // 0 for a frame out of a stream.
    Frame_Record frame_arrived(int64_t arrival_ns, int64_t arrival_wall_us, int64_t started_ns,
                               double temperature);

private:
    struct Entry {
        Settings settings;
        int64_t from_ns = 0;
    };
    // True when a frame arriving `gap_ns` after the previous one, at `arrival_ns`, can have
    // been exposed with `next` rather than with what the last frame had.
    bool could_be(const Entry& next, const Entry& last, int64_t arrival_ns, int64_t gap_ns) const;

    // entries_.front() is what the last frame was exposed with; later ones were sent since.
    std::deque<Entry> entries_;
    int64_t last_arrival_ns_ = 0;
};

} // namespace Orvantel
