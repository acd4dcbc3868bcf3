#!/usr/bin/env bash
# Starts and stops a private Xvfb for tests that need an X display.
#
#   xvfbFixture.sh start STATE_FILE [WxHxD]   start Xvfb on a free display with that
#                                            screen (default 1024x768x24); write ":N" to STATE_FILE
#   xvfbFixture.sh stop  STATE_FILE          stop that Xvfb and remove its files
#
# Xvfb picks the free display number itself (-displayfd) and reports it only
# once it accepts connections, so parallel fixtures never collide and a test
# never starts before its display is ready. Each wait is bounded.
set -euo pipefail

cmd=${1:-}
state=${2:-}
screen=${3:-1024x768x24}
if [[ -z "$cmd" || -z "$state" ]]; then
  echo "usage: $0 start STATE_FILE [WxHxD] | stop STATE_FILE" >&2
  exit 2
fi
if [[ ! "$screen" =~ ^[0-9]{2,5}x[0-9]{2,5}x(8|15|16|24|32)$ ]]; then
  echo "xvfbFixture: the screen is WIDTHxHEIGHTxDEPTH (e.g. 1280x800x24), not \"$screen\"" >&2
  exit 2
fi

pidfile="$state.pid"
numfile="$state.num"
logfile="$state.log"

# Stops the Xvfb recorded in the pid file, if that pid still is one.
stop_recorded() {
  [[ -f "$pidfile" ]] || return 0
  local pid
  pid=$(cat "$pidfile")
  if [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == Xvfb ]]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

case "$cmd" in
  start)
    command -v Xvfb >/dev/null || { echo "xvfbFixture: Xvfb is not installed" >&2; exit 1; }
    mkdir -p "$(dirname "$state")"
    stop_recorded # a start repeated on the same state file replaces its Xvfb
    rm -f "$state" "$numfile"
    # Xvfb's own output goes to a file: a fixture must not hold the caller's pipes open.
    setsid Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
      3>"$numfile" </dev/null >"$logfile" 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 1 100); do
      if [[ -s "$numfile" ]] && grep -q '^[0-9]' "$numfile"; then
        echo ":$(head -n1 "$numfile" | tr -dc '0-9')" >"$state"
        echo "xvfbFixture: display $(cat "$state") (pid $(cat "$pidfile"))"
        exit 0
      fi
      if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        echo "xvfbFixture: Xvfb exited at start:" >&2
        cat "$logfile" >&2 || true
        exit 1
      fi
      sleep 0.1
    done
    echo "xvfbFixture: Xvfb did not report a display within 10 s" >&2
    stop_recorded
    exit 1
    ;;
  stop)
    stop_recorded
    rm -f "$state" "$numfile" "$logfile"
    exit 0
    ;;
  *)
    echo "usage: $0 start STATE_FILE [WxHxD] | stop STATE_FILE" >&2
    exit 2
    ;;
esac
