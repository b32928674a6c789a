#!/bin/sh
# A soak: the show for an hour, and the real program for ten minutes, with their resident
# memory sampled every minute; flat means the last sample is within 1% of the second (the
# one at minute 1), and, for the real program, as many open files and threads at the end
# as at minute 1. Prints a table per run and a verdict; exits 1 when a run is not flat or
# fails.
#  1. ulvo-capture runs the show on the headless host and the virtual clock, at 60 fps and
#     scale 1, its video written to /dev/null and its sound into a pipe that this script
#     reads: each minute of sound read is a minute of show time, and while the script
#     samples, the capture waits for it. The music is the default one repeated to cover the
#     hour, so the decoder runs all of it; each minute's sound must hold music.
#  2. ulvo on an Xvfb server of its own (1280x720x24) and a PulseAudio null sink of its own
#     (bench/soak_ulvo.sh, through tests/support/), sampled every minute of wall time, then
#     ended with Escape: once with the default music (110 s, after which the strobe goes
#     on), once with the repeated music. Each sample also records 0.1 s of the sink's monitor.
# Both run from a scratch folder whose data/ links the default pictures.
# Usage: bench/soak.sh BUILD_DIR [show-seconds [ulvo-seconds]]   (defaults 3600 and 600;
#        0 leaves a part out)
set -eu
build=$(cd "$1" && pwd)
show_seconds=${2:-3600}
ulvo_seconds=${3:-600}
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../data" && pwd)
capture=$build/tools/capture/ulvo-capture
ulvo=$build/show/ulvo
for program in "$capture" "$ulvo"; do
    [ -x "$program" ] || { echo "no $program: build the targets ulvo-capture and ulvo" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ulvo_soak.XXXXXX")
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The music repeated, long enough for the longest run: the file copied end to end. Each
# copy keeps its LAME header frame, which gives the length of one copy. libmpg123 takes the
# first as the stream's header and, finding the stream going on past that length, decodes
# all of it: each later header frame as a frame of silence, the encoder's delay and padding
# kept at each seam (54 ms of silence in all), and every copy's music exactly as the single
# file's. data/ulvo.mp3 has no ID3 tags to repeat.
music_seconds=110
longest=$((show_seconds > ulvo_seconds ? show_seconds : ulvo_seconds))
copies=$(((longest + music_seconds - 1) / music_seconds))
mkdir "$scratch/default" "$scratch/default/data" "$scratch/long" "$scratch/long/data"
for f in "$data"/*; do
    ln -s "$f" "$scratch/default/data/"
    [ "$(basename "$f")" = ulvo.mp3 ] || ln -s "$f" "$scratch/long/data/"
done
i=0
while [ $i -lt "$copies" ]; do
    cat "$data/ulvo.mp3"
    i=$((i + 1))
done >"$scratch/long/data/ulvo.mp3"

status=0

# The last sample against the second, from a table whose columns are minute, wall seconds,
# resident kB, open files, threads; with `counts`, those two must not have grown either.
verdict() { # table counts|rss
    awk -v counts="$2" '
        $1 ~ /^[0-9]+$/ { n++; rss[n] = $3; fds[n] = $4; threads[n] = $5 }
        END {
            if (n < 2) { print "verdict: NOT FLAT: fewer than two samples"; exit 1 }
            if (rss[2] !~ /^[0-9]+$/ || rss[n] !~ /^[0-9]+$/) {
                print "verdict: NOT FLAT: the process had ended before it was sampled"; exit 1
            }
            change = (rss[n] - rss[2]) * 100 / rss[2]
            flat = change <= 1 && change >= -1
            printf "verdict: resident %d kB at the end, %d kB at minute 1: %+.2f%%", rss[n], rss[2], change
            if (counts == "counts") {
                printf "; open files %d then %d, threads %d then %d", fds[2], fds[n], threads[2], threads[n]
                flat = flat && fds[n] == fds[2] && threads[n] == threads[2]
            }
            print flat ? ": flat" : ": NOT FLAT"
            exit !flat
        }' "$1"
}

# The process's resident kB, open files and threads.
sample() { # pid
    [ -r "/proc/$1/status" ] || { echo "- - -"; return; }
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status")
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$1/status")
    fds=$(ls "/proc/$1/fd" | wc -l)
    echo "$rss $fds $threads"
}

now() { awk '{ print $1 }' /proc/uptime; }

if [ "$show_seconds" -gt 0 ]; then
    minute_bytes=$((60 * 176400))
    minutes=$((show_seconds / 60))
    echo "ulvo-capture: $show_seconds s of show time at 60 fps on the virtual clock, scale 1,"
    echo "video to /dev/null; the music copied $copies times over ($(wc -c <"$scratch/long/data/ulvo.mp3") bytes)"
    mkdir "$scratch/capture"
    ln -s /dev/null "$scratch/capture/soak.y4m"
    mkfifo "$scratch/capture/soak.wav"
    (cd "$scratch/long" && exec "$capture" --seconds "$show_seconds" --scale 1 \
        --output "$scratch/capture/soak.y4m" 2>"$scratch/capture/log") &
    pid=$!
    start=$(now)
    table=$scratch/capture/table
    exec 3<"$scratch/capture/soak.wav"
    # Exactly so many bytes of the sound: whole blocks, and never more (a pipe cannot give
    # back what was read too far). Prints the share of them that is not silence, in %.
    read_sound() { # bytes
        dd bs="$1" count=1 iflag=fullblock <&3 2>/dev/null |
            tr -d '\000' | wc -c | awk -v n="$1" '{ printf "%.1f", $1 * 100 / n }'
    }
    read_sound 44 >/dev/null # the WAV header
    # The first sound comes with the first frame, once the show has loaded and started.
    read_sound 4 >/dev/null
    # The last sample is taken a second before the end, while the capture still runs: the
    # rest of its sound fits in the pipe, and it would end before it could be sampled.
    row() { # minute show-seconds music
        echo "$1 $(now | awk -v s="$start" '{ printf "%.1f", $1 - s }') $(sample $pid) $2 $3" |
            tee -a "$table"
    }
    echo "minute wall_s rss_kB fds threads show_s music%" | tee "$table"
    row 0 0 -
    read_bytes=4
    m=1
    while [ $m -le $minutes ]; do
        to=$((m * minute_bytes))
        [ $((to + 176400)) -gt $((show_seconds * 176400)) ] && to=$((show_seconds * 176400 - 176400))
        music=$(read_sound $((to - read_bytes)))
        read_bytes=$to
        row $m $((to / 176400)) "$music"
        m=$((m + 1))
    done
    cat <&3 >/dev/null # the rest, up to the end
    exec 3<&-
    rc=0
    wait $pid || rc=$?
    pid=""
    if [ $rc -ne 0 ]; then
        echo "ulvo-capture ended with exit code $rc:"
        cat "$scratch/capture/log"
        status=1
    fi
    verdict "$table" rss || status=1
    # The decoder ran the whole hour: every minute held music, not silence.
    silent=$(awk '$7 ~ /^[0-9.]+$/ && $7 < 50 { printf " %s", $1 }' "$table")
    if [ -n "$silent" ]; then
        echo "the music stopped: minutes without it:$silent"
        status=1
    fi
    echo
fi

if [ "$ulvo_seconds" -gt 0 ]; then
    for music in default long; do
        if [ $music = default ]; then
            echo "ulvo: $ulvo_seconds s with the default music (110 s; then the strobe goes on)"
        else
            echo "ulvo: $ulvo_seconds s with the music copied $copies times over ($((copies * music_seconds)) s)"
        fi
        sh "$here/soak_ulvo.sh" "$ulvo" "$scratch/$music" "$ulvo_seconds" "$scratch/ulvo-$music" ||
            status=1
        if [ -s "$scratch/ulvo-$music/table" ]; then
            verdict "$scratch/ulvo-$music/table" counts || status=1
        fi
        echo
    done
fi
exit $status
