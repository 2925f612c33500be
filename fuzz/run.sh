#!/bin/sh
# Builds the fuzz targets with clang and runs each one for a short, bounded
# time from its seeds (fuzz/seeds/<target>, and the compressed bodies of
# tests/data/lzhuf for the LZHUF target). Exits non-zero when a target finds
# a crash; the input that caused it is kept in the build directory under
# fuzz-artifacts/.
#
#   fuzz/run.sh [seconds per target]      default 25
#   FUZZ_BUILD_DIR=...  build directory   default <repo>/build-fuzz
#   JOBS=...            build jobs        default 6
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-${FUZZ_SECONDS:-25}}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
targets="fuzz_area_list fuzz_header_file fuzz_message_text fuzz_lzhuf fuzz_caller_keys fuzz_packet fuzz_toss fuzz_last_read fuzz_foreign_text fuzz_telnet_line fuzz_drop_file"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DZQ_FUZZ=ON -DZQ_TESTS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j"${JOBS:-6}" --target $targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

status=0
for target in $targets; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  if [ -d "$here/seeds/$target" ]; then cp "$here/seeds/$target"/* "$corpus"/; fi
  if [ "$target" = fuzz_lzhuf ]; then cp "$root"/tests/data/lzhuf/*.body "$corpus"/; fi
  echo "== $target: $seconds s"
  if ! "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -max_len=8192 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target-" 2>"$work/$target.log"; then
    tail -n 60 "$work/$target.log"
    echo "== $target FAILED (artifacts in $artifacts)"
    status=1
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$target.log" || true
  fi
  # Run from another directory with relative paths, as a sysop reproducing a
  # crash would: every input given is run (the targets change directory on
  # their first input).
  set -- $(cd "$work" && ls "$target" | head -n 3 | sed "s|^|$target/|")
  if ! (cd "$work" && "$build/fuzz/$target" "$@" >"$work/$target.relative.log" 2>&1) ||
      [ "$(grep -c '^Executed' "$work/$target.relative.log")" -ne $# ]; then
    tail -n 20 "$work/$target.relative.log"
    echo "== $target FAILED on inputs given by relative paths"
    status=1
  fi
done
exit $status
