#!/bin/sh
# Draws the drawing sample with the real driver (zagui_replay --shot) and
# checks the boxes it prints and pixels of the picture it writes: the
# panel's background and border, a texel of the tiled picture, a letter of
# the caption and the gap after it.
set -e
"$1" --shot replayShot.png "$2/renderTree.blk" "$2/renderScript.txt" > replayShot.out
grep -v '^  call ' "$2/renderExpected.txt" | diff -u - replayShot.out
python3 - replayShot.png <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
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
raw = zlib.decompress(idat)
def rgb(x, y):
    o = y * (w * 4 + 1) + 1 + x * 4
    return raw[o] << 16 | raw[o + 1] << 8 | raw[o + 2]
probes = [(150, 100, 0x304050, 'panel background'), (200, 60, 0xFFFFFF, 'border, a pixel outside'),
          (10, 8, 0xFF00FF, 'picture tile'), (73, 8, 0xFFFF00, 'first letter of the caption'),
          (76, 8, 0x304050, 'gap after it'), (300, 300, 0x000000, 'outside the panel')]
bad = [f'{what} at ({x}, {y}): {rgb(x, y):06x}, not {want:06x}' for x, y, want, what in probes if rgb(x, y) != want]
print('\n'.join(bad) if bad else f'{len(probes)} pixels as drawn in a {w} x {h} picture')
sys.exit(1 if bad else 0)
PY
