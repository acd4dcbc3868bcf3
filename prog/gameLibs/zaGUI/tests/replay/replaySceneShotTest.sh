#!/bin/sh
# Draws the styled markup sample with the real driver: the panel's
# background from a sheet constant, a button coloured by its class, and,
# after a pointer move onto the plain button, that button in its hover
# colour while the other keeps its own.
set -e
run() {
  "$1" "$2/drawScene.blk" --css "$2/drawScene.css" --shot "$3" $4 > "$3.out"
  if grep -q "\[CSS\]\|\[GUI/" "$3.out"; then
    echo "messages while drawing the sample:" >&2
    grep "\[CSS\]\|\[GUI/" "$3.out" >&2
    exit 1
  fi
}
run "$1" "$2" sceneShot.png ""
python3 "$2/pngProbe.py" sceneShot.png "200,100,304050,panel background" "10,10,00FF00,plain button" \
  "100,10,FF0000,button of class warning" "79,39,00FF00,plain button's last pixel" "80,39,FF0000,next button's first" \
  "299,199,304050,panel's last pixel" "300,100,000000,outside the panel"
run "$1" "$2" sceneHover.png "--move 10 10"
python3 "$2/pngProbe.py" sceneHover.png "10,10,0000FF,hovered button" "100,10,FF0000,button of class warning" \
  "200,100,304050,panel background"
