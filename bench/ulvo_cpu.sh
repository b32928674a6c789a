#!/bin/sh
# Processor use of the real program running full screen, against the bare SDL program
# (bench/bare_sdl.cpp: a 320x200 streaming texture uploaded every frame and drawn smoothly
# into the 4:3 area at 60 Hz) as its baseline: on an Xvfb server of their own at 1280x720 and
# 1920x1080, with SDL's default renderer (Mesa's llvmpipe there), SDL's dummy audio driver
# and no sound server. The two run in alternating turns on the same server, each turn a fresh
# start; each one's own process time (utime + stime of all its threads, the renderer's
# included, from /proc/PID/stat; not the X server's) and its presents (counted by
# count_presents.so, built beside bare_sdl) are read over the same span after the same
# warm-up. The show's own frames cost more in some parts than in others, so the warm-up says
# which part is measured.
#
# Two ratios, of the medians: of the share of a core, which is what a viewer's machine
# spends, but only while both programs get all the processor they ask for; and of the
# processor time per frame presented, which holds on a machine busy with other work too
# (there a starved program shows fewer frames and takes a smaller share, whatever it costs).
# The load average is printed beside each size.
#   bench/ulvo_cpu.sh path/to/ulvo path/to/bare_sdl [turns [span [warm-up [folder]]]]
#   (defaults: 3 turns of 15 s after 20 s; the folder holding data/: the repository root)
# Prints one line per size and program, then one with the ratios:
#   size program cpu%... frames/s... median-cpu% median-frames/s median-ms/frame
#   size ratio cpu-share ms-per-frame load
set -eu
ulvo=$(realpath "$1")
bare=$(realpath "$2")
turns=${3:-3}
span=${4:-15}
warmup=${5:-20}
here=$(dirname "$0")
folder=$(realpath "${6:-$here/..}")
counter=$(dirname "$bare")/count_presents.so
[ -d "$folder/data" ] || { echo "no data/ in $folder" >&2; exit 1; }
[ -f "$counter" ] || { echo "no $counter" >&2; exit 1; }
support_dir=$here/../tests/support/shell
. "$support_dir/xvfb.sh"
work=$(mktemp -d)
trap 'support_cleanup; rm -rf "$work"' EXIT
hz=$(getconf CLK_TCK)

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
presents() { od -An -tu8 "$work/count" | tr -d ' '; }

# Runs a program on $DISPLAY for warm-up + span seconds; prints its % of one core and its
# presents per second.
measure() {
    head -c 8 /dev/zero >"$work/count"
    (cd "$folder" && SDL_AUDIODRIVER=dummy LD_PRELOAD="$counter" COUNT_PRESENTS="$work/count" \
        exec "$@" >/dev/null 2>&1) &
    pid=$!
    sleep "$warmup"
    start=$(ticks $pid 2>/dev/null) || { echo "$1 ended within $warmup s" >&2; exit 1; }
    first=$(presents)
    sleep "$span"
    end=$(ticks $pid 2>/dev/null) || { echo "$1 ended within $((warmup + span)) s" >&2; exit 1; }
    last=$(presents)
    kill $pid
    wait $pid 2>/dev/null || true
    awk -v t=$((end - start)) -v f=$((last - first)) -v hz="$hz" -v s="$span" \
        'BEGIN { printf "%.1f %.1f", t * 100 / hz / s, f / s }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# size name "cpu fps cpu fps ...": prints the program's line; sets m_cpu, m_ms.
summary() {
    # shellcheck disable=SC2086
    set -- "$1" "$2" $3
    size=$1 name=$2
    shift 2
    cpus="" rates="" costs=""
    while [ $# -ge 2 ]; do
        cpus="$cpus $1"
        rates="$rates $2"
        costs="$costs $(awk -v c="$1" -v f="$2" 'BEGIN { printf "%.3f", (f > 0 ? c * 10 / f : 0) }')"
        shift 2
    done
    # shellcheck disable=SC2086
    m_cpu=$(median $cpus)
    # shellcheck disable=SC2086
    m_ms=$(median $costs)
    # shellcheck disable=SC2086
    echo "$size $name$cpus /$rates $m_cpu $(median $rates) $m_ms"
}

for size in 1280x720 1920x1080; do
    xvfb_start "$work/$size" "$size"
    load=$(cut -d' ' -f1 /proc/loadavg)
    u="" b=""
    i=0
    while [ $i -lt "$turns" ]; do
        u="$u $(measure "$ulvo")"
        b="$b $(measure "$bare")"
        i=$((i + 1))
    done
    summary $size ulvo "$u"
    u_cpu=$m_cpu u_ms=$m_ms
    summary $size bare "$b"
    load="$load-$(cut -d' ' -f1 /proc/loadavg)"
    awk -v size=$size -v uc="$u_cpu" -v bc="$m_cpu" -v um="$u_ms" -v bm="$m_ms" -v load="$load" \
        'BEGIN { printf "%s ratio %.2f %.2f %s\n", size, (bc > 0 ? uc / bc : 0), (bm > 0 ? um / bm : 0), load }'
    support_cleanup
done
