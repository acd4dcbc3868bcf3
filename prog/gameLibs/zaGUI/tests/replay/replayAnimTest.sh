#!/bin/sh
# Replays the animation trees with timer steps and compares the properties
# written per frame: the four basic kinds, then a group, a blink and a
# self-removal.
set -e
"$1" "$2/animTree.blk" "$2/animScript.txt" > replayAnim.out
diff -u "$2/animExpected.txt" replayAnim.out
"$1" "$2/animGroupTree.blk" "$2/animGroupScript.txt" > replayAnimGroup.out
diff -u "$2/animGroupExpected.txt" replayAnimGroup.out
