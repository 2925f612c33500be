#!/bin/sh
# Sets up a toss of the same packets by zqbase and by an independent tosser
# (crashmail, Debian's package, into JAM areas) for a whole-process timing
# side by side:
#
#   bench/toss_compare.sh BUILD WORK AREA_SIZE MESSAGES RUNS
#
# BUILD holds zqbase and bench/ftn_toss (a -DZQ_BENCH=ON build). In WORK it
# makes zq/ (a message base with area FSX_GEN, zqtoss.cfg) and cm/ (a
# crashmail configuration with the same echo in JAM), tosses a first packet
# of AREA_SIZE messages into each (not timed), and writes RUNS packets of
# MESSAGES new messages. WORK/zq/run and WORK/cm/run each toss the next of
# them, one per call: time those two commands with any timer of whole
# processes, as many times as RUNS allows. zqbase syncs texts and records of
# each packet before removing it; the other tosser is timed as it comes.
set -eu
[ $# -eq 5 ] || { echo "usage: $0 BUILD WORK AREA_SIZE MESSAGES RUNS" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
area=$3
messages=$4
runs=$5
command -v crashmail >/dev/null || { echo "$0: crashmail is not installed" >&2; exit 2; }
rm -rf "$work/zq" "$work/cm" "$work/packets"
mkdir -p "$work/packets" "$work/zq/msgs" "$work/zq/in" "$work/zq/out" \
  "$work/cm/in" "$work/cm/out" "$work/cm/tmp" "$work/cm/msg"

i=0
while [ "$i" -lt "$runs" ]; do
  "$build/bench/ftn_toss" --write-packet "$work/packets/run$i.pkt" $((0x40000000 + i * messages)) "$messages"
  i=$((i + 1))
done

# zqbase: one echo area, 2.
printf 'Echo,16,x,2,0,x,,d,x,x,21:1/101,,0\r\n' > "$work/zq/msgs/msgareas.lqr"
cat > "$work/zq/zqtoss.cfg" <<CFG
address 21:1/101
msgdir $work/zq/msgs
inbound $work/zq/in
outbound $work/zq/out
uplink 21:1/100 SECRET
echo FSX_GEN 2
CFG

# crashmail: the same echo in a JAM area, a dupe ring that holds every MSGID.
cat > "$work/cm/crashmail.prefs" <<CFG
SYSOP "Bench"
LOGFILE "$work/cm/crashmail.log"
LOGLEVEL 1
DUPEFILE "$work/cm/dupes" 20000
DUPEMODE KILL
DEFAULTZONE 21
INBOUND "$work/cm/in"
OUTBOUND "$work/cm/out"
TEMPDIR "$work/cm/tmp"
CREATEPKTDIR "$work/cm/tmp"
PACKETDIR "$work/cm/out"
STATSFILE "$work/cm/crashmail.stats"
AKA 21:1/101.0
DOMAIN "fsxnet"
NODE 21:1/100.0 "" "SECRET"
NETMAIL "NETMAIL" 21:1/101.0 JAM "$work/cm/msg/NETMAIL"
AREA "BAD" 21:1/101.0 JAM "$work/cm/msg/BAD"
AREA "FSX_GEN" 21:1/101.0 JAM "$work/cm/msg/FSX_GEN"
EXPORT 21:1/100.0
CFG

for side in zq cm; do
  cat > "$work/$side/run" <<RUN
#!/bin/sh
n=\$(cat "$work/$side/next")
echo \$((n + 1)) > "$work/$side/next"
cp "$work/packets/run\$n.pkt" "$work/$side/in/\$(printf %08x \$((n + 1))).pkt"
RUN
  echo 0 > "$work/$side/next"
  chmod +x "$work/$side/run"
done
echo "exec \"$build/zqbase\" toss --config \"$work/zq/zqtoss.cfg\" >/dev/null" >> "$work/zq/run"
echo "exec crashmail SETTINGS \"$work/cm/crashmail.prefs\" TOSS >/dev/null" >> "$work/cm/run"

if [ "$area" -gt 0 ]; then
  "$build/bench/ftn_toss" --write-packet "$work/packets/fill.pkt" 0x10000000 "$area"
  cp "$work/packets/fill.pkt" "$work/zq/in/00000000.pkt"
  "$build/zqbase" toss --config "$work/zq/zqtoss.cfg" >/dev/null
  cp "$work/packets/fill.pkt" "$work/cm/in/00000000.pkt"
  crashmail SETTINGS "$work/cm/crashmail.prefs" TOSS >/dev/null
fi
echo "ready: $work/zq/run and $work/cm/run toss $messages messages into an area of $area, $runs times"
