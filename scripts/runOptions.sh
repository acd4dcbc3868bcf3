# The options of ./run.sh, checked before anything is installed or built.
# Sourced; run_parse_options sets RUN_ACTION (road, help, version, clean),
# RUN_KEEP, RUN_HEADLESS and ROAD_ARGS (what goes on to the demo program), or
# prints what is wrong with the usage and returns 2.

RUN_USAGE='Usage: ./run.sh [--headless] [--auto-close] [--size MiB] [--port-base N]
                [--keep-running] [--no-peer] [--keep] [--verbose]
       ./run.sh --clean | --version | --help

Installs the Debian packages the road needs that are missing, builds the
release preset'"'"'s demo program, the default demo game and the demo launcher
(the launcher program beside an image of demo resources; the build'"'"'s
output goes to build/release/run-build.log), and runs the updater'"'"'s whole
road in a new temporary folder: a demo game (v1, then v2; three packs, one a
zip archive; other sizes than the default are made at the start) is served
from local services on 127.0.0.1 (manifest and version services, CDN
configuration, HTTP web seed, news over TLS, and a tracker that names a
second BitTorrent session seeding the game as a peer). The local status
page'"'"'s address is printed. The run ends with one line saying what passed,
or which step failed and why.

By default the launcher itself runs, in its window: on $DISPLAY when that
display opens, else on a private Xvfb of 1280x800 started for the run and
stopped after it. Its demo script installs v1 and finds and installs v2;
the road checks the installed files from outside, saves a screenshot after
each version (shot-v1.png, shot-v2.png in the run'"'"'s folder) and checks
them. On the private Xvfb, or with --auto-close, it then clicks the
window'"'"'s "Exit" button; on your display the window stays until you close
it (its close button, Alt+F4) or press Ctrl-C, which closes it: each ends a
road whose steps passed with "Road passed". The launcher'"'"'s output goes to
launcher.out in the run'"'"'s folder.

  --headless       no window and no X: the launcher'"'"'s application layer and
                   content driver run inside the demo program, install v1,
                   update to v2 and fast-check the game
  --auto-close     (windowed road) click "Exit" on your display too
  --size MiB       size of the demo game: 1 to 4096 MiB (default 64, the one
                   the build made)
  --port-base N    services on port N, status page on N+1, the launcher'"'"'s
                   BitTorrent on N+2..N+11, the peer on N+12; N from 1024 to
                   65523 (default: free ports). A busy port is replaced by the
                   next free one, and the road says which
  --keep-running   keep seeding v2 after the road until Ctrl-C (windowed: keep
                   the launcher open until Ctrl-C or its window is closed)
  --no-peer        no second BitTorrent peer: the web seed alone
  --keep           keep the run'"'"'s folder (a failed run'"'"'s is always kept)
  --verbose        log everything, the downloader'"'"'s engine alerts too;
                   without it the log keeps errors, warnings and the
                   launcher'"'"'s own messages
  --clean          remove the folders earlier runs kept whose road has ended,
                   and nothing else; a running road'"'"'s folder is left
  --version        print the version the build wrote, and exit
  --help           print this text, and exit

Exit codes: 0 the road passed, 1 a step failed, 2 a bad option.'

# run_bad MESSAGE: the message and the usage on stderr; returns 2.
run_bad() {
  printf './run.sh: %s\n\n%s\n' "$1" "$RUN_USAGE" >&2
  return 2
}

# run_number NAME VALUE MIN MAX UNIT: a whole decimal number in MIN..MAX.
run_number() {
  local name=$1 value=$2 min=$3 max=$4 unit=$5
  local range="$name: $min to $max${unit:+ $unit}"
  if [[ ! "$value" =~ ^[0-9]{1,9}$ ]]; then
    run_bad "$range, not \"$value\""
    return 2
  fi
  if ((10#$value < min || 10#$value > max)); then
    run_bad "$range, not $value"
    return 2
  fi
}

run_parse_options() {
  RUN_ACTION=road
  RUN_KEEP=0
  RUN_HEADLESS=0
  ROAD_ARGS=()
  local autoClose=0
  local only=""
  while (($#)); do
    local a=$1 v
    shift
    case "$a" in
      --help | -h | --version | --clean)
        [[ "$a" == -h ]] && a=--help
        if [[ -n "$only" && "$only" != "$a" ]]; then
          run_bad "$only and $a do not go together"
          return 2
        fi
        only=$a
        RUN_ACTION=${a#--}
        ;;
      --size | --port-base)
        if (($# == 0)); then
          run_bad "$a needs a value"
          return 2
        fi
        v=$1
        shift
        if [[ "$a" == --size ]]; then
          run_number --size "$v" 1 4096 MiB || return 2
        else
          run_number --port-base "$v" 1024 65523 "" || return 2
        fi
        ROAD_ARGS+=("$a" "$((10#$v))")
        ;;
      --keep-running | --no-peer | --verbose) ROAD_ARGS+=("$a") ;;
      --headless)
        RUN_HEADLESS=1
        ROAD_ARGS+=("$a")
        ;;
      --auto-close)
        autoClose=1
        ROAD_ARGS+=("$a")
        ;;
      --keep) RUN_KEEP=1 ;;
      *)
        run_bad "unknown option \"$a\""
        return 2
        ;;
    esac
  done
  if [[ -n "$only" && (${#ROAD_ARGS[@]} -gt 0 || $RUN_KEEP -eq 1) ]]; then
    run_bad "$only goes alone"
    return 2
  fi
  if ((autoClose && RUN_HEADLESS)); then
    run_bad "--auto-close is for the windowed road, not --headless"
    return 2
  fi
  return 0
}
