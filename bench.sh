#!/usr/bin/env bash
# Builds the release preset and runs every benchmark. Each benchmark pairs our
# code with a peer doing the same work: BM_<case>_ours and BM_<case>_peer (with
# the same arguments); the table at the end gives ours/peer for each pair.
# GL benchmarks (*_gl_bench) run on a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true

cmake --preset release
cmake --build --preset release -j "$(nproc)"

out=build/release/bench-results
mkdir -p "$out"

# Programs named *_gl_bench need an X display with GL: they run on a private
# Xvfb (scripts/xvfbFixture.sh), started before the first of them and stopped at exit.
xvfb_state=""
stop_xvfb() {
  if [ -n "$xvfb_state" ]; then scripts/xvfbFixture.sh stop "$xvfb_state" >/dev/null || true; fi
}
trap stop_xvfb EXIT

shopt -s nullglob
for b in build/release/bench-bin/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  case "$name" in
    *_gl_bench)
      if [ -z "$xvfb_state" ]; then
        xvfb_state="$PWD/$out/xvfb/display"
        scripts/xvfbFixture.sh start "$xvfb_state"
      fi
      ZARVO_XVFB_STATE="$xvfb_state" "$b" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@"
      ;;
    *) "$b" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@" ;;
  esac
done

echo
echo "== ratios (ours / peer, real time; below 1 means ours is faster)"
for f in "$out"/*.json; do
  # Pair names by replacing the _ours/_peer suffix of the first name component.
  grep -E '"(name|real_time)"' "$f" | paste - - |
    sed -E 's/.*"name": "([^"]*)".*"real_time": ([0-9.e+-]+).*/\1 \2/' |
    awk '
      { n=$1; t=$2; split(n, parts, "/"); base=parts[1]; rest=substr(n, length(base)+1)
        if (base ~ /_ours$/) { k=substr(base,1,length(base)-5) rest; ours[k]=t; order[++cnt]=k }
        else if (base ~ /_peer$/) { k=substr(base,1,length(base)-5) rest; peer[k]=t } }
      END { for (i=1;i<=cnt;i++) { k=order[i]; if (k in peer && peer[k] > 0) printf "%-60s %6.2f\n", k, ours[k]/peer[k] } }'
done
