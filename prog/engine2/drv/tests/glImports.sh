#!/usr/bin/env bash
# The driver links exactly one GL symbol, glXGetProcAddress: fails when the
# given program imports any other GL or GLX symbol, or not that one.
set -euo pipefail
bin=$1
imports=$(nm -D --undefined-only "$bin" | awk '{print $NF}' | sed 's/@.*//' | grep -E '^(gl|GL)' | sort -u || true)
echo "GL and GLX imports of $(basename "$bin"): ${imports:-none}"
[ "$imports" = "glXGetProcAddress" ]
