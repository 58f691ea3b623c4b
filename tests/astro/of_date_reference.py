#!/usr/bin/python3
"""Altitude, azimuth, rising, transit and setting of catalogue (J2000) positions, computed with
astropy for the sites, zones and dates below. Run once; its output is stored as
fixture/of_date_reference.txt and read by the of-date tests:

  python3 tests/astro/of_date_reference.py > tests/astro/fixture/of_date_reference.txt

Records, fields separated by spaces:
  altaz  jd_ut lat lon ra2000 dec2000 az alt         (no refraction)
  rst    y m d h mi s zone dst lat lon ra2000 dec2000 nr rise_jd.. ns set_jd.. transit_jd
         the local date and time of "now", the zone offset and daylight-saving hours that make
         it local; the upward (rise) and downward (set) crossings of -0.5667 degrees during the
         UT day of the local date and an hour either side; the first upper transit after now
         (UT Julian days)
"""
import warnings

import numpy as np
from astropy.utils import iers

iers.conf.auto_download = False
iers.conf.auto_max_age = None
iers.conf.iers_degraded_accuracy = "ignore"
from astropy.utils import data as astropy_data  # noqa: E402

astropy_data.conf.allow_internet = False
warnings.simplefilter("ignore")

import astropy.units as u  # noqa: E402
from astropy.coordinates import FK5, TETE, AltAz, EarthLocation, SkyCoord  # noqa: E402
from astropy.time import Time  # noqa: E402

# Greenwich, Mumbai (+5:30), Adelaide in summer time (+9:30 and 1 h: +10:30), St John's
# (-3:30) and Reykjavik.
SITES = [(51.4769, -0.0005, 0.0, 0.0), (19.0760, 72.8777, 5.5, 0.0), (-34.9285, 138.6007, 9.5, 1.0),
         (47.5615, -52.7126, -3.5, 0.0), (64.1466, -21.9426, 0.0, 0.0)]
# Vega, Sirius, Betelgeuse, Achernar, M 31, Fomalhaut, Polaris.
STARS = [(279.234735, 38.783689), (101.287155, -16.716116), (88.792939, 7.407064), (24.428523, -57.236753),
         (10.684708, 41.268750), (344.412693, -29.622237), (37.954561, 89.264109)]
# Local dates; 2061 and 1975 are far from J2000.
DATES = ["2026-12-28", "2025-06-21", "2061-07-01", "1975-01-15"]
LOCAL_TIME = (21, 30, 0)
STANDARD_ALTITUDE = -0.5667


def out(*fields):
    print(" ".join(repr(float(f)) if not isinstance(f, (str, int)) else str(f) for f in fields))


def crossings(values, grid_jd):
    """Upward and downward zero crossings of sampled values, refined linearly."""
    up, down = [], []
    for i in range(len(values) - 1):
        a, b = values[i], values[i + 1]
        if (a < 0) != (b < 0):
            t = grid_jd[i] + (grid_jd[i + 1] - grid_jd[i]) * (-a) / (b - a)
            (up if a < 0 else down).append(t)
    return up, down


def main():
    for day in DATES:
        y, m, d = (int(x) for x in day.split("-"))
        for lat, lon, zone, dst in SITES:
            site = EarthLocation(lat=lat * u.deg, lon=lon * u.deg, height=0 * u.m)
            offset = zone + dst
            midnight_ut = Time(day + " 00:00:00", scale="utc")
            now = midnight_ut + (LOCAL_TIME[0] + LOCAL_TIME[1] / 60 + LOCAL_TIME[2] / 3600 - offset) * u.hour
            # One-minute grid over the UT day of the local date, an hour either side.
            minutes = np.arange(-60, 25 * 60 + 1)
            grid = midnight_ut + minutes * u.min
            # Thirty-second grid over the 1.1 days after now, for the transit.
            after = now + np.arange(0, int(1.1 * 2880)) * 30 * u.s
            last = after.sidereal_time("apparent", longitude=lon * u.deg).deg
            for ra, dec in STARS:
                star = SkyCoord(ra * u.deg, dec * u.deg, frame=FK5(equinox="J2000"))
                aa = star.transform_to(AltAz(obstime=now, location=site, pressure=0 * u.hPa))
                out("altaz", now.jd, lat, lon, ra, dec, aa.az.deg, aa.alt.deg)
                alt = star.transform_to(AltAz(obstime=grid, location=site, pressure=0 * u.hPa)).alt.deg
                rises, sets = crossings(alt - STANDARD_ALTITUDE, grid.jd)
                true_ra = star.transform_to(TETE(obstime=after)).ra.deg
                hour_angle = (last - true_ra + 180.0) % 360.0 - 180.0
                transit = None
                for i in range(len(after) - 1):
                    if hour_angle[i] < 0 <= hour_angle[i + 1]:
                        transit = after.jd[i] + (after.jd[i + 1] - after.jd[i]) * (-hour_angle[i]) / (
                            hour_angle[i + 1] - hour_angle[i])
                        break
                if transit is None and abs(hour_angle[0]) < 1e-6:
                    transit = now.jd
                out("rst", y, m, d, *LOCAL_TIME, zone, dst, lat, lon, ra, dec, len(rises), *rises, len(sets), *sets,
                    transit)


main()
