#!/bin/sh
# The show's sound and picture when its output changes under it: the real ulvo on a private
# Xvfb and PulseAudio server (tests/support/), and some 20 s into the show (in its fade, where
# each moment has a picture of its own) either
#   outage   the server is killed and started again 3 s later on the same socket (default),
#   move     the show's stream is moved to a second null sink (pactl move-sink-input), or
#   latency  the sink's latency changes: the client that keeps it short leaves, or on a fresh
#            sink one comes;
# on sinks that are either
#   kept     kept short by a silent client at 10 ms from before the show's stream joins (default),
#   fresh    as a fresh server gives them: the new stream's first sound comes over a second late.
# The monitors are recorded before and after; bench/audio_resume.py finds the show's own sound
# (from ulvo-capture) in the recordings and prints how long after the server's return, or the
# move, the music was heard again, the silence between the last sound before and the first
# after, and how far the sound then is from where an unbroken show's would be. Screenshots
# every 0.08 s from 4 s before the change to 16 s after it, matched with ulvo-capture's frames
# (bench/show_time), give the picture's time against real time: how far it strays from the
# offset it had before, and the longest it stood still. Escape must end the show with 0.
# Usage: bench/audio_resume.sh BUILD_DIR [outage|move|latency] [kept|fresh]
#        (with the targets ulvo, ulvo-capture and show_time built)
set -eu
build=$(cd "$1" && pwd)
fault=${2:-outage}
sink=${3:-kept}
case $fault/$sink in
outage/kept | outage/fresh | move/kept | move/fresh | latency/kept | latency/fresh) ;;
*) echo "usage: $0 BUILD_DIR [outage|move|latency] [kept|fresh]" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
support_dir=$root/tests/support/shell
. "$support_dir/pulse.sh"
. "$support_dir/xvfb.sh"
out=$build/bench/audio_resume_${fault}_$sink
rm -rf "$out"
mkdir -p "$out"
trap support_cleanup EXIT
now() { python3 -c 'import time; print(f"{time.monotonic():.6f}")'; }
# The time a virtual machine's host gave to others, in 10 ms ticks: stalls of the whole machine.
stolen() { awk '/^cpu / { print $9 }' /proc/stat; }

# The show's own sound and frames, as it plays them; the frames only as thumbnails.
mkfifo "$out/ref.y4m"
"$build/bench/show_time" frames "$out/ref.y4m" "$out/ref.frames" &
frames=$!
(cd "$root" && "$build/tools/capture/ulvo-capture" --seconds 45 --scale 1 --output "$out/ref.y4m") \
    >"$out/capture.log" 2>&1
wait $frames || { echo "the show's frames were not read"; exit 1; }

# A null sink with no client that asks for a low latency renders 2 s at a time, so a stream
# that joins it is heard up to 2 s late; no sound card does that. A silent client at 10 ms
# keeps it short, from before the show's stream joins it.
keep_sink_short() { # SOCKET [SINK]
    [ "$sink" = kept ] || return 0
    short_client "$1" ${2:+"$2"}
}
short_client() { # SOCKET [SINK]
    PULSE_SERVER=unix:$1 pacat --latency-msec=10 ${2:+-d "$2"} /dev/zero >/dev/null 2>&1 &
    short=$!
    support_started $short
}
pulse_start "$out/p"
keep_sink_short "$out/p/native"
if [ "$fault" = move ]; then
    pactl load-module module-null-sink sink_name=ulvo_other rate=44100 channels=2 >/dev/null
    keep_sink_short "$out/p/native" ulvo_other
    # The second sink is recorded from the start, so that its first sound is the move's.
    python3 "$here/audio_resume.py" record "$out/after" ulvo_other.monitor &
    after_recorder=$!
    support_started $after_recorder
fi
xvfb_start "$out/x"
python3 "$here/audio_resume.py" record "$out/before" &
recorder=$!
support_started $recorder
(cd "$root" && exec "$build/show/ulvo") >"$out/ulvo.log" 2>&1 &
ulvo=$!
i=0
until LC_ALL=C pactl list sink-inputs 2>/dev/null | grep -q "Corked: no"; do
    i=$((i + 1))
    [ $i -lt 600 ] && kill -0 $ulvo 2>/dev/null || { echo "ulvo did not play"; exit 1; }
    sleep 0.1
done
# The show's time runs some 2 s behind the stream's start (the show loads first), and its
# title, a still picture, lasts 15 s: the screenshots start when the fade has.
sleep 18
stolen_before=$(stolen)
"$build/bench/show_time" watch "$out/shots" &
watcher=$!
support_started $watcher
sleep 4
fault_at=$(now)
if [ "$fault" = outage ]; then
    kill -9 "$(cat "$out/p/server.pid")"
    wait $recorder 2>/dev/null || true
    # The new server starts on a socket of its own and is given the show's 3 s after the
    # kill, once its sink has left its first long block.
    sleep 0.3
    (pulse_start "$out/q" && keep_sink_short "$out/q/native")
    support_started "$(cat "$out/q/server.pid")"
    sleep 2.7
    rm -f "$out/p/native"
    mv "$out/q/native" "$out/p/native"
    back=$(now)
    python3 "$here/audio_resume.py" record "$out/after" &
    after_recorder=$!
    support_started $after_recorder
elif [ "$fault" = move ]; then
    # The show's stream: the one that is not a pacat keeping a sink short.
    stream=$(LC_ALL=C pactl list sink-inputs | awk '/^Sink Input #/ { id = substr($3, 2) }
        /application.name = / && !/pacat/ { print id }')
    back=$(now)
    pactl move-sink-input "$stream" ulvo_other
else
    back=$fault_at
    if [ "$sink" = kept ]; then
        kill "$short"
    else
        short_client "$out/p/native"
    fi
    # The same sink plays on, so its one recording has both sides.
    after_recorder=
fi
sleep 16
kill $watcher 2>/dev/null || true
wait $watcher || { echo "the screenshots were not taken"; exit 1; }
echo "time the host gave to others meanwhile: $((($(stolen) - stolen_before) * 10)) ms of the cores'"
kill -0 $ulvo || { echo "ulvo ended while the server was away"; cat "$out/ulvo.log"; exit 1; }
xdotool key Escape
status=0
wait $ulvo || status=$?
echo "Escape ended the show with $status"
kill $recorder $after_recorder 2>/dev/null || true
wait $recorder 2>/dev/null || true
[ -z "$after_recorder" ] || wait $after_recorder 2>/dev/null || true
"$build/bench/show_time" match "$out/ref.frames" "$out/shots" >"$out/shown"
if [ "$fault" = latency ]; then
    ln -s before.raw "$out/after.raw"
    ln -s before.stamps "$out/after.stamps"
fi
python3 "$here/audio_resume.py" analyse "$out/ref.wav" "$out/before" "$out/after" "$back" "$fault" \
    "$fault_at" "$out/shown"
