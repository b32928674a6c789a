#!/bin/sh
# One run of bench/soak.sh's second part: the real program on an Xvfb server of its own
# (1280x720x24) and a PulseAudio server of its own with its null sink ulvo_null (both from
# tests/support/), for SECONDS from the moment its music starts; then Escape, which must end
# it with exit code 0. Every minute of wall time it samples the process's resident memory,
# open files and threads, and the share of non-silent bytes in 0.1 s of the sink's monitor;
# the table goes to OUTPUT_DIR/table and to standard output.
# Usage: soak_ulvo.sh ULVO FOLDER_WITH_DATA SECONDS OUTPUT_DIR
set -eu
ulvo=$(realpath "$1")
folder=$2
seconds=$3
out=$4
mkdir -p "$out"
rm -f "$out/table"

support_dir=$(cd "$(dirname "$0")/../tests/support/shell" && pwd)
. "$support_dir/xvfb.sh"
. "$support_dir/pulse.sh"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    support_cleanup
}
trap cleanup EXIT
trap 'exit 1' INT TERM
xvfb_start "$out" 1280x720 || exit 1
pulse_start "$out/pulse" || exit 1
unset SDL_AUDIODRIVER

(cd "$folder" && exec "$ulvo") >"$out/ulvo.log" 2>&1 &
pid=$!
# The music starts once the pictures are loaded: its stream, on the server since the sound
# output opened, is no longer paused ("corked").
i=0
until LC_ALL=C pactl list sink-inputs 2>/dev/null | grep -q "Corked: no"; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 $pid 2>/dev/null; then
        echo "ulvo did not start playing:"; cat "$out/ulvo.log"; exit 1
    fi
    sleep 0.1
done

now() { awk '{ print $1 }' /proc/uptime; }
start=$(now)
# Share of non-silent bytes in 0.1 s of what the sink plays, in %.
heard() {
    parec -d ulvo_null.monitor --raw --format=s16le --rate=44100 --channels=2 2>/dev/null |
        dd bs=17640 count=1 iflag=fullblock 2>/dev/null | tr -d '\000' | wc -c |
        awk '{ printf "%.1f", $1 * 100 / 17640 }'
}

echo "minute wall_s rss_kB fds threads heard%" | tee "$out/table"
minutes=$((seconds / 60))
m=0
while [ $m -le $minutes ]; do
    wait_s=$(now | awk -v s="$start" -v t=$((m * 60)) '{ d = s + t - $1; printf "%.2f", (d > 0 ? d : 0) }')
    sleep "$wait_s"
    if ! kill -0 $pid 2>/dev/null; then
        echo "ulvo ended by itself before minute $m:"; cat "$out/ulvo.log"; pid=""; exit 1
    fi
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
    fds=$(ls "/proc/$pid/fd" | wc -l)
    echo "$m $(now | awk -v s="$start" '{ printf "%.1f", $1 - s }') $rss $fds $threads $(heard)" |
        tee -a "$out/table"
    m=$((m + 1))
done

xdotool key Escape
i=0
while kill -0 $pid 2>/dev/null && [ $i -lt 150 ]; do
    i=$((i + 1))
    sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
    echo "ulvo did not end within 15 s of Escape"; exit 1
fi
rc=0
wait $pid || rc=$?
pid=""
if [ $rc -ne 0 ]; then
    echo "ulvo ended with exit code $rc after Escape:"; cat "$out/ulvo.log"; exit 1
fi
echo "Escape ended ulvo with exit code 0"
