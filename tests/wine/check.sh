#!/bin/sh
# Runs the Windows build under Wine, in a Wine virtual desktop inside an Xvfb of its own,
# with a PulseAudio server of its own whose null sink plays in real time:
#   - the audio library's checks (tests/wine/bass_check.exe on tones made here), its decoded
#     samples against libmpg123's (tests/make_tone compare), and the MP3 reader's layout and
#     the decoded length of each kind of file against Linux's (make_tone kinds); the PulseAudio server
#     killed under a playing stream and back 2.5 s later: the position runs on, the sound
#     plays again;
#   - ulvo.exe with the default data/: the title fills the 320x200 mode, Escape ends it with 0;
#   - ulvo.exe with a picture missing: the message box is seen on the screenshot, above the
#     display that stepped out of full screen for it, and the exit code is 1;
#   - ulvo.exe --window --calm on a show's folder from elsewhere: the title in a window,
#     Alt+Enter to the 320x200 mode and back, Escape; --help, a folder without a show and an
#     unknown option answered in a message box, with exit codes 0, 1 and 2.
# Skips, with a line that says why, where Wine or PulseAudio cannot be installed.
#   tests/wine/check.sh MINGW_BUILD NATIVE_BUILD [UNPACKED_ZIP]
# With UNPACKED_ZIP (the folder ulvo-VERSION/ of the Windows zip), the show that runs is that
# folder's ulvo.exe, from that folder, on its own data/.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
mingw=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)
out=$mingw/wine # the prefix (made once, then reused), screenshots, logs
. "$root/tests/support/shell/checks.sh"

skip() {
    echo "wine check: SKIPPED: $*"
    exit 0
}

"$root/tools/install-deps" wine || skip "the packages wine64, pulseaudio and pulseaudio-utils cannot be installed"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || skip "no wine64 program"

bass_check=$mingw/tests/wine/bass_check.exe
ulvo=$mingw/show/ulvo.exe
show_dir=$root
if [ -n "${3:-}" ]; then
    show_dir=$(cd "$3" && pwd)
    ulvo=$show_dir/ulvo.exe
fi
for f in "$bass_check" "$native/tests/make_tone" "$native/tests/find_picture"; do
    [ -f "$f" ] || fatal "$f is not built"
done

# Only DLLs that Windows ships: no C++ runtime, no ddraw.dll (loaded at run time).
for exe in "$bass_check" "$ulvo"; do
    [ -f "$exe" ] || continue
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
        tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
    echo "$(basename "$exe") imports: $dlls"
    for dll in $dlls; do
        case $dll in
        kernel32.dll | user32.dll | gdi32.dll | ole32.dll | oleaut32.dll | winmm.dll | msacm32.dll | msvcrt.dll | advapi32.dll) ;;
        *) fatal "$(basename "$exe") needs $dll" ;;
        esac
    done
done

support_dir=$root/tests/support/shell
. "$support_dir/xvfb.sh"
. "$support_dir/pulse.sh"
. "$support_dir/screenshot.sh"
. "$support_dir/program.sh"

mkdir -p "$out"
run=$(mktemp -d /tmp/ulvo-wine.XXXXXX) # short: the PulseAudio socket path has a length limit
wineserver=${wine%64}server64
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    support_cleanup
    rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

export WINEPREFIX="$out/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

start=$(date +%s)
xvfb_start "$out" 640x480 || fatal "Xvfb did not start (see $out/xvfb.log)"
pulse_start "$run/pulse" || fatal "PulseAudio did not start"

# The prefix: made once in the build folder, with a virtual desktop and PulseAudio output.
if [ ! -f "$WINEPREFIX/.ulvo-ready" ]; then
    echo "making the Wine prefix (once)"
    rm -rf "$WINEPREFIX"
    {
        "$wine" wineboot -i
        "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d ulvo /f
        "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v ulvo /d 640x480 /f
        # PulseAudio only: an ALSA null device would race the clock.
        "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f
        "$wineserver" -w
    } >"$out/wineboot.log" 2>&1 || fatal "could not make the Wine prefix (see $out/wineboot.log)"
    touch "$WINEPREFIX/.ulvo-ready"
fi
# One Wine server for the whole check, kept until the cleanup ends it. Left to itself it exits
# 3 s after its last program, and a program started in that moment (this check starts one
# after another) can find it going and end with exit code 1 before it runs: seen once in 20
# runs under load, on ulvo.exe --help, and made again with `wine cmd /c exit 0` 3.1 s after
# the one before.
"$wineserver" -p </dev/null >/dev/null 2>&1 || fatal "the Wine server did not start"
echo "Xvfb, PulseAudio and the Wine prefix ready after $(($(date +%s) - start)) s"

echo "== the audio library on waveOut"
tones=$run/tones
mkdir -p "$tones"
"$native/tests/make_tone" "$tones/stereo.mp3" 44100 2 6
"$native/tests/make_tone" "$tones/mono.mp3" 22050 1 6
"$native/tests/make_tone" "$tones/short.mp3" 48000 2 1
(cd "$tones" && timeout 120 "$wine" "$bass_check" errors) || fatal "bass_check errors"
# The rate is judged over the half second in which Wine's output had the fewest gaps (see
# bass_check). Under two busy cores every one of 14 checks passed at its first run (the fastest
# half second, where logged, at 1.00 to 1.02 of the rate, against a line at 0.9), so a check
# that fails is a fault to find, not the machine: it is not run again.
rate_check() { # FILE WHAT
    (cd "$tones" && timeout 120 "$wine" "$bass_check" rate "$1" 5) || fatal "bass_check rate, $2"
}
rate_check stereo.mp3 "44100 Hz stereo"
rate_check mono.mp3 "22050 Hz mono"
(cd "$tones" && timeout 120 "$wine" "$bass_check" end short.mp3 1) || fatal "bass_check end, 48000 Hz"
# Decoded, each file is as long as libmpg123 makes it on Linux, and its samples are where
# libmpg123 puts them: the encoder's delay and padding that the LAME tag states are left out
# on both systems. At 44100 Hz to the sample; other rates within the 10 frames (0.23 ms) by
# which libsyn123's resampling filter delays them on Linux and the linear one here does not.
for format in 44100:2:0 48000:2:10 22050:1:10 32000:1:10; do
    rate=${format%%:*}
    channels=${format#*:}
    lag=${channels#*:}
    channels=${channels%:*}
    name=click-$rate-$channels
    "$native/tests/make_tone" click "$tones/$name.mp3" "$rate" "$channels" 1
    # Once in 20 runs under load this ended at once without a line of its own: its exit code
    # says how, the next time.
    (cd "$tones" && timeout 120 "$wine" "$bass_check" decode "$name.mp3" "$name.raw") ||
        fatal "bass_check decode $name.mp3: exit code $?"
    "$native/tests/make_tone" compare "$tones/$name.mp3" "$tones/$name.raw" "$lag" ||
        fatal "$name.mp3 decodes otherwise than with libmpg123"
done

# One layout and one length for each kind of file, as libmpg123 gives them on Linux; the
# kinds the codec does not play (Layer I and II, the free format) refused. Wine's MP3 codec
# is itself built on libmpg123: this checks our part (which file is taken, from which frame,
# and which samples are kept), not how Windows' own codec decodes.
"$native/tests/make_tone" kinds "$tones"
(cd "$tones" && timeout 120 "$wine" "$bass_check" kinds kinds.txt) || fatal "bass_check kinds"

echo "== waveOut when its sound server goes away and comes back"
"$native/tests/make_tone" "$tones/long.mp3" 44100 2 12
(cd "$tones" && timeout 120 "$wine" "$bass_check" comeback long.mp3 10) >"$out/comeback.log" 2>&1 &
comeback=$!
sleep 3
pulse_stop
# Back 2.5 s later. A new null sink renders its first 2 s at once, and takes a stream only
# after them (no sound card does that); so the new server starts in a folder of its own, a
# silent client at 10 ms keeps its sink short, and only then is its socket put in the old one's
# place.
(pulse_start "$run/back" && {
    pacat --latency-msec=10 /dev/zero >/dev/null 2>&1 &
    echo $! >"$run/back/pacat.pid"
}) || fatal "PulseAudio did not start again"
support_started "$(cat "$run/back/server.pid")"
support_started "$(cat "$run/back/pacat.pid")"
sleep 2.4
mv "$run/back/native" "$run/pulse/native"
sleep 2.5
# Non-silent bytes in 0.2 s of what the sink plays.
heard=$(parec -d ulvo_null.monitor --raw --format=s16le --rate=44100 --channels=2 2>/dev/null |
    dd bs=35280 count=1 iflag=fullblock 2>/dev/null | tr -d '\000' | wc -c)
rc=0
wait "$comeback" || rc=$?
cat "$out/comeback.log"
echo "2.5 s after the server's return, $((heard * 100 / 35280))% of the sink's bytes are sound"
[ "$rc" = 0 ] || fatal "bass_check comeback"
[ "$heard" -gt 3528 ] || fatal "waveOut did not play again after its sound server came back"

if [ ! -f "$ulvo" ]; then
    echo "wine check: the show's part SKIPPED: this tree builds no ulvo.exe yet (no show or display library)"
    echo "wine check: passed in $(($(date +%s) - start)) s"
    exit 0
fi

now_ms() { echo $(($(date +%s%N) / 1000000)); }
tenths() { echo "$(($1 / 1000)).$(($1 % 1000 / 100))"; } # milliseconds as seconds

# The virtual desktop's X window, and a screenshot of it.
desktop_window() { xdotool search --name 'Wine desktop' 2>/dev/null | head -n 1; }
shoot() {
    window=$(desktop_window)
    [ -n "$window" ] && screenshot "$1" "$window" 2>/dev/null
}
size_of() { identify -format '%wx%h' "$1" 2>/dev/null; }
# Pixels of $1 that differ from $2 by more than a few per cent.
differing() { compare -metric AE -fuzz 6% "$1" "$2" null: 2>&1 || true; }
# start_in DIR LOG ARGS...: runs ulvo.exe with ARGS from DIR (program.sh's program_start), as
# $show.
start_in() {
    dir=$1 log=$2
    shift 2
    program_start "$log" sh -c 'cd "$0" && exec "$@"' "$dir" "$wine" "$ulvo" "$@"
    show=$program_pid
}

# box_up TITLE WHAT LOG: waits up to 30 s for a window titled TITLE (a regular expression) of
# the program $show; its id is then in $box. Fails naming WHAT, and whether the program is
# still waiting or ended without one, with a screenshot.
box_up() {
    box=""
    for _ in $(seq 60); do
        box=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
        [ -n "$box" ] && return 0
        kill -0 "$show" 2>/dev/null || break
        sleep 0.5
    done
    shoot "$shots/no-box.png" || true
    if kill -0 "$show" 2>/dev/null; then
        kill "$show" 2>/dev/null || true
        fatal "$2: no message box after 30 s ($shots/no-box.png, $3)"
    fi
    rc=0
    wait "$show" || rc=$?
    echo "$3:"
    cat "$3"
    fatal "$2: ended with exit code $rc without a message box ($shots/no-box.png, $3)"
}

shots=$out/shots
rm -rf "$shots"
mkdir -p "$shots"
convert "$root/data/ulvo.gif[0]" -alpha off "$shots/title-expected.png"
convert "$shots/title-expected.png" -depth 8 "$shots/title-expected.ppm"
# Where the title is on a screenshot, as "X,Y DIFFERING"; nothing where it is not there.
title_at() {
    convert "$1" -alpha off -depth 8 "$shots/found.ppm" 2>/dev/null &&
        "$native/tests/find_picture" "$shots/found.ppm" "$shots/title-expected.ppm" 640 || true
}

echo "== ulvo.exe with the default data/"
launched=$(now_ms)
start_in "$show_dir" "$out/ulvo.log"
found=""
for i in $(seq 60); do
    if shoot "$shots/now.png" && [ "$(size_of "$shots/now.png")" = 320x200 ] &&
        [ "$(differing "$shots/now.png" "$shots/title-expected.png")" -lt 640 ]; then
        found=$i
        mv "$shots/now.png" "$shots/title.png"
        break
    fi
    sleep 0.5
done
[ -n "$found" ] || fatal "the title picture never filled the 320x200 desktop (last screenshot: $shots/now.png)"
titled=$(now_ms)
echo "the title fills the 320x200 desktop $(tenths $((titled - launched))) s after launch, $(differing "$shots/title.png" "$shots/title-expected.png") pixels off ulvo.gif ($shots/title.png)"
# What the sink plays from here on: the title's length is weighed against the music heard, not
# the wall clock. Under load a sound server that runs dry plays silence, and the show's clock,
# which is the heard sound, rightly holds with it. (The music has no silent 10 ms in its
# first 25 s.)
parec -d ulvo_null.monitor --raw --format=s16le --rate=44100 --channels=2 \
    >"$out/title-sound.raw" 2>/dev/null &
recorder=$!
support_started "$recorder"
pactl list short sink-inputs | grep -q . || fatal "no sound stream reached PulseAudio"
echo "the music plays: $(pactl list short sink-inputs | wc -l) stream(s) on the null sink"
# Past 15 s of music the pictures fade under noise: neither early (a clock that races)
# nor late (one that stalls).
changed=""
while [ $(($(now_ms) - titled)) -lt 25000 ]; do
    shot=$(now_ms)
    shoot "$shots/fade.png" && [ "$(differing "$shots/fade.png" "$shots/title-expected.png")" -gt 6400 ] && {
        changed=$((shot - titled))
        break
    }
    sleep 0.2
done
kill "$recorder" 2>/dev/null || true
wait "$recorder" 2>/dev/null || true
# Each line of od is 10 ms of sound; a line of zeros is silence.
heard=$(($(od -An -v -tx1 -w1764 "$out/title-sound.raw" | grep -cv '^[ 0]*$' || true) * 10))
recorded=$(($(wc -c <"$out/title-sound.raw") / 1764 * 10))
[ -n "$changed" ] || fatal "the title is still on screen 25 s after it appeared, $(tenths "$heard") s of music heard in $(tenths "$recorded") s ($shots/fade.png)"
echo "the fades begin $(tenths "$changed") s after the title appeared, $(tenths "$heard") s of music heard in $(tenths "$recorded") s ($shots/fade.png)"
if [ "$heard" -lt 13000 ] || [ "$heard" -gt 21000 ]; then
    fatal "the title should last about 15 s of the music heard"
fi
xdotool windowfocus --sync "$(desktop_window)" 2>/dev/null || true
xdotool key Escape
program_ends "Escape (see $out/ulvo.log)" 15
echo "Escape ends it with exit code 0"

echo "== ulvo.exe with 17.jpg missing"
missing=$run/missing
mkdir -p "$missing/data"
for f in "$root"/data/*; do ln -s "$f" "$missing/data/"; done
rm "$missing/data/17.jpg"
start_in "$missing" "$out/ulvo-missing.log"
box_up '^Error$' "missing picture" "$out/ulvo-missing.log"
sleep 0.5
shoot "$shots/message.png" || fatal "no screenshot of the message box"
[ "$(size_of "$shots/message.png")" = 320x200 ] || fatal "the message box came without the 320x200 mode"
echo "the message box \"Error\" is up while the 320x200 mode is in force ($shots/message.png)"
# Whether it can be seen: the box's own rectangle on the screenshot is mostly light (its face
# and text), where the display, had it stayed above, would leave it black.
geometry=$(xwininfo -id "$box" | awk '/Relative upper-left X/ {x = $NF} /Relative upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print w "x" h "+" x "+" y}')
lit=$(convert "$shots/message.png" -crop "$geometry" -colorspace gray -threshold 50% \
    -format '%[fx:int(mean*w*h)] of %[fx:w*h]' info:)
[ "${lit%% *}" -gt $((${lit##* } / 2)) ] ||
    fatal "the message box is not seen: $lit pixels of its rectangle $geometry light ($shots/message.png)"
echo "it is seen above the display: $lit pixels of its rectangle $geometry light"
kill -0 "$show" 2>/dev/null || fatal "ulvo.exe ended before its message box was answered"
# The box has the keyboard focus inside the desktop: Return presses its OK button.
for _ in 1 2 3 4 5; do
    xdotool key Return
    sleep 1
    kill -0 "$show" 2>/dev/null || break
done
program_ends "missing picture (see $out/ulvo-missing.log)" 10 1
echo "answering it ends the program with exit code 1"
# The mode it was in goes with it: Wine's desktop ends with its last program, or, still there
# (under load it can outlive the program, and the next program started then is shown in it),
# is back at 640x480.
left="at 320x200"
for _ in $(seq 40); do
    if [ -z "$(desktop_window)" ]; then
        left=""
        break
    fi
    if shoot "$shots/after-missing.png" && [ "$(size_of "$shots/after-missing.png")" = 640x480 ]; then
        left=""
        break
    fi
    sleep 0.5
done
[ -z "$left" ] ||
    fatal "the desktop is still at 320x200 20 s after the program's end ($shots/after-missing.png)"
echo "after it no desktop is left in its mode"
echo "== ulvo.exe --window --calm on a show's folder, started elsewhere; Alt+Enter both ways"
windows_path() { echo "Z:$1" | tr / '\\'; }
# shot_until STEP FILE SIZE [title|window]: a screenshot of the desktop at SIZE with the title
# filling it ("title"), or in a window's client area ("window": below and right of the desktop's
# corner, where a frame and a caption put it), looked for for up to 20 s; the title's place is
# then in $at. Fails naming STEP and what the last screenshot showed.
shot_until() {
    at=""
    seen="no screenshot"
    for _ in $(seq 40); do
        if shoot "$2"; then
            seen="$(size_of "$2")"
            if [ "$seen" = "$3" ]; then
                at=$(title_at "$2")
                seen="$seen, the title: ${at:-not there}"
                case $4:$at in
                window:0,* | window:*,0\ *) ;;
                window:[0-9]*) return 0 ;;
                title:"0,0 "*) return 0 ;;
                esac
            fi
        fi
        sleep 0.5
    done
    fatal "$1: not after 20 s: last seen a $seen desktop ($2)"
}
start_in "$run" "$out/ulvo-window.log" --window --calm "$(windows_path "$show_dir")"
shot_until "--window: a window with the title on the 640x480 desktop" "$shots/window.png" 640x480 window
echo "--window: the title in a window's client area at ${at%% *}, the desktop left at 640x480 ($shots/window.png)"
# Inside Wine's desktop a window has the keyboard once the viewer clicks it.
xdotool windowfocus --sync "$(desktop_window)" 2>/dev/null || true
place=${at%% *}
xdotool mousemove --window "$(desktop_window)" $((${place%,*} + 160)) $((${place#*,} + 100)) click 1
sleep 0.5
xdotool key alt+Return
shot_until "Alt+Enter: the title filling the 320x200 mode" "$shots/window-full.png" 320x200 title
echo "Alt+Enter: full screen, the title filling the 320x200 mode ($shots/window-full.png)"
xdotool key alt+Return
shot_until "Alt+Enter again: a window with the title on the 640x480 desktop" "$shots/window-back.png" 640x480 window
echo "Alt+Enter again: back in a window, the title at ${at%% *} ($shots/window-back.png)"
xdotool key Escape
program_ends "--window, Escape (see $out/ulvo-window.log)" 15
echo "Escape ends it with exit code 0"

echo "== ulvo.exe's answers in a message box: --help, a folder without a show, an unknown option"
# answered NAME CODE ARGS...: a box captioned ulvo comes up, Return answers it, and the program
# ends with CODE without having changed the desktop's mode.
answered() {
    name=$1 code=$2
    shift 2
    # The box of the program before may take a moment to go; this one's is looked for after.
    for _ in $(seq 50); do
        [ -z "$(xdotool search --name '^ulvo$' 2>/dev/null)" ] && break
        sleep 0.2
    done
    start_in "$run" "$out/ulvo-$name.log" "$@"
    box_up '^ulvo$' "$name" "$out/ulvo-$name.log"
    shoot "$shots/box-$name.png" || true
    [ "$(size_of "$shots/box-$name.png")" = 640x480 ] || fatal "$name: the desktop's mode changed ($shots/box-$name.png)"
    for _ in $(seq 10); do
        xdotool key Return
        sleep 1
        kill -0 "$show" 2>/dev/null || break
    done
    program_ends "$name (see $out/ulvo-$name.log)" 10 "$code"
    echo "$name: a box ($shots/box-$name.png), answered, exit code $code"
}
answered help 0 --help
mkdir -p "$run/no-show/data"
answered no-show 1 "$(windows_path "$run/no-show")"
answered unknown 2 --fullscreen

checks_done "see $out"
echo "wine check: passed in $(($(date +%s) - start)) s"
