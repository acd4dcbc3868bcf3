#!/bin/sh
# Loads the sample scene with its sheet, checks that no style message came
# out and compares the printed tree and rule index.
set -e
"$1" "$2/sample.blk" --frames 1 > replayScene.out
if grep -q "\[CSS\]" replayScene.out; then
  echo "style messages in the sample:" >&2
  grep "\[CSS\]" replayScene.out >&2
  exit 1
fi
diff -u "$2/expectedScene.txt" replayScene.out
