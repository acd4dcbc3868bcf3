#!/bin/sh
# Real input on the fixture's Xvfb: xdotool moves the pointer onto a button
# of zagui_replay's window and clicks, types a key, clicks a button of the
# other window and ends the run with Escape. The X11 drivers feed the scene;
# the host events, the unconsumed key and the focus it prints must follow.
set -e
command -v xdotool > /dev/null || { echo "xdotool is not installed" >&2; exit 1; }
DISPLAY=$(cat "$ZARVO_XVFB_STATE")
export DISPLAY
rm -f replayLive.out
"$1" "$2/windows.blk" --live 30 > replayLive.out 2> replayLive.err &
pid=$!
# The first frame is drawn once "ready" is printed: the buttons take input.
tries=0
until grep -q '^ready$' replayLive.out 2> /dev/null; do
  tries=$((tries + 1))
  if [ $tries -gt 300 ] || ! kill -0 $pid 2> /dev/null; then
    echo "zagui_replay --live did not get ready:" >&2
    cat replayLive.err >&2
    kill $pid 2> /dev/null || true
    exit 1
  fi
  sleep 0.1
done
win=$(xdotool search --name '^zagui_replay$' | head -n 1)
# The second click comes after the scene's double-click time (250 ms), or it
# would be a double click of the first button.
xdotool mousemove --window "$win" 10 10 click 1 key a sleep 0.4 mousemove --window "$win" 210 10 click 1 key Escape
# Escape ends the run; the program gives up by itself after 30 s.
rc=0
wait $pid || rc=$?
if [ $rc -ne 0 ]; then
  echo "zagui_replay --live failed ($rc):" >&2
  cat replayLive.err replayLive.out >&2
  exit 1
fi
grep -E '^  (event|key event)' replayLive.out > replayLive.events || true
diff -u - replayLive.events <<'TXT'
  event 16 hover save
  event 18 set_focus save
  key event=4 key=30 modifiers=0 char=97
  key event=5 key=30 modifiers=0 char=97
  event 17 unhover save
  event 16 hover help
  event 18 set_focus help
TXT
grep -qx '  focus save' replayLive.out || { echo "the first click gave no focus" >&2; exit 1; }
[ "$(grep '^  focus ' replayLive.out | tail -n 1)" = "  focus help" ] || { echo "the focus did not end on help" >&2; exit 1; }
