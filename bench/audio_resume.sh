#!/bin/sh
# The show's sound coming back after its output changed under it: the real ulvo on a private
# Xvfb and PulseAudio server (tests/support/), and 8 s after the music started either
#   outage   the server is killed and started again 3 s later on the same socket (default),
#   fresh    the same, with the sinks as a fresh server gives them: no client keeps them short,
#            so the new one's first sound comes over a second late, or
#   move     the show's stream is moved to a second null sink (pactl move-sink-input).
# The monitors are recorded before and after; bench/audio_resume.py finds the show's own sound
# (from ulvo-capture) in the recordings and prints how long after the server's return, or the
# move, the music was heard again, the silence between the last sound before and the first
# after, and how far the sound then is from the picture (the clock). Escape must end the show
# with 0.
# Usage: bench/audio_resume.sh BUILD_DIR [outage|fresh|move]
#        (with the targets ulvo and ulvo-capture built)
set -eu
build=$(cd "$1" && pwd)
fault=${2:-outage}
case $fault in outage | fresh | move) ;; *) echo "usage: $0 BUILD_DIR [outage|fresh|move]" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
support_dir=$root/tests/support
. "$support_dir/pulse.sh"
. "$support_dir/xvfb.sh"
out=$build/bench/audio_resume_$fault
rm -rf "$out"
mkdir -p "$out"
trap support_cleanup EXIT
now() { python3 -c 'import time; print(f"{time.monotonic():.6f}")'; }

# The show's own sound, as it plays it.
mkfifo "$out/ref.y4m"
cat "$out/ref.y4m" >/dev/null &
(cd "$root" && "$build/tools/capture/ulvo-capture" --seconds 30 --scale 1 --output "$out/ref.y4m") \
    >"$out/capture.log" 2>&1

# A null sink with no client that asks for a low latency renders 2 s at a time, so a stream
# that joins it is heard up to 2 s late; no sound card does that. A silent client at 10 ms
# keeps it short, from before the show's stream joins it.
keep_sink_short() { # SOCKET [SINK]
    [ "$fault" != fresh ] || return 0
    PULSE_SERVER=unix:$1 pacat --latency-msec=10 ${2:+-d "$2"} /dev/zero >/dev/null 2>&1 &
    support_started $!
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
sleep 8
if [ "$fault" != move ]; then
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
else
    # The show's stream: the one that is not a pacat keeping a sink short.
    stream=$(LC_ALL=C pactl list sink-inputs | awk '/^Sink Input #/ { id = substr($3, 2) }
        /application.name = / && !/pacat/ { print id }')
    back=$(now)
    pactl move-sink-input "$stream" ulvo_other
fi
sleep 8
kill -0 $ulvo || { echo "ulvo ended while the server was away"; cat "$out/ulvo.log"; exit 1; }
xdotool key Escape
status=0
wait $ulvo || status=$?
echo "Escape ended the show with $status"
kill $recorder $after_recorder 2>/dev/null || true
wait $recorder 2>/dev/null || true
wait $after_recorder 2>/dev/null || true
python3 "$here/audio_resume.py" analyse "$out/ref.wav" "$out/before" "$out/after" "$back" "$fault"
