"""Checks the files of a capture run against the FITS frames the simulated camera served.

Every saved frame must equal one source frame, consecutive saved frames must be
consecutive sources (the camera serves its folder in a loop, and the run may start at any
file), and the number of frames must be the number asked for. The files are read by
programs other than ours: ffprobe/ffmpeg for SER and TIFF, astropy and fitsverify for FITS.

usage: capture_check.py KIND CAPTURE_FOLDER SOURCE_FOLDER FRAMES
KIND is ser, fits or tiff. Exit code 0 when everything matches; the reason otherwise.
"""
import glob
import os
import subprocess
import sys

import numpy as np
from astropy.io import fits


def fail(text):
    print("capture check failed: " + text)
    sys.exit(1)


def sources(folder):
    names = sorted(n for n in os.listdir(folder) if os.path.splitext(n)[1] in (".fit", ".fits"))
    frames = []
    for name in names:
        with fits.open(os.path.join(folder, name)) as hdul:
            frames.append(np.asarray(hdul[0].data, dtype=np.uint16))
    if not frames:
        fail("no source frames in " + folder)
    return frames


def decode(path, width, height, pix_fmt):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"],
                         check=True, capture_output=True).stdout
    planes = 3 if pix_fmt.startswith("rgb") else 1
    per_frame = width * height * planes
    data = np.frombuffer(raw, dtype="<u2")
    if data.size % per_frame:
        fail("%s decodes to %d samples, not whole frames of %d" % (path, data.size, per_frame))
    return [f.reshape(height, width) if planes == 1 else f.reshape(height, width, 3)
            for f in data.reshape(-1, per_frame)]


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=width,height,nb_read_frames", "-of", "default=nw=1", path],
                         check=True, capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["width"]), int(values["height"]), int(values["nb_read_frames"])


def check_sequence(saved, source, frames):
    if len(saved) != frames:
        fail("%d frames saved, %d asked for" % (len(saved), frames))
    start = None
    for i, frame in enumerate(saved):
        matches = [k for k, s in enumerate(source) if s.shape == frame.shape and np.array_equal(s, frame)]
        if not matches:
            fail("saved frame %d equals no source frame" % i)
        if start is None:
            start = matches[0]
        expected = (start + i) % len(source)
        if expected not in matches:
            fail("saved frame %d is source %s, expected source %d" % (i, matches, expected))


def main():
    kind, folder, source_folder, frames = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    source = sources(source_folder)
    height, width = source[0].shape[:2]
    pix_fmt = "rgb48le" if source[0].ndim == 3 else "gray16le"

    if kind == "ser":
        files = glob.glob(os.path.join(folder, "**", "*.ser"), recursive=True)
        if len(files) != 1:
            fail("expected one SER file, found %s" % files)
        w, h, n = probe(files[0])
        if (w, h, n) != (width, height, frames):
            fail("ffprobe reads %dx%d with %d frames" % (w, h, n))
        saved = decode(files[0], width, height, pix_fmt)
        # Writers disagree on what the header's LittleEndian flag means, and ffmpeg follows
        # the flag: accept the other byte order, but for the whole file only.
        if saved and not any(np.array_equal(saved[0], s) for s in source):
            saved = [f.byteswap() for f in saved]
    elif kind == "fits":
        files = sorted(glob.glob(os.path.join(folder, "**", "*.fit*"), recursive=True))
        saved = []
        for path in files:
            report = subprocess.run(["fitsverify", "-q", "-e", path], capture_output=True, text=True)
            if report.returncode != 0:
                fail("fitsverify: " + report.stdout + report.stderr)
            with fits.open(path) as hdul:
                saved.append(np.asarray(hdul[0].data, dtype=np.uint16))
    elif kind == "tiff":
        files = sorted(glob.glob(os.path.join(folder, "**", "*.tif*"), recursive=True))
        saved = []
        for path in files:
            info = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
            if info.returncode != 0 or "Bits/Sample: 16" not in info.stdout:
                fail("tiffinfo: " + info.stdout + info.stderr)
            saved.extend(decode(path, width, height, pix_fmt))
    else:
        fail("unknown kind " + kind)

    check_sequence(saved, source, frames)
    logs = glob.glob(os.path.join(folder, "**", "*__log.txt"), recursive=True)
    if not logs:
        fail("no capture log beside the files")
    for log in logs:
        if os.path.dirname(log) not in {os.path.dirname(f) for f in files}:
            fail("capture log %s is not beside the capture files" % log)
    print("capture check passed: %d %s frames" % (len(saved), kind))


if __name__ == "__main__":
    main()
