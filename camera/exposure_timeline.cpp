#include "camera/exposure_timeline.h"

#include <algorithm>

namespace Orvantel {

namespace {

// A frame's period is at least its exposure; a tenth less allows for the camera's own clock.
constexpr double period_margin = 0.9;
// A frame that still does not fit the new exposure this long after it was sent is taken with
// it anyway: a camera that cannot tell is not kept on the old one for ever.
constexpr int64_t give_up_ns = 1000000000;

int64_t ns_of(int64_t us) { return us > 0 ? us * 1000 : 0; }

} // namespace

void Exposure_Timeline::note(const Settings& settings, int64_t at_ns)
{
    if (!entries_.empty() && entries_.back().settings == settings)
        return;
    if (entries_.empty()) {
        // The first settings are those of every frame until a change.
        entries_.push_back({settings, 0});
        return;
    }
    entries_.push_back({settings, at_ns});
    // A window held down on a slider sends many: the ones no frame can still take go.
    while (entries_.size() > 64)
        entries_.erase(entries_.begin() + 1);
}

bool Exposure_Timeline::could_be(const Entry& next, const Entry& last, int64_t arrival_ns, int64_t gap_ns) const
{
    const int64_t exposure = ns_of(next.settings.exposure_us);
    // Exposed with the new settings only when the whole exposure fits after they were sent.
    if (arrival_ns < next.from_ns + exposure)
        return false;
    if (arrival_ns >= next.from_ns + 4 * exposure + give_up_ns)
        return true;
    const int64_t before = ns_of(last.settings.exposure_us);
    if (gap_ns <= 0 || exposure <= 0 || before <= 0 || exposure == before)
        return true;
    if (exposure > before)
        return double(gap_ns) >= period_margin * double(exposure);
    // Shorter: a frame sooner than the old exposure allows is a new one; otherwise the one
    // begun before the change has surely come once the old and the new exposure have passed.
    return double(gap_ns) < period_margin * double(before) || arrival_ns >= next.from_ns + before + exposure;
}

Frame_Record Exposure_Timeline::frame_arrived(int64_t arrival_ns, int64_t arrival_wall_us, int64_t started_ns,
                                              double temperature)
{
    if (entries_.empty())
        entries_.push_back({Settings{}, 0});
    const int64_t gap = last_arrival_ns_ > 0 ? arrival_ns - last_arrival_ns_ : 0;
    last_arrival_ns_ = arrival_ns;
    size_t taken = 0;
    if (started_ns > 0) {
        // The driver began this exposure itself: the settings sent before that moment.
        for (size_t i = 1; i < entries_.size(); ++i)
            if (entries_[i].from_ns <= started_ns)
                taken = i;
    } else {
        for (size_t i = entries_.size(); i-- > 1;) {
            if (could_be(entries_[i], entries_[0], arrival_ns, gap)) {
                taken = i;
                break;
            }
        }
    }
    // Settings older than the frame's are no longer in flight.
    entries_.erase(entries_.begin(), entries_.begin() + std::ptrdiff_t(taken));
    const Settings& s = entries_.front().settings;

    Frame_Record record;
    record.exposure_us = s.exposure_us;
    record.gain = s.gain;
    record.offset = s.offset;
    record.binning = s.binning;
    record.temperature = temperature;
    record.end_us = arrival_wall_us;
    int64_t start_ns = started_ns > 0 ? started_ns : arrival_ns - std::max<int64_t>(0, ns_of(s.exposure_us));
    if (start_ns > arrival_ns)
        start_ns = arrival_ns;
    record.start_steady_ns = start_ns;
    record.start_us = arrival_wall_us - (arrival_ns - start_ns) / 1000;
    return record;
}

} // namespace Orvantel
