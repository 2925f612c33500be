#!/bin/sh
# One telnet call of scripts/serve-telnet.sh --callers (socat runs this for
# each connection, in run/telnet-nodes/): the call takes the next node in
# turn that no call holds, and runs the door there through zqtelnet.
#
#   telnet-node.sh COUNT [--cp437]
#
# Node N works in nodeN/ with its caller's dorinfoN.def; a lock on
# nodeN/busy.lock, held by the bridge and the door for the whole call,
# marks the node as taken. The file "turn" holds the node the next call
# tries first.
set -eu
count=$1
shift

exec 8>turn.lock
flock 8
turn=$(cat turn 2>/dev/null || echo 1)
case "$turn" in "" | *[!0-9]*) turn=1 ;; esac
tried=0
while [ "$tried" -lt "$count" ]; do
  node=$(( (turn - 1 + tried) % count + 1 ))
  exec 9>"node$node/busy.lock"
  if flock -n 9; then
    echo $(( node % count + 1 )) >turn
    exec 8>&-
    cd "node$node"
    exec zqtelnet "$@" zqmsgs "$node" ../../telnet/msgbase
  fi
  exec 9>&-
  tried=$((tried + 1))
done
printf 'All %s nodes of the demo board are busy; please call again later.\r\n' "$count"
exit 1
