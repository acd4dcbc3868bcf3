#!/bin/sh
# Runs a transition scene with its script and compares the per-frame
# properties the effects wrote: "fade" or "move".
set -e
"$1" "$2/$3Scene.blk" --script "$2/$3Script.txt" > "replayEffects_$3.out"
diff -u "$2/$3Expected.txt" "replayEffects_$3.out"
