#pragma once
// The mount panel's decisions, without a window: the meridian-flip advice, the sync offset,
// the range of a target, the exposure check before plate solving, the pier-side changes, the
// refresh intervals and the texts built from the mount's reports.
#include "astro/maths_orv.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Orvantel_Panels {

// What the object information says about a meridian flip, and whether the flip button is
// usable. transited: the object is past the meridian; east: the telescope is east of it.
struct Flip_Advice {
    std::string notice;   // empty: nothing to post
    bool flip_enabled = false;
};
Flip_Advice meridian_flip_advice(bool transited, int hours_to_transit, int minutes_to_transit, bool east);

// The slew offset from where the mount points to where the target is, degrees: the RA
// difference taken the short way round the sky, into (-180, 180] (degrees of RA, not of arc
// on the sky), and the DEC difference.
struct Sync_Offset {
    double ra = 0;
    double dec = 0;
};
Sync_Offset sync_offset(double target_ra, double target_dec, double mount_ra, double mount_dec);

// RA 0 up to below 360 degrees and DEC -90 to 90: what a mount can be sent to. Catches the
// parser's error value (-9999.9) as well.
bool target_in_range(double ra, double dec);

// The exposure in milliseconds (value / units per ms, truncated), or none when the driver
// reports no usable unit.
std::optional<int64_t> exposure_milliseconds(int64_t exposure_value, int32_t units_per_ms);
inline constexpr int64_t solver_exposure_limit_ms = 20000;

// Seconds of the refresh-interval choice's index 0 to 3; 0 for any other index.
unsigned refresh_interval_seconds(int index);

// Remembers the last reported pier side: a change is a side different from the one reported
// before, never the first report after a (re)connection.
class Pier_Side_Watch {
public:
    // Returns true when the side differs from the previous report.
    bool report(bool east);
    void forget() { east_side.reset(); }

private:
    std::optional<bool> east_side;
};

// The six target fields: RA hours, minutes, seconds, DEC degrees, minutes, seconds.
using Target_Fields = std::array<std::string, 6>;

// "Slewing the telescope to: RA: 5hrs 34m 31.9s DEC: 22d 0m 52s".
std::string slew_start_text(const Target_Fields& fields);

// The mount clock line ("Mount time has been set to: ... UTC Offset = ...") of the client's
// UTC text ("2024-03-05T21:07:09") and offset text ("1"), or none when either does not read.
std::optional<std::string> mount_clock_text(Orvantel_ADV::Maths_Orv& maths, const std::string& utc,
                                            const std::string& offset);

// Splits a colon-form sexagesimal text into its three parts; none unless there are three.
std::optional<std::array<std::string, 3>> sexagesimal_parts(const std::string& text);

} // namespace Orvantel_Panels
