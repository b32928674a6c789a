#!/bin/sh
# The calm show measured for flashing: ulvo-capture records it whole at 60 frames a second,
# unscaled, and ffmpeg's photosensitivity filter rates every frame over the second before it.
# No frame of the calm show may reach 0.6 (1 is the filter's own threshold); the default show,
# measured the same way, must reach it from 55 s, or the measurement sees nothing.
# WCAG 2.3.1's flash thresholds are aimed at too: tests/support/programs/flash_count counts, roughly,
# the general and red flashes in any one second, which must stay at three or fewer.
# Usage: calm_flash_test.sh ULVO_CAPTURE FLASH_COUNT SOURCE_DIR WORK_DIR
set -eu
capture=$1
flash_count=$2
source_dir=$3
work=$4
support_dir=$(dirname "$0")/support/shell
. "$support_dir/checks.sh"

limit=0.6
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd) # the capture runs from the source folder
command -v ffmpeg >/dev/null || {
    echo "FAIL ffmpeg is not installed (tools/install-deps test installs it)"
    exit 1
}

# measure NAME CAPTURE_ARGS...: the filter's badness of every frame, "TIME BADNESS" a line, in
# $work/NAME.badness; the most flashes in a second, general and red, in $work/NAME.flashes. The video goes through a pipe: the whole show is 760 MB unscaled.
measure() {
    name=$1
    shift
    mkfifo "$work/$name.y4m"
    (cd "$source_dir" && exec timeout 400 "$capture" --fps 60 --scale 1 \
        --output "$work/$name.y4m" "$@" >/dev/null 2>"$work/$name.capture.err") &
    capture_pid=$!
    # ffmpeg also hands the frames as RGB to the WCAG flash count, through a second pipe.
    mkfifo "$work/$name.rgb"
    timeout 400 "$flash_count" 320 240 60 <"$work/$name.rgb" >"$work/$name.flashes" &
    count_pid=$!
    timeout 400 ffmpeg -hide_banner -nostdin -nostats -loglevel error -i "$work/$name.y4m" \
        -vf "photosensitivity=frames=60:bypass=1,metadata=print:file=$work/$name.meta" \
        -f null - -map 0:v -f rawvideo -pix_fmt rgb24 -y "$work/$name.rgb" \
        2>"$work/$name.ffmpeg.err" &
    ffmpeg_pid=$!
    capture_status=0
    wait "$capture_pid" || capture_status=$?
    # A program that never opened its pipe leaves the one at the other end waiting: be it.
    [ "$capture_status" -eq 0 ] || timeout 5 sh -c ': >"$1"' sh "$work/$name.y4m" || true
    status=0
    wait "$ffmpeg_pid" || status=$?
    [ "$status" -eq 0 ] || timeout 5 sh -c ': >"$1"' sh "$work/$name.rgb" || true
    count_status=0
    wait "$count_pid" || count_status=$?
    rm -f "$work/$name.y4m" "$work/$name.wav" "$work/$name.rgb"
    failed=0
    if [ "$capture_status" -ne 0 ]; then
        fail "$name: ulvo-capture $* exited with $capture_status (124: still running after" \
            "400 s): $(head -c 500 "$work/$name.capture.err")"
        failed=1
    fi
    if [ "$status" -ne 0 ]; then
        fail "$name: ffmpeg's photosensitivity filter exited with $status (124: still running" \
            "after 400 s): $(head -c 500 "$work/$name.ffmpeg.err")"
        failed=1
    fi
    if [ "$count_status" -ne 0 ]; then
        fail "$name: the flash count exited with $count_status (124: still running after 400 s)"
        failed=1
    fi
    [ "$failed" -eq 0 ] || return 1
    awk '/^frame:/ { split($3, a, ":"); t = a[2] }
         /^lavfi.photosensitivity.badness=/ { split($0, b, "="); print t, b[2] }' \
        "$work/$name.meta" >"$work/$name.badness"
    frames=$(wc -l <"$work/$name.badness")
    # A show of under a minute and a half was not measured whole.
    [ "$frames" -ge 5400 ] || {
        fail "$name: the filter rated $frames frames, not a whole show's"
        return 1
    }
}

# The highest badness from FROM seconds on, as "BADNESS at TIME s".
highest() {
    awk -v from="$2" '$1 >= from && $2 + 0 > max { max = $2 + 0; at = $1 }
                      END { printf "%.3f at %.2f s\n", max, at }' "$work/$1.badness"
}

if measure calm --calm; then
    first=$(awk -v limit=$limit '$2 + 0 >= limit { printf "%.3f at %.3f s", $2, $1; exit }' \
        "$work/calm.badness")
    [ -z "$first" ] || fail "calm show: the filter's badness reaches $limit: $first"
    echo "calm show: highest badness $(highest calm 0)"
    # "general N T" and "red N T": the most flashes in one second, from T seconds.
    while read -r kind count from; do
        case $kind in general | red) ;; *) continue ;; esac
        echo "  most $kind flashes in a second: $count (from $from s)"
        [ "$count" -le 3 ] || fail "calm show: $count $kind flashes in the second from $from s"
    done <"$work/calm.flashes"
    grep -q '^general ' "$work/calm.flashes" || fail "calm show: the flash count gave no result"
fi

# The default show up to its strobe is enough to show that the measurement sees its flashing.
if measure default --seconds 90; then
    echo "default show: highest badness before 55 s $(awk '$1 < 55' "$work/default.badness" |
        awk '$2 + 0 > max { max = $2 + 0; at = $1 } END { printf "%.3f at %.2f s", max, at }'),"
    seen=$(highest default 55)
    echo "  from 55 s $seen"
    case $seen in
    0.* | 1.*) fail "default show: the filter's highest badness from 55 s is $seen, not above 2:" \
        "the measurement does not see the flashing it must see" ;;
    esac
    general=$(awk '$1 == "general" { print $2 }' "$work/default.flashes")
    echo "  most general flashes in a second: $general"
    [ "${general:-0}" -gt 3 ] || fail "default show: the flash count finds ${general:-no} general" \
        "flashes in a second, not more than 3: it does not see the flashing it must see"
fi

checks_done "the filter's ratings are in $work/*.badness"
rm -rf "$work"
