#!/bin/sh
# The demo board: builds the door, the line editor and the base generator
# into build-demo/, lays out a fresh copy of demo/ in run/demo/ (the board's
# working directory for the node), generates its message base there and
# runs the door in this terminal as a local call on node 1.
#
#   scripts/demo.sh                     build, lay out, run the door
#   scripts/demo.sh --again             run the door again on run/demo as
#                                       the last run left it (the messages
#                                       written there, edits of its files)
#   scripts/demo.sh --prepare [<name>]  build and lay out only, in
#                                       run/<name> (default run/demo)
#   --caller "First Last"               (with any of the above) the caller
#                                       of the call: lines 7 and 8 of
#                                       dorinfo1.def, kept for --again
#
# Missing build tools are installed with apt-get, as root or through sudo;
# without either the script says what to install.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-demo"
# shellcheck source=scripts/dropfile.sh
. "$top/scripts/dropfile.sh"

usage() {
  echo "usage: scripts/demo.sh [--caller \"First Last\"] [--again | --prepare [<name>]]" >&2
  exit 2
}

mode=run
run_dir="$top/run/demo"
caller=""
while [ $# -gt 0 ]; do
  case "$1" in
    --caller)
      [ $# -ge 2 ] || usage
      check_caller_name "$2" || exit 2
      caller=$2
      shift 2 ;;
    --prepare)
      [ "$mode" = run ] || usage
      mode=prepare
      shift
      if [ $# -gt 0 ] && [ "$1" != --caller ]; then
        case "$1" in
          "" | */* | .*)
            echo "the name of the run directory is a plain name, as in run/demo" >&2
            exit 2 ;;
        esac
        run_dir="$top/run/$1"
        shift
      fi ;;
    --again)
      [ "$mode" = run ] || usage
      mode=again
      shift ;;
    *)
      usage ;;
  esac
done

# Commands this needs and the Debian packages that bring them.
need_commands() {
  missing=""
  for pair in "$@"; do
    command_name=${pair%%=*}
    package=${pair#*=}
    command -v "$command_name" >/dev/null 2>&1 || missing="$missing $package"
  done
  [ -z "$missing" ] && return 0
  echo "missing:$missing"
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "install them first (on Debian: sudo apt-get install$missing)" >&2
    exit 1
  fi
  # shellcheck source=scripts/deps.sh
  . "$top/scripts/deps.sh"
  # The package names come from the fixed list above: split on purpose.
  # shellcheck disable=SC2086
  need_packages $missing || exit 1
}

need_commands cmake=cmake make=make cc=gcc c++=g++

jobs=$(nproc 2>/dev/null || echo 2)
echo "building the door, lineed and the tools in build-demo/ (the first time is slow)"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$jobs" --target zqmsgs lineed mkbase zqtelnet zqbase >/dev/null

if [ "$mode" = again ]; then
  if [ ! -d "$run_dir/msgbase" ]; then
    echo "there is no demo board in run/demo yet: run scripts/demo.sh first" >&2
    exit 1
  fi
else
  # A fresh working directory: the board's files for the node, and the
  # message base written from its source.
  rm -rf "$run_dir"
  mkdir -p "$run_dir"
  cp -R "$top/demo/." "$run_dir/"
  rm -f "$run_dir/.gitattributes"
  "$build/mkbase" "$run_dir/base" "$run_dir/msgbase"
fi
if [ -n "$caller" ]; then
  write_dropfile "$top/demo/dorinfo1.def" "$run_dir/dorinfo1.def" "$caller"
  if [ -f "$run_dir/dorinfo2.def" ]; then
    write_dropfile "$top/demo/dorinfo2.def" "$run_dir/dorinfo2.def" "$caller"
  fi
fi

if [ "$mode" = prepare ]; then
  echo "demo board laid out in $run_dir"
  exit 0
fi

if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "the door needs a terminal: run scripts/demo.sh in one" >&2
  exit 1
fi
size=$(stty size 2>/dev/null || echo "25 80")
rows=${size% *}
columns=${size#* }
if [ "$rows" -gt 0 ] && [ "$columns" -gt 0 ] && { [ "$rows" -lt 25 ] || [ "$columns" -lt 80 ]; }; then
  echo "the door draws an 80 x 25 screen; this terminal has $columns x $rows" >&2
  printf "press Enter to go on anyway, Ctrl-C to stop " >&2
  read -r _
fi

# The configuration names "lineed --full" as the editor: it is found on PATH.
PATH="$build:$PATH"
export PATH
cd "$run_dir"
echo "calling as $(dropfile_caller dorinfo1.def), node 1"
status=0
zqmsgs 1 "$run_dir/msgbase" || status=$?
echo
echo "The door ended with exit status $status (1: a regular end, the caller's"
echo "quit or the sysop's Alt-X; 200: the line dropped)."
echo "Its log ZQ.LOG and editor file msgtmp are in $run_dir;"
echo "scripts/demo.sh --again runs the door on this board as it is now."
