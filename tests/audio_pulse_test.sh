#!/bin/sh
# Runs a program against a PulseAudio server of its own (tests/support/shell/pulse.sh): a null sink
# (whose monitor the program records), a socket in a directory of its own; stopped at the
# end, also when the program stopped and restarted it itself (ULVO_TEST_PULSE_DIR names the
# server's folder, ULVO_TEST_SUPPORT_DIR the helpers). Skipped (exit 77) only where
# pulseaudio is not installed.
# Usage: audio_pulse_test.sh OUTPUT_DIR PROGRAM [ARGS...]
set -eu
out=$1
shift
if ! command -v pulseaudio >/dev/null 2>&1; then
    echo "SKIPPED: pulseaudio is not installed (tools/install-deps test installs it)"
    exit 77
fi
support_dir=$(cd "$(dirname "$0")/support/shell" && pwd)
. "$support_dir/pulse.sh"
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
cleanup() {
    # A server the program restarted is not this shell's child.
    kill "$(cat "$out/server.pid")" 2>/dev/null || true
    support_cleanup
}
trap cleanup EXIT
unset SDL_AUDIODRIVER
pulse_start "$out"
export ULVO_TEST_PULSE_DIR="$out" ULVO_TEST_SUPPORT_DIR="$support_dir"
"$@"
