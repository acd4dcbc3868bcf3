#!/usr/bin/env bash
# Installs what is missing, checks the layout rules (scripts/checkLayout.py)
# and the sources' formatting (scripts/checkFormat.sh, clang-format 14),
# and the option check of ./run.sh,
# builds the dev preset (ASan + UBSan) and runs every test, then does the same
# with clang (tests and benchmarks, no sanitizers).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
scripts/checkLayout.py
scripts/checkFormat.sh
scripts/tests/checkLayoutTest.py
scripts/tests/runOptionsTest.py
scripts/tests/benchTableTest.py

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
jobs=$(nproc)

cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs" "$@"

cmake --preset clang
cmake --build --preset clang -j "$jobs"
ctest --preset clang -j "$jobs" "$@"
