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
from astropy.coordinates import (FK5, AltAz, EarthLocation, SkyCoord,  # noqa: E402
                                 get_body, get_constellation)
from astropy.time import Time  # noqa: E402

DATES = ["1987-04-10 19:21:00", "1999-12-31 23:59:59", "2000-01-01 12:00:00", "2012-06-21 03:15:00",
         "2024-03-20 03:06:00", "2026-12-21 18:00:00", "2035-08-02 10:30:00"]
PLACES = [(51.4769, -0.0005), (-33.8688, 151.2093), (19.8207, -155.468), (69.6492, 18.9553)]
STARS = [(279.234735, 38.783689), (101.287155, -16.716116), (88.792939, 7.407064), (213.915300, 19.182410)]


def out(*fields):
    print(" ".join(repr(float(f)) if not isinstance(f, str) else f for f in fields))


def main():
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
