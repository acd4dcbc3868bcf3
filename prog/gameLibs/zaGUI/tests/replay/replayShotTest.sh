#!/bin/sh
# Draws the drawing sample with the real driver (zagui_replay --shot) and
# checks the boxes it prints and pixels of the picture it writes: the
# panel's background and border, a texel of the tiled picture, a letter of
# the caption and the gap after it.
set -e
"$1" --shot replayShot.png "$2/renderTree.blk" "$2/renderScript.txt" > replayShot.out
grep -v '^  call ' "$2/renderExpected.txt" | diff -u - replayShot.out
python3 "$2/pngProbe.py" replayShot.png "150,100,304050,panel background" "200,60,FFFFFF,border, a pixel outside" \
  "10,8,FF00FF,picture tile" "73,8,FFFF00,first letter of the caption" "76,8,304050,gap after it" \
  "300,300,000000,outside the panel"
