#!/usr/bin/env python3
"""Prints the similarity transform that maps the current frame onto the reference frame, as
found by astroalign: "a b tx ty" with x' = a x - b y + tx, y' = b x + a y + ty.

usage: astroalign_transform.py reference.raw current.raw width height
(raw files: 16-bit unsigned samples, native byte order, row by row)
"""
import sys

import astroalign
import numpy as np


def main():
    reference_path, current_path, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    reference = np.fromfile(reference_path, dtype=np.uint16).reshape(height, width).astype(np.float64)
    current = np.fromfile(current_path, dtype=np.uint16).reshape(height, width).astype(np.float64)
    transform, _ = astroalign.find_transform(current, reference)
    m = transform.params
    print(f"{m[0, 0]:.9f} {m[1, 0]:.9f} {m[0, 2]:.9f} {m[1, 2]:.9f}")


if __name__ == "__main__":
    main()
