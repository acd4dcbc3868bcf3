#!/usr/bin/env bash
# The updater's whole road on a demo game, on this machine: installs what is
# missing, builds the demo program of the release preset and the default demo
# game, and runs the program in a new temporary folder (printed and kept). Options go to the demo program; see
# ./run.sh --help. RUN_JOBS sets the build's parallel jobs (default: nproc).
set -euo pipefail
cd "$(dirname "$0")"

for arg in "$@"; do
  if [[ "$arg" == "--help" || "$arg" == "-h" ]]; then
    cat <<'USAGE'
Usage: ./run.sh [--size MiB] [--port-base N] [--keep-running] [--no-peer]

Installs the Debian packages that are missing, builds the release preset's
demo program and the default demo game, and runs the updater's whole road
in a new temporary folder: a demo game (v1, then v2; three packs, one a zip
archive; other sizes than the default are made at the start) is served from
local services on 127.0.0.1 (manifest and version services, CDN
configuration, HTTP web seed, and a tracker that names a second BitTorrent
session seeding the game as a peer); the launcher's application layer and
content driver install v1, update to v2 (printing the bytes fetched against
the bytes changed) and fast-check the game. The local status page's address
is printed. Ends with 0 when every step worked, else with a message and a
non-zero code.

  --size MiB       size of the demo game (default 64, the one the build made)
  --port-base N    services on port N, status page on N+1, the launcher's
                   BitTorrent on N+2..N+11, the peer on N+12 (default: free)
  --keep-running   keep seeding v2 after the road until Ctrl-C
  --no-peer        no second BitTorrent peer: the web seed alone
USAGE
    exit 0
  fi
done

scripts/install-deps.sh

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
jobs="${RUN_JOBS:-$(nproc)}"

cmake --preset release >/dev/null
# The build also makes the default demo game (build/release/demoGame); other
# sizes are made by the road itself.
cmake --build --preset release -j "$jobs" --target zarlauncher_demoRoad zarlauncher_demoGame

folder="$(mktemp -d "${TMPDIR:-/tmp}/zarvo-demo.XXXXXX")"
exec build/release/bin/demoRoad --folder "$folder" --game build/release/demoGame "$@"
