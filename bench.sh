#!/usr/bin/env bash
# Builds the release preset and runs every benchmark program (one per module,
# bench/<module>/), then prints the ratio table: each BM_<Case>_ours against
# each of its peers (ours/peer real time; below 1 means ours is faster), the
# pair's goal from bench/<module>/goals.txt and a mark for the misses
# (scripts/benchTable.py). Extra arguments go to every program, e.g.
# --benchmark_filter=Log.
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
shopt -s nullglob
for b in build/release/bench-bin/*_bench; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  "$b" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@"
done

echo
echo "== ratios (ours / peer, real time; below 1 means ours is faster)"
scripts/benchTable.py "$out"
