#!/bin/sh
# Sets up a purge of a large area for a whole-process timing beside a plain
# copy of the same files made durable:
#
#   bench/purge_compare.sh BUILD WORK MESSAGES
#
# BUILD holds zqbase and bench/ftn_toss (a -DZQ_BENCH=ON build). WORK/msgs
# gets area 2 with MESSAGES messages of some 300 bytes. WORK/purge drops the
# oldest message of the area (each call one more: the area shrinks by one a
# call), which rewrites every kept record and body; WORK/copy copies both
# files of the area with dd in blocks of 1 MiB and syncs them (conv=fsync).
# Time the two commands with any timer of whole processes.
set -eu
[ $# -eq 3 ] || { echo "usage: $0 BUILD WORK MESSAGES" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
rm -rf "$work/msgs" "$work/copy.d"
"$build/bench/ftn_toss" --write-base "$work" "$3"
mkdir -p "$work/copy.d"
echo "$3" > "$work/count"
cat > "$work/purge" <<RUN
#!/bin/sh
n=\$(cat "$work/count")
echo \$((n - 1)) > "$work/count"
exec "$build/zqbase" purge "$work/msgs" 2 --keep \$((n - 1)) >/dev/null
RUN
cat > "$work/copy" <<RUN
#!/bin/sh
dd if="$work/msgs/XTEXT.002" of="$work/copy.d/XTEXT.002" bs=1M conv=fsync status=none &&
exec dd if="$work/msgs/XDATA.002" of="$work/copy.d/XDATA.002" bs=1M conv=fsync status=none
RUN
chmod +x "$work/purge" "$work/copy"
echo "ready: $work/purge and $work/copy over an area of $3 messages"
