"""Prints a FITS file's primary header as astropy reads it and dumps its pixels.

Usage: fits_probe.py FILE RAW_OUT
Each header card becomes a line KEY<TAB>value<TAB>comment, and then a line
TYPE:KEY<TAB>type of the value<TAB>; the pixel array goes to RAW_OUT
as little-endian samples in file order (uint8 or uint16 after BZERO is applied).
"""
import sys

import numpy
from astropy.io import fits

with fits.open(sys.argv[1]) as hdus:
    header = hdus[0].header
    for card in header.cards:
        print("%s\t%s\t%s" % (card.keyword, card.value, card.comment))
    # The Python type astropy gives each value (str, int, float, bool), as lines of their own.
    for card in header.cards:
        print("TYPE:%s\t%s\t" % (card.keyword, type(card.value).__name__))
    data = hdus[0].data
    if data is not None:
        kind = "<u1" if data.dtype.itemsize == 1 else "<u2"
        numpy.ascontiguousarray(data.astype(kind)).tofile(sys.argv[2])
        print("DATA-SHAPE\t%s\t" % ",".join(str(n) for n in data.shape))
