#!/usr/bin/env bash
# The game ends by itself (it must not hang) when its X display goes away
# while it runs. Usage: lost_display.sh GAME DATA_DIR
set -u
game=$1
data=$2
command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 0; }
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
exec 3> "$run/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$run/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$run/display")"
(cd "$data" && XDG_RUNTIME_DIR="$run" DISPLAY="$display" exec "$game" -frames 1000000 >/dev/null 2>&1) &
pid=$!
sleep 3
kill "$xvfb"
for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "game ended with code $? after losing its display"
    exit 0
  fi
  sleep 0.1
done
kill -9 "$pid"
echo "the game hung after losing its display"
exit 1
