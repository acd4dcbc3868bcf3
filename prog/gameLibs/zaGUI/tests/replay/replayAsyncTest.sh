#!/bin/sh
# Loads the sample scene's markup on the scene's job thread, lays it out by a
# second job while frames run, and compares the tree once it joined.
set -e
"$1" "$2/sample.blk" --async --css "$2/sample.css" --frames 1 > replayAsync.out 2>&1
diff -u "$2/expectedAsync.txt" replayAsync.out
