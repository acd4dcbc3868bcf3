#!/usr/bin/env bash
# Builds the release preset and runs every benchmark program (one per module,
# bench/<module>/), then prints the ratio table: each BM_<Case>_ours against
# each of its peers (ours/peer real time; below 1 means ours is faster), the
# pair's goal from bench/<module>/goals.txt and a mark for the misses
# (scripts/benchTable.py). Extra arguments go to every program, e.g.
# --benchmark_filter=Log.
# GL and X11 benchmarks (*_gl_bench, *_x11_bench) run on a private Xvfb; every
# GL case first runs once untimed, so that the timed frames are warm ones (the
# first frame compiles and uploads on Mesa's renderer).
# A program that fails is named (its exit status in <program>.failed beside
# the results) and the others still run; the table then lists it, with any cut
# result file, and the script ends with status 1.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true

cmake --preset release
cmake --build --preset release -j "$(nproc)"

out=build/release/bench-results
rm -rf "$out"
mkdir -p "$out"

# Programs named *_gl_bench or *_x11_bench need an X display: they run on a private
# Xvfb (scripts/xvfbFixture.sh), started before the first of them and stopped at exit.
xvfb_state=""
stop_xvfb() {
  if [ -n "$xvfb_state" ]; then scripts/xvfbFixture.sh stop "$xvfb_state" >/dev/null || true; fi
}
trap stop_xvfb EXIT

shopt -s nullglob
failed=()
run_bench() {
  local name=$1
  shift
  local rc=0
  "$@" || rc=$?
  if ((rc != 0)); then
    echo "== $name FAILED (exit status $rc); the others still run" >&2
    echo "$rc" >"$out/$name.failed"
    failed+=("$name")
  fi
}
for b in build/release/bench-bin/*_bench; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  json=(--benchmark_out="$out/$name.json" --benchmark_out_format=json)
  case "$name" in
    *_gl_bench | *_x11_bench)
      if [ -z "$xvfb_state" ]; then
        xvfb_state="$PWD/$out/xvfb/display"
        scripts/xvfbFixture.sh start "$xvfb_state"
      fi
      warm=()
      # A warm-up shorter than any frame is exactly one untimed iteration.
      case "$name" in *_gl_bench) warm=(--benchmark_min_warmup_time=0.000001) ;; esac
      run_bench "$name" env ZARVO_XVFB_STATE="$xvfb_state" "$b" "${warm[@]}" "${json[@]}" "$@"
      ;;
    *_umockdev_bench)
      # The joystick tests' recorded X360 pad as the node.
      pad=prog/engine2/drv/hid_joystick_linux/tests/umockdev/x360pad
      run_bench "$name" umockdev-run -d "$pad.umockdev" -i "/dev/input/event5=$pad.ioctl" -- "$b" "${json[@]}" "$@"
      ;;
    *) run_bench "$name" "$b" "${json[@]}" "$@" ;;
  esac
done

echo
echo "== ratios (ours / peer, real time; below 1 means ours is faster)"
table=0
scripts/benchTable.py "$out" || table=$?
if ((${#failed[@]})); then
  echo "${#failed[@]} benchmark programs failed: ${failed[*]}" >&2
  exit 1
fi
exit "$table"
