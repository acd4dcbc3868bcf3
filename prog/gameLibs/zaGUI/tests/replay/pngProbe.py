#!/usr/bin/env python3
"""Checks pixels of an unfiltered 8-bit RGBA PNG (zagui_replay's --shot).

  pngProbe.py PICTURE X,Y,RRGGBB,WHAT ...

Prints every pixel that differs and exits 1 if any did."""
import struct
import sys
import zlib


def read(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    pos, idat, w, h = 8, b'', 0, 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h = struct.unpack('>II', body[:8])
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    return w, h, zlib.decompress(idat)


def main():
    w, h, raw = read(sys.argv[1])

    def rgb(x, y):
        o = y * (w * 4 + 1) + 1 + x * 4
        return raw[o] << 16 | raw[o + 1] << 8 | raw[o + 2]

    bad = []
    for probe in sys.argv[2:]:
        x, y, want, what = probe.split(',', 3)
        x, y, want = int(x), int(y), int(want, 16)
        if rgb(x, y) != want:
            bad.append(f'{what} at ({x}, {y}): {rgb(x, y):06x}, not {want:06x}')
    print('\n'.join(bad) if bad else f'{len(sys.argv) - 2} pixels as drawn in a {w} x {h} picture')
    sys.exit(1 if bad else 0)


main()
