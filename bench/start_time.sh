#!/bin/sh
# The time from the show's start to its title on the screen, against the bare SDL program's
# start to its first frame (bench/bare_sdl.cpp: SDL's default renderer and a full-screen
# window), as a new viewer would see them: on an Xvfb server of their own at 1280x720 with a
# PulseAudio server playing into its null sink, the screen read back to back from the moment
# of the start (first_shown, built beside bare_sdl). The two start in alternating turns, each
# turn a fresh process. The show runs with ULVO_TRACE=1, and its trace splits its time by
# phase: from the start to main (loading the program and its libraries), then each start-up
# step, then from the first frame's hand-over to the title seen on the screen (a little below
# 0 where the picture was seen before the hand-over returned, which waits for the 60 Hz tick).
#   bench/start_time.sh path/to/ulvo path/to/bare_sdl [turns [folder]]
#   (defaults: 5 turns; the folder holding data/: the repository root)
# Prints each turn's two times, then the medians, their ratio and the load average, then the
# median of each phase of the show's start:
#   turn N ulvo S bare S
#   median ulvo S bare S ratio R load L-L
#   phase NAME MS
set -eu
ulvo=$(realpath "$1")
bare=$(realpath "$2")
turns=${3:-5}
here=$(dirname "$0")
folder=$(realpath "${4:-$here/..}")
shown=$(dirname "$bare")/first_shown
[ -d "$folder/data" ] || { echo "no data/ in $folder" >&2; exit 1; }
[ -x "$shown" ] || { echo "no $shown" >&2; exit 1; }
support_dir=$(realpath "$here/../tests/support/shell")
. "$support_dir/xvfb.sh"
. "$support_dir/pulse.sh"
work=$(mktemp -d /tmp/start_time.XXXXXX)
trap 'support_cleanup; rm -rf "$work"' EXIT

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# The start's moment on the monotonic clock and the seconds from it to the first picture:
# PROGRAM OUTPUT; the program's output in OUTPUT.
seen() {
    times=$(cd "$folder" && "$shown" "$2" 20 "$1") || {
        echo "$1 showed nothing; its output:" >&2
        cat "$2" >&2
        exit 1
    }
    echo "$times" | awk '{ printf "%s %.4f", $1, $2 - $1 }'
}

xvfb_start "$work/x" 1280x720
pulse_start "$work/p"
# Only the show reads it.
export ULVO_TRACE=1
load=$(cut -d' ' -f1 /proc/loadavg)
u="" b=""
i=1
while [ "$i" -le "$turns" ]; do
    ut=$(seen "$ulvo" "$work/trace.$i")
    launch=${ut% *}
    ut=${ut#* }
    # The trace's moments, from the start on: loading, the steps, the title on the screen.
    awk -v launch="$launch" -v total="$ut" '
        $2 == "trace:" && $3 == "clock" { main = $4 - launch; printf "load %.1f\n", main * 1000 }
        $2 == "trace:" && $3 != "clock" { gsub(/[(+)]/, "", $6); printf "%s %s\n", $3, $6; last = $4 }
        END { printf "screen %.1f\n", total * 1000 - main * 1000 - last }' \
        "$work/trace.$i" >"$work/phases.$i"
    bt=$(seen "$bare" "$work/bare.$i")
    bt=${bt#* }
    echo "turn $i ulvo $ut bare $bt"
    u="$u $ut"
    b="$b $bt"
    i=$((i + 1))
done
# shellcheck disable=SC2086
mu=$(median $u)
# shellcheck disable=SC2086
mb=$(median $b)
load="$load-$(cut -d' ' -f1 /proc/loadavg)"
awk -v mu="$mu" -v mb="$mb" -v load="$load" \
    'BEGIN { printf "median ulvo %s bare %s ratio %.2f load %s\n", mu, mb, (mb > 0 ? mu / mb : 0), load }'
for phase in $(awk '{ print $1 }' "$work/phases.1"); do
    # shellcheck disable=SC2046
    echo "phase $phase $(median $(cat "$work"/phases.* | awk -v p="$phase" '$1 == p { print $2 }'))"
done
