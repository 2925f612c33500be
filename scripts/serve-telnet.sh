#!/bin/sh
# The demo board as a remote caller sees it: lays out a fresh copy of the
# board in run/telnet/ and serves the door there on a localhost port, node
# 2 (dorinfo2.def: COM1 at 38400 baud), one caller at a time.
#
#   scripts/serve-telnet.sh [--cp437] [<port>]     (default port 2323)
#
# Then, in another terminal:   telnet localhost 2323
#
# socat accepts the connections; zqtelnet speaks telnet to the client (it
# asks for character mode and server echo, and keeps the client's option
# negotiation and its CR LF away from the door) and runs the door on a
# pseudo-terminal, the caller's line. The client's terminal is taken to be
# UTF-8; with --cp437 the door's PC characters go out unchanged, for
# terminals that show code page 437 themselves. Ctrl-C stops the server.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-demo"

charset=""
if [ "${1:-}" = "--cp437" ]; then
  charset="--cp437 "
  shift
fi
port=${1:-2323}
case "$port" in
  "" | *[!0-9]*)
    echo "usage: scripts/serve-telnet.sh [--cp437] [<port>]" >&2
    exit 2 ;;
esac

# socat is installed with apt-get, as root or through sudo, when missing.
if ! command -v socat >/dev/null 2>&1; then
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "socat is missing; install it first (on Debian: sudo apt-get install socat)" >&2
    exit 1
  fi
  # shellcheck source=scripts/deps.sh
  . "$top/scripts/deps.sh"
  need_packages socat || exit 1
fi

"$top/scripts/demo.sh" --prepare telnet
run_dir="$top/run/telnet"

PATH="$build:$PATH"
export PATH
cd "$run_dir"
echo "serving the demo board on localhost port $port: telnet localhost $port"
if ! command -v telnet >/dev/null 2>&1; then
  echo "(no telnet client here; on Debian: sudo apt-get install telnet)"
fi
echo "one caller at a time; Ctrl-C stops the server"
echo "socat notes the end of every call as \"child ... exited with status N\":"
echo "1 is a regular end (the caller quit), 200 a dropped line"
# Every path on the command line is relative to the run directory, so that
# nothing in it needs quoting for socat.
exec socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork,max-children=1 \
  EXEC:"zqtelnet ${charset}zqmsgs 2 msgbase"
