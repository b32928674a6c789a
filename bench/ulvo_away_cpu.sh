#!/bin/sh
# Processor use of the real program while it is away: full screen on an Xvfb with openbox,
# then Alt+Tab to another window. Against two baselines measured in the same run on the same
# server: the program itself in front over a span as long, and the bare SDL program
# (bench/bare_sdl.cpp) that shows a scaled streaming texture. Each one's own process time
# (utime + stime of all its threads, from /proc/PID/stat) over the span. Prints:
#   front% away% bare% away/front away/bare
#   bench/ulvo_away_cpu.sh path/to/ulvo path/to/bare_sdl [seconds [folder holding data/]]
#   (defaults: 10, the repository root)
set -eu
ulvo=$(realpath "$1")
bare=$(realpath "$2")
span=${3:-10}
folder=$(realpath "${4:-$(dirname "$0")/..}")
[ -d "$folder/data" ] || { echo "no data/ in $folder" >&2; exit 1; }
support_dir=$(cd "$(dirname "$0")/../tests/support/shell" && pwd)
. "$support_dir/xvfb.sh"
work=$(mktemp -d)
trap 'support_cleanup; rm -rf "$work"' EXIT
hz=$(getconf CLK_TCK)
export SDL_AUDIODRIVER=dummy

xvfb_start "$work" 1280x720
wm_start openbox
xlogo -geometry 60x60+1210+650 >/dev/null 2>&1 &
support_started $!

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# The % of one core that PID used over the span.
usage() { # pid
    start=$(ticks "$1")
    sleep "$span"
    end=$(ticks "$1")
    awk -v t=$((end - start)) -v hz="$hz" -v s="$span" 'BEGIN { printf "%.1f", t * 100 / hz / s }'
}

(cd "$folder" && exec "$ulvo") >/dev/null 2>&1 &
pid=$!
support_started $pid
support_wait 300 active_is Ulvo || { echo "the show's window did not come up" >&2; exit 1; }
sleep 3 # its pictures loaded and the music started
front=$(usage $pid)
xdotool key alt+Tab
support_wait 50 active_is xlogo || { echo "Alt+Tab did not take the focus away" >&2; exit 1; }
sleep 1
away=$(usage $pid)
kill $pid
"$bare" >/dev/null 2>&1 &
pid=$!
support_started $pid
sleep 3
bare_use=$(usage $pid)
kill $pid
echo "front% away% bare% away/front away/bare"
awk -v f="$front" -v a="$away" -v b="$bare_use" 'BEGIN {
    printf "%s %s %s %.3f %.3f\n", f, a, b, (f > 0 ? a / f : 0), (b > 0 ? a / b : 0) }'
