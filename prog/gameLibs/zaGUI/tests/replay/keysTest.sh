#!/bin/sh
# Shortcut texts as the replay program reads them with its fake devices.
set -e
"$1" --keys "Ctrl F1 | F2" "F2 | Ctrl F1" "J:A M:LMB" "Ctrl Foo" > keys.out
diff -u "$2/keysExpected.txt" keys.out
