#!/bin/sh
# Builds the door and runs every test: once plainly with warnings as errors,
# once under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# fuzz targets for a short time. Installs what a fresh Debian machine lacks.
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  clang libclang-rt-14-dev lhasa liblhasa-dev socat binkd crashmail mandoc lintian dpkg-dev

jobs=$(nproc 2>/dev/null || echo 2)

echo "== plain build, warnings as errors"
cmake -S . -B build-test -DZQ_WERROR=ON -DZQ_BENCH=ON >/dev/null
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DZQ_WERROR=ON -DZQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -x fuzz/run.sh ]; then
  echo "== fuzz targets, briefly"
  fuzz/run.sh
fi
echo "== all tests passed"
