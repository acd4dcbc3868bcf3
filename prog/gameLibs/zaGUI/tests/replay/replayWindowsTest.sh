#!/bin/sh
# Replays pointer input over two windows and a modal and compares the
# printed hover, pressed and focus bits, host events, tooltips and cursors.
set -e
"$1" "$2/windows.blk" --script "$2/windowsScript.txt" > replayWindows.out
diff -u "$2/expectedWindows.txt" replayWindows.out
