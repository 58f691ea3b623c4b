#!/usr/bin/python3
"""Derives the object catalogue tables of this folder from Debian's kstars-data and
stellarium-data packages.

Run once by hand (the build reads only the CSV files it writes):
    apt-get install --no-install-recommends kstars-data stellarium-data
    /usr/bin/python3 astro/data/derive_catalogue.py /usr/share/kstars /usr/share/stellarium astro/data

Sources (licences in CATALOGUE-LICENCE.txt beside this script):
  kstars OpenNGC.kscat            the NGC and IC objects, their Messier numbers and common names
  kstars namedstars.dat,          Hipparcos/Tycho positions and V magnitudes of the stars, keyed
         unnamedstars.dat         by HD number; stars.dat for the few whose HD number is missing
  stellarium nebulae/default/     the DSO catalogue: V (and B) magnitudes, the Caldwell numbers;
         catalog.dat, names.dat   and the objects' well-known names
  stellarium skycultures/western/ the star names; the ones the IAU has approved (the lines that
         star_names.fab           cite its Catalog of Star Names or its naming campaigns)
  stellarium stars/default/       HIP to HD numbers (cross-id.dat) and Bayer and Flamsteed
         cross-id.dat, name.fab   designations (name.fab)
Prints what it used for the magnitudes, for the notes in CATALOGUE-LICENCE.txt.
"""
import csv
import gzip
import unicodedata
import math
import re
import sqlite3
import struct
import sys

TYPES = {
    0: "Star", 1: "Star", 3: "Open Cluster", 4: "Globular Cluster", 5: "Nebula",
    6: "Planetary Nebula", 7: "Supernova Remnant", 8: "Galaxy", 13: "Asterism",
    14: "Galaxy Cluster", 15: "Dark Nebula", 17: "Multiple Star", 255: "Other",
}

# The DSO catalogue's object types, for the Caldwell objects outside NGC and IC.
STELLARIUM_TYPES = {
    0: "Galaxy", 1: "Galaxy", 2: "Galaxy", 3: "Galaxy", 5: "Open Cluster", 6: "Open Cluster",
    7: "Globular Cluster", 8: "Open Cluster", 9: "Other", 10: "Nebula", 11: "Planetary Nebula",
    12: "Dark Nebula", 13: "Nebula", 14: "Nebula", 15: "Nebula", 16: "Open Cluster", 17: "Nebula",
    18: "Supernova Remnant", 28: "Star",
}

# Published integrated V magnitudes where the sources above have none or a wrong one, with
# where each comes from.
V_CORRECTIONS = {
    ("NGC", 5139): (3.68, "Harris (1996, 2010 edition), catalogue of Milky Way globular clusters"),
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

# A cross-identifier from another catalogue ("PGC 2557", "UGC 454", "UGC A 86", "ESO 350-40",
# "NGC 224", "M 31"), as against a common name ("Andromeda Galaxy").
CROSS_ID = re.compile(r"^[A-Za-z][A-Za-z0-9+-]*( [A-Z])? ?[-+]?\d")
FIELDS = ["cat", "id", "desc", "ra", "dec", "V", "n1", "n2", "n3", "n4", "n5", "n6", "search_data"]

# The references of the western sky culture's star names that are the IAU's: its Catalog of
# Star Names, its naming page and the two NameExoWorlds campaigns.
IAU_REFERENCES = {"4", "6", "12", "36"}
GREEK = {"α": "alp", "β": "bet", "γ": "gam", "δ": "del", "ε": "eps", "ζ": "zet", "η": "eta",
         "θ": "tet", "ι": "iot", "κ": "kap", "λ": "lam", "μ": "mu", "ν": "nu", "ξ": "xi",
         "ο": "omi", "π": "pi", "ρ": "rho", "σ": "sig", "τ": "tau", "υ": "ups", "φ": "phi",
         "χ": "chi", "ψ": "psi", "ω": "ome"}

used = {"V": 0, "B": 0, "OpenNGC": 0, "corrected": 0, "none": 0}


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


def ascii_text(text):
    """The catalogue keeps to ASCII, as it is typed and as the 8-bit texts show it: Greek
    letters as the usual three-letter forms ("alp Gru"), accents dropped ("Lusitania")."""
    for letter, name in GREEK.items():
        text = text.replace(letter, name)
    text = unicodedata.normalize("NFKD", text)
    return "".join(c for c in text if ord(c) < 128)


def row(cat, ident, desc, ra, dec, mag, names, search_words):
    ident = ascii_text(ident)
    names = [ascii_text(n) for n in names]
    search_words = [ascii_text(w) for w in search_words]
    names = list(dict.fromkeys(n for n in names if n))
    names = (names + [""] * 6)[:6]
    search = " ".join(dict.fromkeys(w for w in search_words if w))
    return [cat, ident, desc, number_text(ra), number_text(dec), number_text(mag)] + names + [search]


# --- Stellarium's DSO catalogue -------------------------------------------------------------

def read_dso_catalogue(stellarium):
    """Records of nebulae/default/catalog.dat: a gzip of big-endian Qt data-stream values."""
    data = gzip.open(stellarium + "/nebulae/default/catalog.dat").read()
    at = 0

    def take(fmt):
        nonlocal at
        value = struct.unpack_from(fmt, data, at)[0]
        at += struct.calcsize(fmt)
        return value

    def text():
        nonlocal at
        n = take(">I")
        if n == 0xFFFFFFFF:
            return ""
        value = data[at:at + n].decode("utf-16-be")
        at += n
        return value

    text(), text()  # version and edition
    records = []
    while at < len(data):
        r = {"id": take(">i"), "ra": math.degrees(take(">d")), "dec": math.degrees(take(">d")),
             "B": take(">d"), "V": take(">d"), "type": take(">i"), "morph": text()}
        take(">d"), take(">d"), take(">i")  # axes and orientation
        for _ in range(6):
            take(">d")  # redshift, parallax, distance and their errors
        for key in ["NGC", "IC", "M", "C", "B_", "Sh2", "VdB", "RCW", "LDN", "LBN", "Cr", "Mel", "PGC", "UGC"]:
            r[key] = take(">i")
        r["Ced"] = text()
        r["Arp"], r["VV"] = take(">i"), take(">i")
        for key in ["PK", "PNG", "SNRG", "ACO", "HCG", "ESO", "VdBH"]:
            r[key] = text()
        for key in ["DWB", "Tr", "St", "Ru", "VdBHa"]:
            r[key] = take(">i")
        records.append(r)
    return records


def read_dso_names(stellarium):
    """('NGC', '1952') -> ['Crab Nebula', 'Taurus A'] from nebulae/default/names.dat."""
    names = {}
    with open(stellarium + "/nebulae/default/names.dat", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or len(line) < 21:
                continue
            m = re.search(r'_\("(.*?)"\)', line[20:])
            if m:
                names.setdefault((line[0:5].strip().upper(), line[5:20].strip()), []).append(m.group(1))
    return names


def magnitude(record, fallback, key):
    if key in V_CORRECTIONS:
        used["corrected"] += 1
        return V_CORRECTIONS[key][0]
    if record and record["V"] < 99:
        used["V"] += 1
        return record["V"]
    if record and record["B"] < 99:
        used["B"] += 1
        return record["B"]
    if fallback is not None:
        used["OpenNGC"] += 1
        return fallback
    used["none"] += 1
    return None


def dso_rows(kstars, stellarium):
    records = read_dso_catalogue(stellarium)
    names = read_dso_names(stellarium)
    by_number, by_messier = {}, {}
    for r in records:
        if r["M"]:
            by_messier.setdefault(r["M"], r)
        for cat in ("NGC", "IC"):
            if r[cat]:
                old = by_number.get((cat, r[cat]))
                # The entry with a V magnitude wins where a number appears twice.
                if old is None or (old["V"] >= 99 and r["V"] < 99):
                    by_number[(cat, r[cat])] = r

    db = sqlite3.connect("file:" + kstars + "/OpenNGC.kscat?mode=ro", uri=True)
    rows = []
    seen_messier = set()
    placed = {}  # ('NGC', 224) -> (desc, ra, dec, mag, common names, cross-ids)
    query = "SELECT type, ra, dec, magnitude, name, long_name, catalog_identifier FROM cat"
    for kind, ra, dec, mag, name, long_name, ident in db.execute(query):
        parts = [p.strip() for p in (long_name or "").split(",") if p.strip()]
        cross = [p for p in parts if CROSS_ID.match(p)]
        desc = TYPES.get(kind, "Other")
        cat, own_id = split_identifier(ident)
        number = int(re.sub(r"\D.*$", "", own_id[len(cat):]) or 0) if cat in ("NGC", "IC") else 0
        key = (cat, number)
        common = [p for p in parts if not CROSS_ID.match(p)] + names.get((cat, str(number)), [])
        messier = name if name.startswith("M ") else next((c for c in cross if re.match(r"^M \d+$", c)), None)
        if messier:
            common += names.get(("M", messier[2:]), [])
        if cat in ("NGC", "IC"):
            candidates = [by_number.get(key), by_messier.get(int(messier[2:])) if messier else None]
            candidates = [c for c in candidates if c]
            best = next((c for c in candidates if c["V"] < 99), candidates[0] if candidates else None)
            v = magnitude(best, mag, key)
        elif messier:
            v = magnitude(by_messier.get(int(messier[2:])), mag, ("M", int(messier[2:])))
        else:
            v = mag
        spaced = re.sub(r"^([A-Za-z]+)\s*0*", r"\1 ", ident)  # "NGC0224" -> "NGC 224"
        words = [own_id, spaced, name, name.replace(" ", "")] + cross + common
        if cat in ("NGC", "IC"):
            rows.append(row(cat, own_id, desc, ra, dec, v, common, words))
            placed[key] = (desc, ra, dec, v, common, [own_id, spaced] + cross)
        # M102 stands only as a cross-identifier of NGC 5866 (the Spindle Galaxy), the
        # identification taken here.
        if messier and messier not in seen_messier:
            seen_messier.add(messier)
            m_id = messier.replace(" ", "")
            rows.append(row("Messier", m_id, desc, ra, dec, v, common,
                            [m_id, messier, own_id, spaced] + cross + common))
    return rows, records, names, placed


def caldwell_rows(records, names, placed):
    rows = []
    done = set()
    for r in sorted((r for r in records if r["C"]), key=lambda r: (r["C"], r["V"] >= 99)):
        if r["C"] in done:
            continue
        done.add(r["C"])
        c_id = "C" + str(r["C"])
        key = ("NGC", r["NGC"]) if r["NGC"] else (("IC", r["IC"]) if r["IC"] else None)
        common = names.get(("C", str(r["C"])), [])
        words = [c_id, "C " + str(r["C"]), "Caldwell " + str(r["C"])]
        if key and key in placed:
            desc, ra, dec, v, more, ids = placed[key]
            common = common + more
            words += ids
        else:
            desc = STELLARIUM_TYPES.get(r["type"], "Other")
            ra, dec = r["ra"], r["dec"]
            v = magnitude(r, None, ("C", r["C"]))
            for prefix, field in (("Mel", "Mel"), ("Cr", "Cr"), ("Sh2-", "Sh2"), ("B", "B_"), ("LDN", "LDN")):
                if r[field]:
                    words += [prefix + str(r[field]), prefix.rstrip("-") + " " + str(r[field])]
                    common += names.get((prefix.rstrip("-").upper(), str(r[field])), [])
        rows.append(row("Caldwell", c_id, desc, ra, dec, v, common, words + common))
    return rows


# --- Stars ----------------------------------------------------------------------------------

def read_kstars_stars(path):
    """HD number -> (RA degrees, Dec degrees, V) from a KStars binary star file."""
    data = open(path, "rb").read()
    if data[124:126] != b"SK":
        raise SystemExit(path + ": not a KStars star file")
    fields = struct.unpack_from("<H", data, 127)[0]
    at = 129 + 16 * fields
    trixels = struct.unpack_from("<I", data, at)[0]
    at += 4
    stars = {}
    for i in range(trixels):
        _, offset, count = struct.unpack_from("<III", data, at + 12 * i)
        for k in range(count):
            ra, dec, _, _, _, hd, mag = struct.unpack_from("<iiiiiih", data, offset + 32 * k)
            if hd:
                stars[hd] = (ra / 1e6 * 15.0, dec / 1e5, mag / 100.0)
    return stars


def sexagesimal(text, hours):
    sign = -1.0 if text.strip().startswith("-") else 1.0
    digits = text.strip().lstrip("+-")
    value = int(digits[0:2]) + int(digits[2:4]) / 60.0 + float(digits[4:]) / 3600.0
    return sign * value * (15.0 if hours else 1.0)


def designation_key(text):
    """'alp1Cen', 'alp1 Cen' and 'α1_Cen' -> 'alp1cen'."""
    for letter, name in GREEK.items():
        text = text.replace(letter, name)
    return re.sub(r"[\s_]", "", text).lower()


def read_kstars_text_stars(kstars):
    """Bayer designation and proper name -> (RA, Dec, V) from stars.dat, for the stars
    without an HD match."""
    stars = {}
    with open(kstars + "/stars.dat", encoding="latin-1") as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split(",")
            if len(fields) < 2 or not fields[1].strip():
                continue
            place = (sexagesimal(line[0:9], True), sexagesimal(line[10:19], False), float(line[46:51]))
            stars.setdefault(designation_key(fields[1]), place)
            if len(fields) > 2 and fields[2].strip():
                stars.setdefault("name:" + fields[2].strip(), place)
    return stars


def star_rows(kstars, stellarium):
    names = {}
    with open(stellarium + "/skycultures/western/star_names.fab", encoding="utf-8") as f:
        for line in f:
            m = re.match(r'\s*(\d+)\|_\("(.*?)"\)\s*([\d,]*)', line)
            if m and set(m.group(3).split(",")) & IAU_REFERENCES:
                names.setdefault(int(m.group(1)), []).append(m.group(2))
    designations = {}
    with open(stellarium + "/stars/default/name.fab", encoding="utf-8") as f:
        for line in f:
            hip, _, text = line.strip().partition("|")
            if hip.strip().isdigit():
                designations.setdefault(int(hip), []).append(text)
    hd_of = {}
    with open(stellarium + "/stars/default/cross-id.dat", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 4 and fields[0].isdigit() and fields[3].strip().isdigit():
                hd_of.setdefault(int(fields[0]), int(fields[3]))  # the first component: A
    stars = read_kstars_stars(kstars + "/namedstars.dat")
    stars.update(read_kstars_stars(kstars + "/unnamedstars.dat"))
    by_designation = read_kstars_text_stars(kstars)
    rows, missing = [], []
    for hip, proper in sorted(names.items()):
        hd = hd_of.get(hip)
        place = stars.get(hd) if hd else None
        own = [d.replace("_", " ") for d in designations.get(hip, [])]
        if place is None:
            place = next((by_designation[designation_key(d)] for d in own if designation_key(d) in by_designation), None)
        if place is None:
            place = by_designation.get("name:" + proper[0])
        if place is None:
            missing.append((hip, proper[0]))
            continue
        ra, dec, v = place
        for name in proper:
            ident = name.replace(" ", "")
            words = [name, ident] + own + ["HIP " + str(hip), "HIP" + str(hip)]
            if hd:
                words += ["HD " + str(hd), "HD" + str(hd)]
            rows.append(row("Star", ident, "Star", ra, dec, v, [name] + own[:1], words))
    return rows, missing


def main():
    kstars, stellarium, out = sys.argv[1], sys.argv[2], sys.argv[3]
    deep, records, names, placed = dso_rows(kstars, stellarium)
    caldwell = caldwell_rows(records, names, placed)
    stars, missing = star_rows(kstars, stellarium)
    rows = deep + caldwell + stars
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
    print(f"{len(seen)} objects written: {len(caldwell)} Caldwell, {len(stars)} named stars")
    print("deep-sky magnitudes:", used)
    print("IAU names without a position:", missing)


if __name__ == "__main__":
    main()
