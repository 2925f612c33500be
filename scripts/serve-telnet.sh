#!/bin/sh
# The demo board as a remote caller sees it: lays out a fresh copy of the
# board in run/telnet/ and serves the door there on a localhost port, node
# 2 (dorinfo2.def: COM1 at 38400 baud), one caller at a time.
#
#   scripts/serve-telnet.sh [--cp437 | --charset CP437|UTF-8|AUTO]
#                           [--callers "Ann Reader,Bob Writer"] [<port>]
#                                                  (default port 2323)
#
# Then, in another terminal:   telnet localhost 2323
#
# With --callers each connection takes the next node and caller in turn
# (node 1 the first caller, node 2 the second, ...; a node whose caller is
# still connected is passed over), so that several callers, one after the
# other or at once, share the board. Their nodes' working directories are
# in run/telnet-nodes/, which a restart keeps: the drop files (edit one,
# for a security level say, and it stays), the logs, and the list of
# callers, which a restart without --callers takes again. A node's drop
# file is written anew only when the list names another caller for it.
#
# socat accepts the connections; zqtelnet speaks telnet to the client (it
# asks for character mode and server echo, and keeps the client's option
# negotiation and its CR LF away from the door) and runs the door on a
# pseudo-terminal, the caller's line. The client's terminal is taken to be
# UTF-8; with --cp437 the door's PC characters go out unchanged, for
# terminals that show code page 437 themselves. With --charset the door
# itself converts for the caller (CHARSET in the copy's zqmsgs.cfg) and
# zqtelnet passes its bytes unchanged. Ctrl-C stops the server.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-demo"
# shellcheck source=scripts/dropfile.sh
. "$top/scripts/dropfile.sh"

usage() {
  echo "usage: scripts/serve-telnet.sh [--cp437 | --charset CP437|UTF-8|AUTO]" \
    "[--callers \"First Last,First Last\"] [<port>]" >&2
  exit 2
}

charset=""
door_charset=""
callers=""
port=2323
while [ $# -gt 0 ]; do
  case "$1" in
    --cp437)
      charset="--cp437 "
      shift ;;
    --charset)
      case "${2:-}" in
        CP437 | UTF-8 | AUTO) door_charset=$2 ;;
        *) usage ;;
      esac
      charset="--cp437 "
      shift 2 ;;
    --callers)
      [ $# -ge 2 ] || usage
      callers=$2
      [ -n "$callers" ] || usage
      shift 2 ;;
    -*)
      usage ;;
    *)
      port=$1
      shift
      [ $# -eq 0 ] || usage ;;
  esac
done
case "$port" in
  "" | *[!0-9]*) usage ;;
esac

nodes_dir="$top/run/telnet-nodes"
if [ -z "$callers" ] && [ -f "$nodes_dir/callers" ]; then
  callers=$(paste -sd, "$nodes_dir/callers")
  echo "the callers of the last --callers: $callers (remove run/telnet-nodes for one demo caller)"
fi
if [ -n "$callers" ]; then
  # One name per line, each checked before anything is laid out.
  list=$(printf '%s\n' "$callers" | tr ',' '\n')
  count=0
  while IFS= read -r name; do
    check_caller_name "$name" || exit 2
    count=$((count + 1))
  done <<EOT
$list
EOT
  if [ "$count" -gt 255 ]; then
    echo "at most 255 callers, one per node" >&2
    exit 2
  fi
fi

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
if [ -n "$door_charset" ]; then
  printf 'CHARSET %s\r\n' "$door_charset" >>"$run_dir/zqmsgs.cfg"
fi

PATH="$build:$PATH"
export PATH
if [ -z "$callers" ]; then
  cd "$run_dir"
  echo "serving the demo board on localhost port $port: telnet localhost $port"
  echo "one caller at a time (Demo Caller, node 2); Ctrl-C stops the server"
else
  # The nodes' directories: a drop file per caller (kept when it names the
  # same caller), the board's configuration and help text.
  mkdir -p "$nodes_dir"
  printf '%s\n' "$list" >"$nodes_dir/callers"
  node=0
  while IFS= read -r name; do
    node=$((node + 1))
    dir="$nodes_dir/node$node"
    mkdir -p "$dir"
    dropfile="$dir/dorinfo$node.def"
    if [ ! -f "$dropfile" ] || [ "$(dropfile_caller "$dropfile")" != "$name" ]; then
      write_dropfile "$top/demo/dorinfo2.def" "$dropfile" "$name"
    fi
    ln -sf ../../telnet/zqmsgs.cfg ../../telnet/zqmsgs.hlp "$dir/"
    echo "node $node: $(dropfile_caller "$dropfile") (run/telnet-nodes/node$node/dorinfo$node.def)"
  done <<EOT
$list
EOT
  echo 1 >"$nodes_dir/turn"
  cd "$nodes_dir"
  echo "serving the demo board on localhost port $port: telnet localhost $port"
  echo "each call takes the next of the $count nodes in turn; Ctrl-C stops the server"
fi
if ! command -v telnet >/dev/null 2>&1; then
  echo "(no telnet client here; on Debian: sudo apt-get install telnet)"
fi
echo "socat notes the end of every call as \"child ... exited with status N\":"
echo "1 is a regular end (the caller quit), 200 a dropped line"
# Every path on the command line is relative to the directory it runs in,
# so that nothing in it needs quoting for socat.
if [ -z "$callers" ]; then
  exec socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork,max-children=1 \
    EXEC:"zqtelnet ${charset}zqmsgs 2 msgbase"
fi
exec socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork,max-children="$count" \
  EXEC:"sh ../../scripts/telnet-node.sh $count${charset:+ --cp437}"
