#!/usr/bin/env bash
# Runs a command on an X server of its own. Usage: with_x_server.sh WxHxD COMMAND...
# Xvfb picks a free display number itself (-displayfd), so servers started side
# by side, by one test run or by several at once, never share a screen. The
# server does not reset when its last client leaves (-noreset): a test that
# closes its window and opens another would otherwise find it restarting and
# fall back to a display-less video driver.
set -u
screen=$1
shift
command -v Xvfb >/dev/null || { echo "no Xvfb" >&2; exit 1; }
run=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$run"
}
trap cleanup EXIT
exec 3> "$run/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset >"$run/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$run/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$run/display" ]; then
  echo "the X server did not start:" >&2
  cat "$run/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$(head -n1 "$run/display")" "$@"
status=$?
if [ "$status" -ne 0 ] && [ -s "$run/xvfb.log" ]; then
  echo "the X server's log:" >&2
  cat "$run/xvfb.log" >&2
fi
exit "$status"
