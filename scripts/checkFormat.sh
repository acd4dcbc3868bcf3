#!/usr/bin/env bash
# Checks that every C and C++ source of the checkout is as the root
# .clang-format lays it out, with Debian's clang-format 14 (other versions
# break lines differently, so the check names the one the tree is kept with).
# Lists the files that differ and exits 1 when any does; `clang-format -i` on
# them mends it. Build folders and anything git ignores are not looked at.
set -euo pipefail
cd "$(dirname "$0")/.."

fmt=${CLANG_FORMAT:-clang-format}
if ! version=$("$fmt" --version 2>/dev/null); then
  echo "checkFormat: $fmt not found (Debian package clang-format)" >&2
  exit 2
fi
case "$version" in
*"version 14."*) ;;
*)
  echo "checkFormat: needs clang-format 14, found: $version" >&2
  exit 2
  ;;
esac

# Tracked files and new ones git does not ignore; outside a checkout, every
# source below the root but the build folders.
list_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard -- \
      '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.inl'
  else
    find . \( -path ./build -o -path ./out -o -path ./.cache -o -path ./.git \) -prune -o \
      -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
      -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.inl' \) -print0
  fi
}

# Many files to a call, a few calls at a time. clang-format names each file
# that differs in a "file:line:col: error: ... [-Wclang-format-violations]"
# line; a call that fails without one (a bad .clang-format, an unreadable
# file) prints "checkFormat-failed" so the check cannot pass by accident.
batch() {
  local fmt=$1 err rc=0
  shift
  err=$("$fmt" --dry-run --Werror "$@" 2>&1 >/dev/null) || rc=$?
  local names
  names=$(printf '%s\n' "$err" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*\[-Wclang-format-violations\]$/\1/p')
  if [ "$rc" -ne 0 ] && [ -z "$names" ]; then
    printf 'checkFormat-failed %s\n' "$err"
  elif [ -n "$names" ]; then
    printf '%s\n' "$names"
  fi
}
export -f batch
out=$(list_sources | xargs -0 -r -n 40 -P 4 bash -c 'batch "$@"' _ "$fmt")

if printf '%s\n' "$out" | grep -q '^checkFormat-failed'; then
  printf '%s\n' "$out" | sed -n 's/^checkFormat-failed //p' >&2
  echo "checkFormat: clang-format failed" >&2
  exit 2
fi
bad=$(printf '%s\n' "$out" | sed '/^$/d' | sort -u)
if [ -n "$bad" ]; then
  printf '%s\n' "$bad"
  echo "checkFormat: $(printf '%s\n' "$bad" | wc -l) files differ from clang-format 14's layout (clang-format -i FILE)" >&2
  exit 1
fi
