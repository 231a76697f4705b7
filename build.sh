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
# The compiler cache serves one checkout's objects to another (a fresh clone
# builds from what this machine compiled before): paths under the checkout are
# hashed relative to it, and the build folder's own path is not hashed.
# Four presets of the whole tree need a little more room than the cache's
# default; the cache shares the disk with the build folders, so it stays
# bounded well below what a full disk would cost (a failed build).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}

deps() { bash scripts/install-deps.sh; }

build() {
  local preset=${1:-default}
  # The benchmarks' own code is optimised unless WF_BENCH_OPTIMIZE says
  # otherwise (CI, which only checks that they compile).
  cmake --preset "$preset" "-DWF_BENCH_OPTIMIZE=${WF_BENCH_OPTIMIZE:-}" >/dev/null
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
  local excluded=() label_args=()
  # Tests that need a real X display run only where Xvfb exists.
  if ! command -v Xvfb >/dev/null 2>&1; then
    excluded+=(display)
  fi
  # The long statistical runs (hundreds of whole rounds) run in the plain
  # build; under the sanitizers they would take hours.
  if [ "$preset" != default ]; then
    excluded+=(long)
  fi
  # Suites that start no thread have nothing for the thread checker to find
  # (tests/single_thread_tests.txt); the other two builds run them.
  # Whole-game runs that only repeat the threads of another run are left out
  # there too.
  if [ "$preset" = tsan ]; then
    excluded+=(single_thread tsan_repeat)
  fi
  if [ ${#excluded[@]} -gt 0 ]; then
    label_args=(-LE "$(IFS='|'; echo "${excluded[*]}")")
  fi
  local status=0
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600 "${label_args[@]}") || status=$?
  slowest_tests "$dir/Testing/Temporary/LastTest.log"
  return $status
}

# The ten longest tests of the last run, where the time of a test stage goes.
slowest_tests() {
  [ -f "$1" ] || return 0
  echo "slowest tests:"
  awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^Test time = /{printf "  %8.1f s  %s\n", $4, name}' "$1" |
    sort -rn | awk 'NR <= 10'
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
