#!/usr/bin/env bash
# Installs what is missing, checks the layout rules (scripts/checkLayout.py),
# builds the dev preset (ASan + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
scripts/checkLayout.py

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
jobs=$(nproc)

cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs" "$@"
