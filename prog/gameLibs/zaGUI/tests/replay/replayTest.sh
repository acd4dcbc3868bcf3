#!/bin/sh
# Replays the sample tree and script and compares the printout.
set -e
"$1" "$2/tree.blk" "$2/script.txt" > replay.out
diff -u "$2/expected.txt" replay.out
