#!/usr/bin/python3
"""Independent reference values for the astronomy tests, computed with astropy offline.

Prints one record per line, fields separated by spaces:
  gmst   jd_ut gmst_hours
  sun    jd_ut ra dec                    (geocentric, GCRS: the J2000 equator and equinox)
  moon   jd_ut ra dec                    (geocentric, GCRS)
  prec   jd ra2000 dec2000 ra dec        (FK5 J2000 -> FK5 mean equinox of date)
  altaz  jd_ut lat lon ra_date dec_date az alt   (no refraction)
  rise   y m d lat lon ra_date dec_date t1 [t2 ...]  (UT hours of upward crossings of -0.5667 deg)
  const  ra dec abbr                     (J2000 position)
  zone   unix_time y m d h mi s name     (local wall time from Python's zoneinfo, around each
                                          change of a zone's offset 2015-2026)
  events body y m d lat lon offset kind jd ...  (kind 0 rise, 1 set: the UT Julian days of the
                                          body's crossings within the local day and an hour
                                          either side; the Sun's upper limb at -0.8333 deg, the
                                          Moon's topocentric upper limb at -0.5667 deg - radius;
                                          kind 2: its upper transits in the 1.2 days from the
                                          local midnight)
  sunalt jd lat lon alt                  (geometric altitude of the Sun's centre)
"""
import datetime
import warnings
from zoneinfo import ZoneInfo

import numpy as np
from astropy.utils import iers

iers.conf.auto_download = False
iers.conf.auto_max_age = None
iers.conf.iers_degraded_accuracy = "ignore"
from astropy.utils import data as astropy_data  # noqa: E402

astropy_data.conf.allow_internet = False
warnings.simplefilter("ignore")

import astropy.units as u  # noqa: E402
from astropy.coordinates import (FK5, AltAz, EarthLocation, SkyCoord,  # noqa: E402
                                 get_body, get_constellation)
from astropy.time import Time  # noqa: E402

DATES = ["1987-04-10 19:21:00", "1999-12-31 23:59:59", "2000-01-01 12:00:00", "2012-06-21 03:15:00",
         "2024-03-20 03:06:00", "2026-12-21 18:00:00", "2035-08-02 10:30:00"]
PLACES = [(51.4769, -0.0005), (-33.8688, 151.2093), (19.8207, -155.468), (69.6492, 18.9553)]
STARS = [(279.234735, 38.783689), (101.287155, -16.716116), (88.792939, 7.407064), (213.915300, 19.182410)]


def out(*fields):
    print(" ".join(repr(float(f)) if not isinstance(f, str) else f for f in fields))


ZONES = ["Europe/Dublin", "Africa/Casablanca", "Australia/Lord_Howe", "Antarctica/Troll", "Europe/London",
         "America/New_York", "Australia/Sydney", "Pacific/Chatham"]

# Site-days for the rise and set of the Sun and the Moon: local date, latitude, longitude and
# the zone offset (hours) that puts the local midnight on UT.
EVENT_DATES = ["1995-02-03", "2003-05-17", "2011-08-29", "2017-11-11", "2024-03-20", "2026-06-21",
               "2026-12-21", "2033-09-09", "2038-07-04"]
EVENT_SITES = [(0.0, 36.8, 3), (-33.8688, 151.2093, 10), (51.4769, -0.0005, 0), (-45.0, -70.0, -4),
               (65.0, -18.0, 0), (-65.0, 140.0, 9)]

# Sites and days where the Sun skims the horizon for a long time: the slew warning's edge.
SUN_EDGE = [("2026-06-21", 51.4769, -0.0005), ("2026-05-20", 69.6492, 18.9553), ("2026-08-22", 78.2232, 15.6267),
            ("2026-12-21", -33.8688, 151.2093)]


def zone_records():
    start = datetime.datetime(2015, 1, 1, tzinfo=datetime.timezone.utc)
    end = datetime.datetime(2027, 1, 1, tzinfo=datetime.timezone.utc)
    step = datetime.timedelta(hours=6)
    for name in ZONES:
        zone = ZoneInfo(name)

        def offset(t):
            return t.astimezone(zone).utcoffset()

        t = start
        while t < end:
            nxt = t + step
            if offset(t) != offset(nxt):
                low, high = int(t.timestamp()), int(nxt.timestamp())
                while high - low > 1:  # the first second of the new offset
                    mid = (low + high) // 2
                    if offset(datetime.datetime.fromtimestamp(mid, datetime.timezone.utc)) == offset(t):
                        low = mid
                    else:
                        high = mid
                for instant in (high - 1800, high - 1, high, high + 1800):
                    w = datetime.datetime.fromtimestamp(instant, datetime.timezone.utc).astimezone(zone)
                    print("zone", instant, w.year, w.month, w.day, w.hour, w.minute, w.second, name)
            t = nxt


def heights_above_rising(body, coords, times, site, lat):
    """Altitude above the body's rising altitude and hour angle (degrees) at one site, for the
    body's geocentric positions at an array of times (the transformation to AltAz adds the
    parallax)."""
    aa = coords.transform_to(AltAz(obstime=times, location=site, pressure=0 * u.hPa))
    alt, az, phi = aa.alt.rad, aa.az.rad, np.radians(lat)
    hour_angle = np.degrees(np.arctan2(-np.sin(az) * np.cos(alt),
                                       np.sin(alt) * np.cos(phi) - np.cos(alt) * np.cos(az) * np.sin(phi)))
    if body == "sun":
        return np.degrees(alt) + 0.8333, hour_angle
    return np.degrees(alt) + 0.5667 + np.degrees(np.arcsin(1737.4 / coords.distance.to(u.km).value)), hour_angle


def upward_roots(values, grid, step):
    """(index, offset) of each sign change of the samples, by a cubic through the four
    samples around it: well within a second on these grids."""
    found = []
    for i in range(1, grid.size - 2):
        if (values[i] < 0) == (values[i + 1] < 0):
            continue
        x = grid[i - 1:i + 3] - grid[i]
        roots = np.roots(np.polyfit(x, values[i - 1:i + 3], 3))
        roots = [r.real for r in roots if abs(r.imag) < 1e-12 and -1e-9 <= r.real <= step + 1e-9]
        found.append((i, roots[0] if roots else step * (-values[i]) / (values[i + 1] - values[i])))
    return found


def event_records():
    # A twenty-minute UT grid from 12 h before to 36 h after 0 h UT of each date covers the
    # local day of every site and the transit after its midnight.
    step = 1.0 / 72
    grid = np.arange(-36, 109) * step
    for body in ("sun", "moon"):
        for day in EVENT_DATES:
            jd0 = Time(day + " 00:00:00", scale="utc").jd
            times = Time(jd0 + grid, format="jd", scale="utc")
            coords = get_body(body, times)
            for lat, lon, zone in EVENT_SITES:
                site = EarthLocation(lat=lat * u.deg, lon=lon * u.deg, height=0 * u.m)
                h, hour_angle = heights_above_rising(body, coords, times, site, lat)
                start = jd0 - zone / 24.0
                fields = []
                for i, offset in upward_roots(h, grid, step):
                    jd = jd0 + grid[i] + offset
                    if start - 1 / 24.0 <= jd <= start + 1 + 1 / 24.0:
                        fields += [0 if h[i] < 0 else 1, jd]
                for i, offset in upward_roots(hour_angle, grid, step):
                    jd = jd0 + grid[i] + offset
                    if hour_angle[i] < 0 and abs(hour_angle[i]) < 90 and start <= jd <= start + 1.2:
                        fields += [2, jd]  # the upper transit
                y, m, d = day.split("-")
                out("events", body, int(y), int(m), int(d), lat, lon, zone, *fields)


def sun_edge_records():
    for day, lat, lon in SUN_EDGE:
        t = Time(day + " 00:00:00", scale="utc") + np.arange(0, 24 * 20) * 3 * u.min
        site = EarthLocation(lat=lat * u.deg, lon=lon * u.deg, height=0 * u.m)
        alt = get_body("sun", t, location=site).transform_to(AltAz(obstime=t, location=site, pressure=0 * u.hPa)).alt.deg
        for jd, a in zip(t.jd, alt):
            if -2.0 < a < 0.3:
                out("sunalt", jd, lat, lon, a)


def main():
    zone_records()
    event_records()
    sun_edge_records()
    times = Time(DATES, scale="utc")
    for t in times:
        jd = t.jd
        out("gmst", jd, t.sidereal_time("mean", "greenwich").hour)
        sun = get_body("sun", t)
        out("sun", jd, sun.ra.deg, sun.dec.deg)
        moon = get_body("moon", t)
        out("moon", jd, moon.ra.deg, moon.dec.deg)
        for ra, dec in STARS:
            star = SkyCoord(ra * u.deg, dec * u.deg, frame=FK5(equinox="J2000"))
            now = star.transform_to(FK5(equinox=t))
            out("prec", jd, ra, dec, now.ra.deg, now.dec.deg)
            for lat, lon in PLACES:
                site = EarthLocation(lat=lat * u.deg, lon=lon * u.deg, height=0 * u.m)
                aa = star.transform_to(AltAz(obstime=t, location=site, pressure=0 * u.hPa))
                out("altaz", jd, lat, lon, now.ra.deg, now.dec.deg, aa.az.deg, aa.alt.deg)

    # Rising: the upward crossings of the standard altitude during the UT day, found on a
    # one-minute grid and refined by linear interpolation.
    minutes = np.arange(0, 24 * 60 + 1) / 60.0
    for day in ["2003-05-17", "2026-12-21"]:
        grid = Time(day + " 00:00:00", scale="utc") + minutes * u.hour
        for ra, dec in STARS[:3]:
            star = SkyCoord(ra * u.deg, dec * u.deg, frame=FK5(equinox="J2000"))
            of_date = star.transform_to(FK5(equinox=grid[720]))
            for lat, lon in PLACES[:3]:
                site = EarthLocation(lat=lat * u.deg, lon=lon * u.deg, height=0 * u.m)
                alt = star.transform_to(AltAz(obstime=grid, location=site, pressure=0 * u.hPa)).alt.deg + 0.5667
                up = np.where((alt[:-1] < 0) & (alt[1:] >= 0))[0]
                crossings = [minutes[i] + (minutes[i + 1] - minutes[i]) * (-alt[i]) / (alt[i + 1] - alt[i]) for i in up]
                if not crossings:
                    continue
                y, m, d = day.split("-")
                out("rise", int(y), int(m), int(d), lat, lon, of_date.ra.deg, of_date.dec.deg, *crossings)

    rng = np.random.default_rng(20261221)
    ras = rng.uniform(0, 360, 300)
    decs = np.degrees(np.arcsin(rng.uniform(-1, 1, 300)))
    names = get_constellation(SkyCoord(ras * u.deg, decs * u.deg, frame="icrs"), short_name=True)
    for ra, dec, name in zip(ras, decs, names):
        out("const", ra, dec, name)


if __name__ == "__main__":
    main()
