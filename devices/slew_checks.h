#pragma once
// What every mount client checks before a slew, whichever framework serves the mount: the
// site it needs, the slew offset applied to the target, the target's range, and the text of
// a target below the horizon. The horizon and Sun checks themselves are Maths_Orv's.
#include "astro/maths_orv.h"

#include <cmath>
#include <string>

namespace Orvantel_Device {

inline constexpr const char* no_site_text =
    "No observer location is set: choose your location before slewing the mount (the horizon and Sun checks "
    "need it).";
inline constexpr const char* out_of_range_text = "RA and DEC ( out of range )";

// The side of the meridian a J2000 position is on at the instant (UT Julian day): west when
// its azimuth of the date is above 180 degrees. A slew offset is measured and applied by this
// one rule, so that a GOTO to the place of a sync lands where the sync was made, whichever
// side the mount's pier is on (before a flip a star just past the meridian is west of it
// while the pier still reports the other side).
inline bool west_of_meridian(Orvantel_ADV::Maths_Orv& maths, double julian_day, double ra, double dec,
                             double latitude, double longitude)
{
    double ra_of_date = ra, dec_of_date = dec;
    maths.j2000_to_date_at(julian_day, ra_of_date, dec_of_date);
    return maths.is_west_of_meridian_at(julian_day, ra_of_date, dec_of_date, latitude, longitude);
}

// The slew offset, measured on side `measured_at` of the meridian (0 east, 1 west), applied to
// a target on the `west` side of the meridian: taken off on the side it was measured on,
// added on the other. RA is folded back into 0 up to below 360 (360 itself is 0); DEC is not.
inline void apply_slew_offset(bool west, int measured_at, double ra_offset, double dec_offset, double& ra, double& dec)
{
    const bool same_side = (west && measured_at != 0) || (!west && measured_at == 0);
    ra = same_side ? ra - ra_offset : ra + ra_offset;
    dec = same_side ? dec - dec_offset : dec + dec_offset;
    if (ra >= 360.0)
        ra -= 360.0;
    else if (ra < 0.0)
        ra += 360.0;
}

// A position as a mount reports it, RA in hours and DEC in degrees: a place in the sky only
// when both are numbers, RA 0 to 24 and DEC -90 to 90. Anything else is shown as unknown and
// never taken as where the mount points (a GOTO, a sync or a flip from it would go astray).
inline bool mount_position_in_range(double ra_hours, double dec)
{
    return std::isfinite(ra_hours) && std::isfinite(dec) && ra_hours >= 0.0 && ra_hours <= 24.0 && dec >= -90.0 &&
           dec <= 90.0;
}

inline bool slew_target_in_range(double ra, double dec)
{
    return ra >= 0.0 && ra < 360.0 && dec >= -90.0 && dec <= 90.0;
}

// The refusal of a target below the horizon; `object` is "NONE" for a target without a name,
// `rise` the rise text of Maths_Orv's rise, transit and set texts.
inline std::string below_horizon_text(Orvantel_ADV::Maths_Orv& maths, const std::string& object, double ra,
                                      double dec, const std::string& rise)
{
    const std::string detail = object == "NONE" ? "RA: " + maths.format_sexagesimal(ra, 0, true).utf8_string() +
                                                      " DEC: " + maths.format_sexagesimal(dec, 1, true).utf8_string() +
                                                      "\nRises at: " + rise
                                                : object + " ( Rises at: " + rise + " )";
    return "The selected object is currently below your local horizon.\n\n" + detail;
}

} // namespace Orvantel_Device
