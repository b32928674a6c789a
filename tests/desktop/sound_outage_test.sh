#!/bin/sh
# The real show while its sound server misbehaves, on an Xvfb with openbox and a PulseAudio
# server of the test's own: the server killed under the playing show, then brought back and
# killed again several times a second, then back for good. The show never exits for it, plays
# through the server again once it stays (its stream is there again), and Escape ends it with
# 0, pressed during an outage as after it. That the music comes back at the clock's position
# is timed against recordings in audio_pulse_test and bench/audio_resume.sh; this is the
# whole program's side of it.
# Usage: sound_outage_test.sh ULVO DATA_DIR OUTPUT_DIR
set -eu
ulvo=$(realpath "$1")
data=$(realpath "$2")
out=$3
mkdir -p "$out"
out=$(cd "$out" && pwd)
support_dir=$(cd "$(dirname "$0")/../support" && pwd)
. "$support_dir/xvfb.sh"
. "$support_dir/pulse.sh"
. "$support_dir/checks.sh"
show=""
cleanup() {
    [ -n "$show" ] && kill "$show" 2>/dev/null || true
    support_cleanup
}
trap cleanup EXIT
# As in the other real-window tests: LeakSanitizer's tracer crashes at these SDL processes' exit.
ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
unset SDL_AUDIODRIVER

xvfb_start "$out" 1280x720
wm_start openbox
# A short folder: the server's socket path has a length limit.
sound=$(mktemp -d /tmp/ulvo-outage.XXXXXX)
pulse_start "$sound"

playing() {
    pactl list short sink-inputs 2>/dev/null | grep -q .
}
start_show() {
    (cd "$(dirname "$data")" && exec "$ulvo") >"$out/ulvo-$1.log" 2>&1 &
    show=$!
    support_wait 200 playing || fail "$1: the show's stream never reached the server"
}
# Escape, then the show's exit code within 5 s.
escape() { # what
    xdotool key Escape
    i=0
    while kill -0 "$show" 2>/dev/null && [ $i -lt 50 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    if kill -0 "$show" 2>/dev/null; then
        fail "$1: the show still runs 5 s after Escape"
        return
    fi
    rc=0
    wait "$show" || rc=$?
    show=""
    [ "$rc" -eq 0 ] || fail "$1: the show ended with $rc after Escape"
}

# The server goes for good: Escape during the outage.
start_show outage
pulse_stop
sleep 1
kill -0 "$show" 2>/dev/null || fail "outage: the show exited when its sound server went"
escape "Escape during the outage"

# A server that flaps, then stays: the show plays through it again.
pulse_start "$sound"
start_show flapping
for _ in 1 2 3 4 5 6; do
    pulse_stop
    sleep 0.15
    pulse_start "$sound"
    sleep 0.15
done
kill -0 "$show" 2>/dev/null || fail "flapping: the show exited while its server flapped"
support_wait 100 playing || fail "flapping: no stream of the show's 10 s after the server stayed"
escape "Escape after the server came back"

rm -rf "$sound"
checks_done "logs in $out"
echo "the show kept running through the outages, played again, and ended with 0 on Escape"
