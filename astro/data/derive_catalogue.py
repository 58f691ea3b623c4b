#!/usr/bin/python3
"""Derives the object catalogue tables of this folder from Debian's kstars-data package.

Run once by hand (the build reads only the CSV files it writes):
    apt-get install kstars-data
    /usr/bin/python3 astro/data/derive_catalogue.py /usr/share/kstars astro/data

Sources (licences in CATALOGUE-LICENCE.txt beside this script):
  OpenNGC.kscat   the NGC and IC objects with their Messier numbers and common names
  stars.dat       the bright stars; only the rows that carry a proper name are taken
  cnames.dat      not used: the 88 constellation names come from the IAU list below
"""
import csv
import re
import sqlite3
import sys

TYPES = {
    0: "Star", 1: "Star", 3: "Open Cluster", 4: "Globular Cluster", 5: "Nebula",
    6: "Planetary Nebula", 7: "Supernova Remnant", 8: "Galaxy", 13: "Asterism",
    14: "Galaxy Cluster", 15: "Dark Nebula", 17: "Multiple Star", 255: "Other",
}

CONSTELLATIONS = """And Andromeda;Ant Antlia;Aps Apus;Aqr Aquarius;Aql Aquila;Ara Ara;Ari Aries;
Aur Auriga;Boo Bootes;Cae Caelum;Cam Camelopardalis;Cnc Cancer;CVn Canes Venatici;CMa Canis Major;
CMi Canis Minor;Cap Capricornus;Car Carina;Cas Cassiopeia;Cen Centaurus;Cep Cepheus;Cet Cetus;
Cha Chamaeleon;Cir Circinus;Col Columba;Com Coma Berenices;CrA Corona Australis;CrB Corona Borealis;
Crv Corvus;Crt Crater;Cru Crux;Cyg Cygnus;Del Delphinus;Dor Dorado;Dra Draco;Equ Equuleus;
Eri Eridanus;For Fornax;Gem Gemini;Gru Grus;Her Hercules;Hor Horologium;Hya Hydra;Hyi Hydrus;
Ind Indus;Lac Lacerta;Leo Leo;LMi Leo Minor;Lep Lepus;Lib Libra;Lup Lupus;Lyn Lynx;Lyr Lyra;
Men Mensa;Mic Microscopium;Mon Monoceros;Mus Musca;Nor Norma;Oct Octans;Oph Ophiuchus;Ori Orion;
Pav Pavo;Peg Pegasus;Per Perseus;Phe Phoenix;Pic Pictor;Psc Pisces;PsA Piscis Austrinus;
Pup Puppis;Pyx Pyxis;Ret Reticulum;Sge Sagitta;Sgr Sagittarius;Sco Scorpius;Scl Sculptor;
Sct Scutum;Ser Serpens;Sex Sextans;Tau Taurus;Tel Telescopium;Tri Triangulum;TrA Triangulum Australe;
Tuc Tucana;UMa Ursa Major;UMi Ursa Minor;Vel Vela;Vir Virgo;Vol Volans;Vul Vulpecula"""

# A cross-identifier from another catalogue ("PGC 2557", "UGC 454", "NGC 224", "M 31").
CROSS_ID = re.compile(r"^[A-Za-z]+ ?\d")
FIELDS = ["cat", "id", "desc", "ra", "dec", "V", "n1", "n2", "n3", "n4", "n5", "n6", "search_data"]


def split_identifier(ident):
    """'NGC0224' -> ('NGC', 'NGC224'); 'IC4715' -> ('IC', 'IC4715'); 'M 45' -> ('Messier', 'M45')."""
    m = re.match(r"^([A-Za-z]+)\s*0*(\d.*)$", ident)
    if not m:
        return None, ident
    prefix, number = m.group(1), m.group(2)
    cat = {"M": "Messier"}.get(prefix, prefix)
    return cat, prefix + number


def number_text(value):
    return "" if value is None else repr(round(float(value), 6))


def row(cat, ident, desc, ra, dec, mag, names, search_words):
    names = (names + [""] * 6)[:6]
    search = " ".join(dict.fromkeys(w for w in search_words if w))
    return [cat, ident, desc, number_text(ra), number_text(dec), number_text(mag)] + names + [search]


def deep_sky_rows(kstars):
    db = sqlite3.connect("file:" + kstars + "/OpenNGC.kscat?mode=ro", uri=True)
    rows = []
    query = "SELECT type, ra, dec, magnitude, name, long_name, catalog_identifier FROM cat"
    for kind, ra, dec, mag, name, long_name, ident in db.execute(query):
        parts = [p.strip() for p in (long_name or "").split(",") if p.strip()]
        common = [p for p in parts if not CROSS_ID.match(p)]
        cross = [p for p in parts if CROSS_ID.match(p)]
        desc = TYPES.get(kind, "Other")
        cat, own_id = split_identifier(ident)
        spaced = re.sub(r"^([A-Za-z]+)\s*0*", r"\1 ", ident)  # "NGC0224" -> "NGC 224"
        words = [own_id, spaced, name, name.replace(" ", "")] + cross + common
        if cat in ("NGC", "IC"):
            rows.append(row(cat, own_id, desc, ra, dec, mag, common, words))
        if name.startswith("M "):
            m_id = name.replace(" ", "")
            rows.append(row("Messier", m_id, desc, ra, dec, mag, common,
                            [m_id, name, own_id, spaced] + cross + common))
    return rows


def sexagesimal(text, hours):
    sign = -1.0 if text.strip().startswith("-") else 1.0
    digits = text.strip().lstrip("+-")
    value = int(digits[0:2]) + int(digits[2:4]) / 60.0 + float(digits[4:]) / 3600.0
    return sign * value * (15.0 if hours else 1.0)


def star_rows(kstars):
    rows = []
    with open(kstars + "/stars.dat", encoding="latin-1") as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split(",")
            if len(fields) < 3 or not fields[2].strip():
                continue
            proper = fields[2].strip()
            bayer = fields[1].strip()
            ra = sexagesimal(line[0:9], True)
            dec = sexagesimal(line[10:19], False)
            mag = float(line[46:51])
            ident = proper.replace(" ", "")
            names = [proper] + ([bayer] if bayer else [])
            rows.append(row("Star", ident, "Star", ra, dec, mag, names, [proper, bayer, ident]))
    return rows


def main():
    kstars, out = sys.argv[1], sys.argv[2]
    rows = deep_sky_rows(kstars) + star_rows(kstars)
    rows.sort(key=lambda r: (r[0], r[1]))
    seen = set()
    with open(out + "/orv_objects.csv", "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(FIELDS)
        for r in rows:
            key = (r[0], r[1].upper())
            if key in seen:
                continue
            seen.add(key)
            w.writerow(r)
    with open(out + "/orv_constellations.csv", "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["abbr", "constellation"])
        for entry in CONSTELLATIONS.replace("\n", "").split(";"):
            abbr, name = entry.strip().split(" ", 1)
            w.writerow([abbr, name])
    print(f"{len(seen)} objects written")


if __name__ == "__main__":
    main()
