#!/bin/sh
# Draws the two-window sample with the real driver and the hand cursor over
# a button: the cursor's 6 x 6 picture lies with its hot spot (2, 2) at the
# pointer (20, 12), the button shows around it.
set -e
"$1" "$2/windows.blk" --script "$2/cursorScript.txt" --shot cursorShot.png > cursorShot.out
grep -qx "  cursor hand" cursorShot.out || { echo "the hand cursor was not chosen:" >&2; cat cursorShot.out >&2; exit 1; }
python3 "$2/pngProbe.py" cursorShot.png "20,12,FF0000,cursor at the pointer" "18,10,FF0000,cursor's first pixel" \
  "23,15,FF0000,cursor's last pixel" "17,12,606060,left of the cursor" "20,9,606060,above it" \
  "24,12,606060,right of it" "20,16,606060,below it"
