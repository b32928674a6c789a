#!/bin/sh
# Runs a program against a PulseAudio server of its own (tests/support/pulse.sh: a null sink
# whose monitor the program records, no user's server or configuration), stopped at the end.
# Skipped (exit 77) only where pulseaudio is not installed.
# Usage: audio_pulse_test.sh OUTPUT_DIR PROGRAM [ARGS...]
set -eu
out=$1
shift
if ! command -v pulseaudio >/dev/null 2>&1; then
    echo "SKIPPED: pulseaudio is not installed (tools/install-deps test installs it)"
    exit 77
fi
support_dir=$(cd "$(dirname "$0")/support" && pwd)
. "$support_dir/pulse.sh"
rm -rf "$out"
trap support_cleanup EXIT
pulse_start "$out"
unset SDL_AUDIODRIVER

"$@"
