#!/usr/bin/env bash
# The updater's whole road on a demo game, on this machine: checks its
# options, installs what the road needs that is missing, builds the demo
# program of the release preset, the default demo game and the demo launcher
# (quietly, into a log), and runs the program in a new temporary folder: the
# launcher in its window by default, its application layer alone with
# --headless. The folder is removed afterwards
# unless the run failed or --keep is given. See ./run.sh --help. RUN_JOBS
# sets the build's parallel jobs (default: nproc).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/runOptions.sh

run_parse_options "$@" || exit 2
# The road's own folders, and nothing else, are what --clean removes.
prefix="${TMPDIR:-/tmp}/zarvo-demo."

case "$RUN_ACTION" in
  help)
    printf '%s\n' "$RUN_USAGE"
    exit 0
    ;;
  version)
    if [[ -r build/release/version.txt ]]; then
      cat build/release/version.txt
    else
      echo "./run.sh: no build yet, so no version.txt; a first ./run.sh writes it" >&2
      exit 1
    fi
    exit 0
    ;;
  clean)
    shopt -s nullglob
    kept=("$prefix"??????)
    if ((${#kept[@]} == 0)); then
      echo "No kept demo folders under ${prefix%/*}"
      exit 0
    fi
    for d in "${kept[@]}"; do
      [[ -d "$d" && ! -L "$d" ]] || continue
      # A running road holds a shared lock on its folder; the removal holds
      # the exclusive one, so no road starts in a folder being removed.
      if flock -n -x "$d" rm -rf -- "$d"; then
        echo "Removed $d"
      else
        echo "Left $d: its road still runs (it holds the folder's lock)"
      fi
    done
    exit 0
    ;;
esac

echo "Checking the Debian packages the road needs..."
scripts/install-deps.sh --run

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
jobs="${RUN_JOBS:-$(nproc)}"
mkdir -p build/release
buildLog="$PWD/build/release/run-build.log"
first=""
[[ -x build/release/bin/demoRoad ]] || first=" (first time: a few minutes)"
echo "Building the demo program, the default demo game and the demo launcher...$first"
# The build also makes the default demo game (build/release/demoGame; other
# sizes are made by the road itself) and the demo launcher
# (build/release/demoLauncher: the launcher beside its demo image), which
# the windowed road copies into its folder. Configuring again keeps
# version.txt current.
if ! { cmake --preset release &&
  cmake --build --preset release -j "$jobs" --target zarlauncher_demoRoad zarlauncher_demoGame zarlauncher_demoLauncher; } \
  >"$buildLog" 2>&1; then
  tail -n 60 "$buildLog" >&2
  echo "Road failed: the build failed (its whole output: $buildLog)" >&2
  exit 1
fi

if ! folder="$(mktemp -d "${prefix}XXXXXX" 2>&1)"; then
  echo "Road failed: cannot make the run's folder under ${prefix%/*} ($folder); set TMPDIR to a writable folder" >&2
  exit 1
fi
# Held until the run ends, so that ./run.sh --clean leaves this folder alone;
# the road takes the same shared lock itself.
exec 9<"$folder"
flock -s 9
set +e
launcherArgs=()
((RUN_HEADLESS)) || launcherArgs=(--launcher "$PWD/build/release/demoLauncher")
build/release/bin/demoRoad --folder "$folder" --game build/release/demoGame "${launcherArgs[@]}" "${ROAD_ARGS[@]}" 9<&-
rc=$?
set -e
if ((rc == 0 && RUN_KEEP == 0)); then
  rm -rf -- "$folder"
  echo "Removed the run's folder $folder and its log (--keep keeps them)"
else
  log="$folder/launcher.out"
  ((RUN_HEADLESS)) && log="$folder/launcher/demoRoad.log"
  echo "Kept the run's folder $folder, the launcher's log $log (./run.sh --clean removes it)"
fi
exit "$rc"
