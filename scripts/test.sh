#!/bin/sh
# Builds the door and runs every test: once plainly with warnings as errors,
# once under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# fuzz targets for a short time. Installs what a fresh Debian machine lacks.
#
#   scripts/test.sh              a line per stage and the test summaries; the
#                                output of a stage that fails (its log is
#                                kept in build-logs/)
#   scripts/test.sh --verbose    everything, as it comes
set -eu
cd "$(dirname "$0")/.."

verbose=0
case "${1:-}" in
  --verbose) verbose=1 ;;
  "") ;;
  *)
    echo "usage: scripts/test.sh [--verbose]" >&2
    exit 2 ;;
esac

logs=build-logs
mkdir -p "$logs"
rm -f "$logs"/*.log
started=$(date +%s)

# run_stage NAME LOG COMMAND...: the command's output goes to the log, and
# is shown only when the command fails (or always with --verbose).
run_stage() {
  stage_name=$1
  stage_log="$logs/$2"
  shift 2
  if [ "$verbose" -eq 1 ]; then
    "$@"
    return
  fi
  if ! "$@" >"$stage_log" 2>&1; then
    tail -n 150 "$stage_log"
    echo "== FAILED: $stage_name (whole output in $stage_log)"
    exit 1
  fi
}

# ctest's summary: the count of tests passed and the time; on a failure the
# output of the failed tests as well.
run_tests() {
  test_name=$1
  test_log="$logs/$2"
  shift 2
  if [ "$verbose" -eq 1 ]; then
    "$@"
    return
  fi
  if "$@" >"$test_log" 2>&1; then
    grep -E 'tests passed|Total Test time' "$test_log" | sed 's/^/   /'
  else
    grep -Ev '^ *Start +[0-9]+: |Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' "$test_log" | tail -n 200
    echo "== FAILED: $test_name (whole output in $test_log)"
    exit 1
  fi
}

. scripts/deps.sh
echo "== packages"
run_stage "installing packages" packages.log need_packages \
  cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  clang libclang-rt-14-dev lhasa liblhasa-dev socat binkd crashmail mandoc lintian dpkg-dev
# Node.js for the browser terminal's test, unless a Node.js is there already
# (its own npm with it); headless Chromium for the page in a real browser.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  run_stage "installing Node.js" packages-node.log need_packages nodejs npm
fi
run_stage "installing Chromium" packages-chromium.log need_packages chromium
[ "$verbose" -eq 1 ] || cat "$logs"/packages*.log | grep '^installing:' | sed 's/^/   /' || true
# The page's packages, the versions pinned in web/package-lock.json; before
# the build is configured, which then finds them.
run_stage "npm ci in web/" npm.log sh -c "cd web && npm ci --no-audit --no-fund"

jobs=$(nproc 2>/dev/null || echo 2)

echo "== plain build, warnings as errors"
run_stage "plain build" plain-build.log sh -c \
  "cmake -S . -B build-test -DZQ_WERROR=ON -DZQ_BENCH=ON && cmake --build build-test -j$jobs"
run_tests "plain tests" plain-tests.log ctest --test-dir build-test --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
run_stage "sanitizer build" asan-build.log sh -c \
  "cmake -S . -B build-asan -DZQ_WERROR=ON -DZQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug &&
   cmake --build build-asan -j$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS UBSAN_OPTIONS
run_tests "sanitizer tests" asan-tests.log ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -x fuzz/run.sh ]; then
  echo "== fuzz targets, briefly"
  run_stage "fuzz targets" fuzz.log fuzz/run.sh
  [ "$verbose" -eq 1 ] || printf '   %s targets, no crash\n' "$(grep -c '^== .*: [0-9]* s$' "$logs/fuzz.log")"
fi
echo "== all tests passed ($(( $(date +%s) - started )) s)"
