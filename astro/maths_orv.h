#pragma once
// The program's astronomy calculator: time zones and clock, Julian day, sidereal time,
// coordinate transforms, precession, constellations, sexagesimal text, rise/transit/set,
// twilight, Sun and Moon, optics figures.
//
// Units: angles in degrees; right ascension in degrees 0..360 unless a name says hours;
// latitude north-positive, longitude east-positive; azimuth from north through east; times
// of day and sidereal times in decimal hours; the time-zone offset and the daylight-saving
// hours are both added to UT to give local time.
//
// Operations on "now" read the system clock themselves. Each has an "_at" twin that takes
// the instant (a UT Julian day or a time_t) so that callers and tests can fix it.
// A Maths_Orv holds no mutable state: one object per owner, copied freely.
#include <ctime>
#include <string>

#include <wx/string.h>

#include "astro/maths_nova.h"

namespace Orvantel_ADV {

// Local time or UT, as each operation states.
struct Sky_DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Hours the zone is ahead of UT, carried by a UT record handed to a mount's clock.
    double utc_offset = 0.0;
    bool operator==(const Sky_DateTime&) const = default;
};

struct Sky_EventTimes {
    Sky_DateTime rise;     // local; all zero when the object does not rise and set
    Sky_DateTime set;      // local; all zero likewise
    Sky_DateTime transit;  // local clock time: hour, minute and second (no date)
    double horizon_cosine = 0;  // cos H0: below -1 never sets, above 1 never rises
    bool west = false;          // azimuth now above 180 degrees
};

struct Sky_RiseTransitSet {
    std::string rise_text;
    std::string transit_text;
    std::string set_text;
    std::string transit_countdown;
    std::string second_countdown;
    int hours_to_transit = 0;
    int minutes_to_transit = 0;
    bool west = false;
    bool circumpolar = false;
};

class Maths_Orv : private Maths_Nova {
public:
    Maths_Orv();
    Maths_Orv(const Maths_Orv&) = default;
    // The two constants are the same in every object: assignment has nothing to copy.
    Maths_Orv& operator=(const Maths_Orv&) { return *this; }
    ~Maths_Orv() override = default;

    const double pi;
    const double j2000_epoch;

    // --- Time zone and clock --------------------------------------------------------------
    // Local time is UT + utc_offset_hours + one hour while daylight_saving_active is 1: the
    // offset is the zone's real offset at the instant less that hour. In most zones that is
    // the standard offset; where a zone's daylight saving is not one hour forward (Dublin's
    // winter GMT recorded as -1 h, Casablanca in Ramadan, Lord Howe's 30 minutes, Troll's 2 h)
    // it is whatever makes the sum right.
    double utc_offset_hours();
    double utc_offset_hours_at(std::time_t instant);
    double utc_offset_and_dst(int& dst_flag);
    double utc_offset_and_dst_at(std::time_t instant, int& dst_flag);
    int daylight_saving_active();
    int daylight_saving_active_at(std::time_t instant);
    std::string time_zone_name();
    std::string time_zone_name_at(std::time_t instant);
    Sky_DateTime current_datetime(int local_flag);
    double julian_day_now();

    // --- Calendar -------------------------------------------------------------------------
    double hms_to_hours(double hours, int minutes, int seconds);
    double julian_day(int year, int month, double day);
    // Whole seconds are rounded, not truncated, so 13:00:00 comes back as 13:00:00.
    Sky_DateTime julian_day_to_datetime(double julian_day);
    Sky_DateTime local_to_utc(double zone_offset, double dst_hours, const Sky_DateTime& local);
    Sky_DateTime utc_to_local(double zone_offset, double dst_hours, const Sky_DateTime& ut);
    Sky_DateTime hours_to_time(double hours);

    // --- Sidereal time (hours, reduced into 0 <= t < 24) ------------------------------------
    double gst_at_0h(const Sky_DateTime& date);  // GST0 of the date, not reduced
    double greenwich_sidereal_time(const Sky_DateTime& ut);
    double greenwich_sidereal_time_jd(double julian_day);
    double local_sidereal_time(const Sky_DateTime& ut, double longitude);
    double lst_to_gst(double lst, double longitude);
    double gst_to_lst(double gst, double longitude);
    double gst_to_utc_hours(double gst, const Sky_DateTime& date);
    Sky_DateTime sidereal_to_utc_time(double lst, double longitude);
    Sky_DateTime sidereal_to_utc_time_on(const Sky_DateTime& ut_date, double lst, double longitude);
    double hour_angle(double ra_hours, double longitude);
    double hour_angle_at(double julian_day, double ra_hours, double longitude);
    // value reduced into 0 <= result < limit (limit > 0); not-a-number stays not-a-number.
    double wrap_into_range(double value, double limit);

    // --- Positions ------------------------------------------------------------------------
    void equatorial_to_horizontal(double ra, double dec, double latitude, double longitude,
                                  double& azimuth, double& altitude);
    void equatorial_to_horizontal_at(double julian_day, double ra, double dec, double latitude,
                                     double longitude, double& azimuth, double& altitude);
    bool is_above_horizon(double ra, double dec, double latitude, double longitude);
    bool is_above_horizon_at(double julian_day, double ra, double dec, double latitude, double longitude);
    bool is_west_of_meridian(double ra, double dec, double latitude, double longitude);
    bool is_west_of_meridian_at(double julian_day, double ra, double dec, double latitude,
                                double longitude);
    double angular_separation(double ra1, double dec1, double ra2, double dec2);
    void j2000_to_jnow(double& ra, double& dec);
    void jnow_to_j2000(double& ra, double& dec);
    // A J2000 (catalogue) position as the position operations of this class take it for the
    // instant: precessed, nutated and aberrated to the apparent place on the true equator of the
    // date (the apparent place, less the Sun's light deflection), its RA counted so
    // that this class's mean sidereal time gives the apparent hour angle (the equation of the
    // equinoxes taken off). Pass the result to equatorial_to_horizontal, is_above_horizon,
    // altitude_trend_text and the rise, transit and set of the same instant; it is not an RA
    // to show or to send to a mount. Not-a-number stays not-a-number.
    void j2000_to_date(double& ra, double& dec);
    void j2000_to_date_at(double julian_day, double& ra, double& dec);
    // IAU abbreviation of a J2000 position, or "---" outside 0 <= RA < 360, -90 <= Dec <= 90.
    std::string constellation_of(double ra, double dec);
    std::string compass_point(double azimuth);
    wxString altitude_trend_text(double ra, double dec, double latitude, double longitude, int kind);
    wxString altitude_trend_text_at(double julian_day, double ra, double dec, double latitude,
                                    double longitude, int kind);

    // --- Text forms (unit flag: non-zero degrees, zero hours) -------------------------------
    std::string format_two_digits(int value);
    std::string format_seconds(double value);
    wxString format_sexagesimal(double degrees, int unit_flag, bool unit_marks);
    wxString format_sexagesimal_padded(double degrees, int unit_flag, bool unit_marks);
    wxString format_sexagesimal_by_unit(double degrees, int unit_selector, bool unit_marks);
    double parse_sexagesimal(const std::string& whole, const std::string& minutes,
                             const std::string& seconds, int degrees_flag);
    double sexagesimal_to_degrees(const std::string& whole, const std::string& minutes,
                                  const std::string& seconds, int degrees_flag);
    double parse_sexagesimal_integers(const std::string& whole, const std::string& minutes,
                                      const std::string& seconds, int unit_selector);

    // --- Rise, transit, set, twilight, Sun and Moon -----------------------------------------
    Sky_EventTimes rise_transit_set_times(double latitude, double longitude, double ra, double dec,
                                          double zone_offset, double dst_hours,
                                          const Sky_DateTime& local);
    Sky_EventTimes rise_transit_set_times_at(double julian_day, double latitude, double longitude,
                                             double ra, double dec, double zone_offset,
                                             double dst_hours, const Sky_DateTime& local);
    Sky_RiseTransitSet rise_transit_set_text(double latitude, double longitude, double ra, double dec,
                                             double zone_offset, double dst_hours);
    Sky_RiseTransitSet rise_transit_set_text_at(double julian_day, const Sky_DateTime& local_now,
                                                double latitude, double longitude, double ra,
                                                double dec, double zone_offset, double dst_hours);
    // Rise, transit and set of a fixed object (RA and Dec of the date, degrees) on the local
    // night `julian_day` falls in: the observing day from local noon to the next local noon,
    // in the zone of `zone_offset` + `dst_hours`. Each event is the next one after the instant
    // when it comes before that night ends, else the night's last one before the instant; all
    // three as local dates and times to the second (rise and set all zero when the object
    // never crosses the horizon). At 02:49 the set is that of the coming dawn and the rise that
    // of the evening before, whatever the UT date is.
    Sky_EventTimes night_events_at(double julian_day, double latitude, double longitude, double ra, double dec,
                                   double zone_offset, double dst_hours);
    // The rise, transit and set texts of night_events_at ("Circumpolar" and "Never Rises" as in
    // rise_transit_set_text); the countdowns and the flags as rise_transit_set_text_at gives them.
    Sky_RiseTransitSet night_rise_transit_set_text_at(double julian_day, double latitude, double longitude,
                                                      double ra, double dec, double zone_offset, double dst_hours);
    // Rise, transit and set of a solar-system body ("Sun", "Moon", "Mercury" .. "Pluto"),
    // followed with its moving position (the Moon's as seen from the site). Rise and set are the
    // first crossings within the local calendar day of `local` (its year, month and day; the
    // zone offset and daylight saving put its midnight on UT), as local time, each all zero
    // (year 0) when the body has none that day; transit is the next one after `julian_day`, as
    // local clock time. The Sun crosses when its upper limb touches the horizon, the Moon
    // likewise, the planets at the stars' standard altitude. horizon_cosine is that of the
    // position at `julian_day`; on a day with neither rise nor set it is -2 when the body is up
    // all day and 2 when it is down all day. An unknown name gives zero times and a NaN cosine.
    Sky_EventTimes body_rise_transit_set_times_at(const std::string& name, double julian_day, double latitude,
                                                  double longitude, double zone_offset, double dst_hours,
                                                  const Sky_DateTime& local);
    // The texts as rise_transit_set_text gives them; a day with a setting but no rising (or the
    // reverse) shows "--:--" for the missing one, and "Sets in: " counts to the next setting.
    Sky_RiseTransitSet body_rise_transit_set_text(const std::string& name, double latitude, double longitude,
                                                  double zone_offset, double dst_hours);
    Sky_RiseTransitSet body_rise_transit_set_text_at(const std::string& name, double julian_day,
                                                     const Sky_DateTime& local_now, double latitude,
                                                     double longitude, double zone_offset, double dst_hours);
    // A body's RA and Dec on the equator of the day as seen from the site (sea level), for the
    // altitude and azimuth operations: the Moon's differs from the geocentric place by up to a
    // degree. Both -9999 for an unknown name.
    void body_place_for_site_at(const std::string& name, double julian_day, double latitude, double longitude,
                                double& ra, double& dec);

    bool sun_slew_warning(double ra, double dec, double latitude, double longitude, std::string& text);
    bool sun_slew_warning_at(double julian_day, double ra, double dec, double latitude,
                             double longitude, std::string& text);
    // The same decision with the Sun's position and the geometric altitude of its centre given:
    // a warning while any part of the disk may be in sight (sun_disk_horizon_altitude).
    bool sun_slew_warning_for(double sun_ra, double sun_dec, double sun_altitude, double ra,
                              double dec, std::string& text);
    std::string twilight_state_text(double latitude, double longitude);
    std::string twilight_state_text_at(double julian_day, double latitude, double longitude);
    std::string twilight_state_for(double sun_altitude, double sun_azimuth);
    std::string moon_phase_text(double latitude, double longitude, int kind);
    std::string moon_phase_text_at(double julian_day, double latitude, double longitude, int kind);
    void body_position(const std::string& name, double& ra, double& dec);
    void body_position_at(const std::string& name, double julian_day, double& ra, double& dec);
    double body_magnitude(const std::string& name);

    // --- Optics ---------------------------------------------------------------------------
    // What optics_value works out, by its kind (any other kind gives 0).
    static constexpr int optics_dawes_limit = 0;            // arcseconds
    static constexpr int optics_rayleigh_limit = 1;         // arcseconds
    static constexpr int optics_limiting_magnitude = 2;
    static constexpr int optics_focal_ratio = 4;            // native
    static constexpr int optics_effective_focal_length = 5; // with the Barlow and the reducer
    static constexpr int optics_effective_focal_ratio = 6;
    double optics_value(int kind, double focal_length, double aperture, double barlow, double reducer);
    double field_of_view_degrees(int pixels, double effective_focal_length, double pixel_size_um);
    double field_of_view_area(double first_side, double second_side);

private:
    // A body's position precessed from J2000 to the equinox of the day, for its altitude.
    void body_of_date_at(const std::string& name, double julian_day, double& ra, double& dec);
    // The body's geocentric place on the equator of the day; for the Moon also its distance in
    // kilometres (0 for the others). RA -9999 for an unknown name.
    void body_geocentric_at(const std::string& name, double julian_day, double& ra, double& dec,
                            double& distance_km);
    // A geocentric place turned into the place seen from the site, with the altitude of the
    // body's centre at its rising and setting.
    void site_place_from(const std::string& name, double julian_day, double latitude, double longitude,
                         double distance_km, double& ra, double& dec, double& horizon_altitude);
    void body_site_place(const std::string& name, double julian_day, double latitude, double longitude,
                         double& ra, double& dec, double& horizon_altitude);
    // The first rising and the first setting within [start, start + 1 day), as Julian days (NaN
    // when none); up_at_noon tells which side of the horizon the body is midway through.
    void body_crossings(const std::string& name, double start, double latitude, double longitude, double& rise,
                        double& set, bool& up_at_noon);
    Sky_DateTime local_date_time(double julian_day, double zone_offset, double dst_hours);
    double reduce_hours(double hours) { return wrap_into_range(hours, 24.0); }
    double sin_deg(double degrees) const;
    double cos_deg(double degrees) const;
};

// The standard altitude of a star's rising and setting, sin(0.5667 degrees).
inline constexpr double sky_horizon_sine = 0.009890619606703505;
// The geometric altitude of the Sun's centre when its upper limb is on the horizon: 34' of
// refraction and 16' of radius.
inline constexpr double sun_rising_altitude = -0.8333;
// The Sun counts as up, for the slew warning, while its centre is above this: the upper limb
// less a margin of one arcminute for the error of the computed position and altitude.
inline constexpr double sun_disk_horizon_altitude = -0.85;

}  // namespace Orvantel_ADV
