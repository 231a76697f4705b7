#!/usr/bin/env bash
# Runs the libFuzzer targets of the fuzz preset (build-fuzz/, or the folder
# WF_FUZZ_BUILD names, e.g. build-fuzz-smoke) from their seed corpora, each for
# SECONDS, JOBS at a time (default 1).
#   scripts/fuzz.sh SECONDS [-j JOBS] [TARGET...]
# New inputs and crash files go to <folder>/fuzz-runs/<target>/; the seed
# corpora in fuzz/corpus/ are read, never written. Exits 1 when any target
# crashed, leaked or timed out; its log and input are named at the end.
# Mutations start from WF_FUZZ_SEED (default 1): from an empty fuzz-runs/, a
# run tries the same inputs as any other as far as it gets, so a longer run
# here covers what a short one on a slower machine will meet.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/fuzz.sh SECONDS [-j JOBS] [TARGET...]}
shift
jobs=1
if [ "${1:-}" = "-j" ]; then
  jobs=${2:?-j needs a number}
  shift 2
fi
build=${WF_FUZZ_BUILD:-build-fuzz}
list=$build/fuzzers.txt
if [ ! -f "$list" ]; then
  echo "fuzz.sh: $list is missing: build the fuzz preset first" >&2
  exit 2
fi

wanted=" $* "
runs=$build/fuzz-runs
mkdir -p "$runs"
run_one() {
  local name=$1 program=$2 corpus=$3
  local dir="$runs/$name"
  mkdir -p "$dir/new"
  local seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  local start=$SECONDS
  if "$program" -seed="${WF_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$dir/" "$dir/new" "${seeds[@]}" >"$dir/log" 2>&1; then
    echo "fuzz: $name ran $((SECONDS - start)) s, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$') inputs"
  else
    echo "fuzz: $name FAILED after $((SECONDS - start)) s: see $dir/log"
    return 1
  fi
}

status=0
running=0
while read -r name program corpus; do
  [ -n "$name" ] || continue
  if [ "$wanted" != "  " ] && [[ "$wanted" != *" $name "* ]]; then
    continue
  fi
  run_one "$name" "$program" "$corpus" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done <"$list"
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
