#!/usr/bin/env bash
# Wrenfield Golf build driver.
#   ./build.sh run     install what is missing, build, run the game
#   ./build.sh test    install what is missing, build, run the test suite
#   ./build.sh bench   build and run the benchmarks
#   ./build.sh build [preset]   configure and build only
#   ./build.sh test-preset PRESET   build and test one preset (asan, tsan)
set -euo pipefail
cd "$(dirname "$0")"

JOBS=${WF_JOBS:-$(nproc)}

deps() { bash scripts/install-deps.sh; }

build() {
  local preset=${1:-default}
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
}

dir_of() {
  case "$1" in
    default) echo build ;;
    *) echo "build-$1" ;;
  esac
}

run_tests() {
  local preset=${1:-default}
  build "$preset"
  local dir
  dir=$(dir_of "$preset")
  local label_args=()
  # Tests that need a real X display run only where xvfb-run exists.
  if ! command -v xvfb-run >/dev/null 2>&1; then
    label_args=(-LE display)
  fi
  if (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600 "${label_args[@]}"); then
    return 0
  fi
  # Under AddressSanitizer the leak checker stops every thread of a test
  # program once it has passed; that stop-the-world pass can itself fault
  # ("Tracer caught signal") and turn a passed test into a failed one. Such
  # tests, and only when every failure is of that kind, run once more.
  if [ "$preset" = asan ] && only_leak_tracer_faults "$dir"; then
    echo "build.sh: the leak checker faulted after these tests had passed; running them again"
    (cd "$dir" && ctest --rerun-failed --output-on-failure --timeout 600)
    return
  fi
  return 1
}

# True when every test of the last ctest run that failed printed its own
# pass and then the leak checker's tracer fault.
only_leak_tracer_faults() {
  local tmp="$1/Testing/Temporary"
  [ -s "$tmp/LastTestsFailed.log" ] && [ -f "$tmp/LastTest.log" ] || return 1
  awk '
    FNR == NR { sub(/^[0-9]+:/, ""); failed[$0] = 1; next }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); passed = traced = 0; next }
    index($0, "[  PASSED  ]") == 1 { passed = 1 }
    index($0, "Tracer caught signal") == 1 { traced = 1 }
    /^Test (Passed|Failed)/ {
      if (name in failed) { seen[name] = 1; if (!(passed && traced)) bad = 1 }
      name = ""
    }
    END {
      for (n in failed) if (!(n in seen)) bad = 1
      exit bad
    }
  ' "$tmp/LastTestsFailed.log" "$tmp/LastTest.log"
}

cmd=${1:-test}
shift || true
case "$cmd" in
  run)
    deps
    build default
    cd build/data
    exec ../wrenfield "$@"
    ;;
  test)
    deps
    run_tests default
    ;;
  test-preset)
    deps
    run_tests "${1:?preset}"
    ;;
  build)
    deps
    build "${1:-default}"
    ;;
  bench)
    deps
    build default
    status=0
    for b in build/bench/*; do
      [ -f "$b" ] && [ -x "$b" ] || continue
      echo "== $(basename "$b")"
      "$b" "$@" || status=1
    done
    exit $status
    ;;
  *)
    echo "usage: $0 run|test|bench|build [preset]|test-preset PRESET" >&2
    exit 2
    ;;
esac
