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
support_dir=$(cd "$(dirname "$0")/../support/shell" && pwd)
. "$support_dir/xvfb.sh"
. "$support_dir/pulse.sh"
. "$support_dir/program.sh"
trap support_cleanup EXIT
# As in the other real-window tests: LeakSanitizer's tracer crashes at these SDL processes' exit.
ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
unset SDL_AUDIODRIVER

xvfb_start "$out" 1280x720
wm_start openbox
# A short folder: the server's socket path has a length limit.
support_scratch_dir
sound=$support_scratch_last
pulse_start "$sound"

playing() {
    pactl list short sink-inputs 2>/dev/null | grep -q .
}
start_show() {
    program_start "$out/ulvo-$1.log" sh -c "cd '$(dirname "$data")' && exec '$ulvo'"
    support_wait 200 playing || fail "$1: the show's stream never reached the server in 20 s"
}
# Escape, then the show's exit code within 5 s.
escape() { # what
    press_escape
    program_ends "$1" 5
}

# The server goes for good: Escape during the outage.
start_show outage
pulse_stop
sleep 1
program_gone && fail "outage: the show exited when its sound server went"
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
program_gone && fail "flapping: the show exited while its server flapped"
support_wait 100 playing || fail "flapping: no stream of the show's 10 s after the server stayed"
escape "Escape after the server came back"

checks_done "logs in $out"
echo "the show kept running through the outages, played again, and ended with 0 on Escape"
