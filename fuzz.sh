#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan + UBSan) and runs every fuzz
# target, or those named after the time, for the given seconds each (60 by
# default), FUZZ_JOBS at a time (3). Each starts from the seeds that the
# system's writers make, its kept regressions and the corpus of earlier runs
# (build/fuzz/run/corpus/<target>). A target goes on after a failure, so one
# fault does not hide the next; at the end each failing input in
# build/fuzz/run/artifacts/<target>/ is run once more and the distinct faults
# are listed with one input each. Mend the fault, then keep that input in
# fuzz/regressions/<target>/ so the replay test holds it fixed.
set -euo pipefail
cd "$(dirname "$0")"

secs=${1:-60}
[ $# -gt 0 ] && shift
jobs=${FUZZ_JOBS:-3}

scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

root=$PWD
bin=$root/build/fuzz/fuzz-bin
run=$root/build/fuzz/run
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*.cpp; do
    grep -q '^ZARVO_FUZZ_TARGET(' "$f" && targets+=("$(basename "$f" .cpp)")
  done
fi

rm -rf "$run/seeds" "$run/logs"
mkdir -p "$run/seeds" "$run/logs"
"$bin/fuzzSeeds" "$run/seeds" "${targets[@]}"

# A declared size that asks for hundreds of megabytes from a small input is a
# fault too: malloc_limit_mb reports it.
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512)

fuzz_one() {
  local t=$1
  local cwd="$run/cwd/$t"
  # An empty working folder: relative includes in an input find nothing.
  rm -rf "$cwd" "$run/artifacts/$t"
  mkdir -p "$cwd" "$run/corpus/$t" "$run/artifacts/$t"
  local dirs=("$run/corpus/$t" "$run/seeds/$t")
  [ -d "fuzz/regressions/$t" ] && dirs+=("$root/fuzz/regressions/$t")
  (cd "$cwd" && "$bin/$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$secs" "${limits[@]}" \
    -artifact_prefix="$run/artifacts/$t/" "${dirs[@]}") >"$run/logs/$t.log" 2>&1 || true
}

# One line per fault: what failed (numbers in the message left out) and the
# first frame in our code.
fault_of() {
  local t=$1 input=$2 out kind frame
  out=$(cd "$run/cwd/$t" && "$bin/$t" "${limits[@]}" "$input" 2>&1 || true)
  kind=$(grep -m1 -oE '^zfuzz: .*|[^ ]*: runtime error: .*|ERROR: [A-Za-z]+: [a-zA-Z-]+( [a-z-]+)?' <<<"$out" ||
    echo "passes alone")
  kind=$(sed -E 's@^[./]*@@; s/offset [0-9]+/offset N/g; s/ on$//' <<<"${kind#ERROR: }")
  frame=$(grep -v 'fuzzTarget.h' <<<"$out" | grep -m1 -oE ' in [^ ]+.* /[^ ]*/(prog|updater|fuzz)/[^ ]+:[0-9]+' |
    sed -E 's/^ in //; s@ /[^ ]*/(prog|updater|fuzz)/@ \1/@' || true)
  echo "$kind | ${frame:-?}"
}

for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzz: $t for ${secs}s"
  fuzz_one "$t" &
done
wait

status=0
echo
printf '%-12s %11s %6s %s\n' target execs cov 'oom/timeout/crash'
for t in "${targets[@]}"; do
  log="$run/logs/$t.log"
  last=$( (grep -E '^#[0-9]+: cov:' "$log" || true) | tail -1)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -nE 's/.* cov: ([0-9]+) .*/\1/p' <<<"$last")
  faults=$(sed -nE 's/.*oom\/timeout\/crash: ([0-9\/]+).*/\1/p' <<<"$last")
  printf '%-12s %11s %6s %s\n' "$t" "${execs:-?}" "${cov:-?}" "${faults:-?}"
done

for t in "${targets[@]}"; do
  shopt -s nullglob
  inputs=("$run/artifacts/$t"/*)
  shopt -u nullglob
  [ ${#inputs[@]} -eq 0 ] && continue
  status=1
  echo
  echo "== $t: ${#inputs[@]} failing inputs; distinct faults among the first 40:"
  declare -A seen=()
  for f in "${inputs[@]:0:40}"; do
    key=$(fault_of "$t" "$f")
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    echo "  $key"
    echo "      $f"
  done
  unset seen
done
exit $status
