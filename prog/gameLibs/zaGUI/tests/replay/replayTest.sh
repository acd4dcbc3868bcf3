#!/bin/sh
# Replays a sample tree and script and compares the printout: the input
# sample by default, "render" for the drawing sample.
set -e
case "${3:-}" in
  render) tree=renderTree.blk script=renderScript.txt expected=renderExpected.txt out=replayRender.out ;;
  *) tree=tree.blk script=script.txt expected=expected.txt out=replay.out ;;
esac
"$1" "$2/$tree" "$2/$script" > "$out"
diff -u "$2/$expected" "$out"
