#!/usr/bin/env python3
"""Reads the first frame of a saved capture file with readers written apart from the program's
writers (astropy for FITS, tifffile for TIFF, ffmpeg for PNG, BMP and AVI, a SER reader of its
own), and gives it as red, green and blue whatever order the format keeps them in.

usage: colour_probe.py FILE RAW_OUT
Prints "planes P width W height H bits B" (P 3 for a colour frame, 1 for mono or a mosaic)
and writes the frame to RAW_OUT: rows top to bottom, the samples of a pixel interleaved (R, G,
B), little-endian, one byte a sample at 8 bits and two above. Other lines are comments.
"""
import json
import struct
import subprocess
import sys

import numpy


def read_fits(path):
    from astropy.io import fits
    with fits.open(path) as hdus:
        header = hdus[0].header
        data = hdus[0].data
        for key in ("COLORTYP", "BAYERPAT", "COLRCCD"):
            if key in header:
                print("# %s %s" % (key, header[key]))
        if data.ndim == 3:          # the colour cube: the red plane first
            data = numpy.moveaxis(data, 0, -1)
        return data


def read_tiff(path):
    import tifffile
    return tifffile.imread(path)


def read_ser(path):
    with open(path, "rb") as f:
        raw = f.read()
    _lu, colour, _le, width, height, depth, count = struct.unpack_from("<7i", raw, 14)
    print("# SER colour %d frames %d" % (colour, count))
    planes = 3 if colour in (100, 101) else 1
    kind = "<u2" if depth > 8 else "u1"
    samples = width * height * planes
    frame = numpy.frombuffer(raw, dtype=kind, count=samples, offset=178)
    frame = frame.reshape((height, width, planes) if planes == 3 else (height, width))
    if colour == 101:
        frame = frame[:, :, ::-1]
    return frame


def read_with_ffmpeg(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height,pix_fmt", "-of", "json", path],
                           check=True, capture_output=True, text=True)
    stream = json.loads(probe.stdout)["streams"][0]
    width, height, source = stream["width"], stream["height"], stream["pix_fmt"]
    print("# ffmpeg pix_fmt %s" % source)
    grey = source.startswith("gray") or source in ("pal8", "monob", "monow")
    wide = "48" in source or "64" in source or "16" in source
    target = ("gray16le" if wide else "gray") if grey else ("rgb48le" if wide else "rgb24")
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", target, "-"], check=True, capture_output=True).stdout
    frame = numpy.frombuffer(out, dtype="<u2" if wide else "u1")
    return frame.reshape((height, width) if grey else (height, width, 3))


def main(path, raw_out):
    lower = path.lower()
    if lower.endswith((".fits", ".fit", ".fts")):
        data = read_fits(path)
    elif lower.endswith((".tif", ".tiff")):
        data = read_tiff(path)
    elif lower.endswith(".ser"):
        data = read_ser(path)
    else:
        data = read_with_ffmpeg(path)
    planes = 3 if data.ndim == 3 else 1
    bits = 8 if data.dtype.itemsize == 1 else 16
    kind = "u1" if bits == 8 else "<u2"
    numpy.ascontiguousarray(data.astype(kind)).tofile(raw_out)
    print("planes %d width %d height %d bits %d" % (planes, data.shape[1], data.shape[0], bits))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
