#!/bin/sh
# The display on the real SDL host: under an X server of its own, the probe shows its four
# coloured quarters full screen and then in a window; screenshots of the X screen must show
# them where they belong, and Escape must end the probe with exit code 0. In full screen,
# the focus goes to another window and back, after which the probe must draw again; and a
# message box shows over the full screen, captioned "Error", and OK answers it.
# Usage: fb_real_window_test.sh PROBE OUTPUT_DIR
set -eu
probe=$1
out=$2
mkdir -p "$out"
rm -f "$out"/*.png "$out"/display "$out"/*.log

support_dir=$(cd "$(dirname "$0")/support/shell" && pwd)
. "$support_dir/xvfb.sh"
. "$support_dir/screenshot.sh"
. "$support_dir/program.sh"
trap support_cleanup EXIT

xvfb_start "$out" 1280x720
export SDL_AUDIODRIVER=dummy
# Under the sanitizers, the probes on a real X display are checked for memory errors but not
# for leaks: LeakSanitizer's tracer has been seen to crash (signal 11) at the exit of these
# many-threaded SDL processes, failing runs whose code was sound. Leaks of our own code are
# checked by the headless tests, which run the same library code.
ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS

start_probe() { # mode
    program_start "$out/probe-$1.log" "$probe" "$1"
    wait_for_line "$out/probe-$1.log" ready
    sleep 0.5
}

shot() { # name
    screenshot "$out/$1.png"
}

stop_probe() { # mode x y (a point in the window, for the focus)
    xdotool mousemove "$2" "$3"
    press_escape
    before=$failures
    program_ends "$1: the probe, after Escape"
    [ "$failures" -eq "$before" ] || cat "$out/probe-$1.log"
}

# Another application's window, in a corner, to take the focus away.
xlogo -geometry 60x60+1210+650 >"$out/xlogo.log" 2>&1 &
support_started $!
until_window xlogo || { echo "xlogo did not start"; cat "$out/xlogo.log"; exit 1; }

# Full screen on 1280x720: a 4:3 picture 960x720 at x 160, black on both sides. Across, the
# 3x nearest-neighbour picture is not scaled further, so the quarters meet exactly.
start_probe full
shot full
f=$out/full.png
expect_pixel "$f" 150 360 000000 "full screen, left border"
expect_pixel "$f" 1130 360 000000 "full screen, right border"
expect_pixel "$f" 160 0 FF0000 "full screen, top left corner"
expect_pixel "$f" 1119 719 FFFFFF "full screen, bottom right corner"
expect_pixel "$f" 400 180 FF0000 "full screen, red quarter"
expect_pixel "$f" 639 180 FF0000 "full screen, red quarter's edge"
expect_pixel "$f" 640 180 00FF00 "full screen, green quarter's edge"
expect_pixel "$f" 880 180 00FF00 "full screen, green quarter"
expect_pixel "$f" 400 540 0000FF "full screen, blue quarter"
expect_pixel "$f" 880 540 FFFFFF "full screen, white quarter"
# Away and back: the surfaces are restored and the frame drawn after it is shown.
xdotool windowfocus "$(window_id xlogo)"
wait_for_line "$out/probe-full.log" "active 0"
xdotool windowfocus "$(window_id fb_window_probe)"
wait_for_line "$out/probe-full.log" "active 1"
sleep 0.5
shot refocused
f=$out/refocused.png
expect_pixel "$f" 400 180 00FF00 "full screen after the focus came back, left top quarter"
expect_pixel "$f" 880 180 FF0000 "full screen after the focus came back, right top quarter"
expect_pixel "$f" 400 540 FFFFFF "full screen after the focus came back, left bottom quarter"
expect_pixel "$f" 880 540 0000FF "full screen after the focus came back, right bottom quarter"
stop_probe full 640 360

# Windowed: the host shows the 320x200 client area at 2x, the largest whole multiple within
# two thirds of this 1280x720 screen, centred on it (640x400 at 320,160), sharp.
start_probe window
shot window
f=$out/window.png
expect_pixel "$f" 319 160 000000 "window, left of the client area"
expect_pixel "$f" 320 160 FF0000 "window, client top left"
expect_pixel "$f" 959 559 FFFFFF "window, client bottom right"
expect_pixel "$f" 960 560 000000 "window, beyond the client area"
expect_pixel "$f" 639 259 FF0000 "window, red quarter's edge"
expect_pixel "$f" 640 259 00FF00 "window, green quarter's edge"
expect_pixel "$f" 480 260 FF0000 "window, red quarter"
expect_pixel "$f" 800 260 00FF00 "window, green quarter"
expect_pixel "$f" 480 460 0000FF "window, blue quarter"
expect_pixel "$f" 800 460 FFFFFF "window, white quarter"
# The viewer resizes it: the frame stretches over the new client area.
xdotool windowsize --sync "$(window_id fb_window_probe)" 800 500 >/dev/null 2>&1 ||
    xdotool windowsize "$(window_id fb_window_probe)" 800 500
# Until the frame has reached the new client area's corner: a loaded machine redraws late.
resized() {
    shot resized && [ "$(pixel "$out/resized.png" 1119 659)" = ffffff ]
}
support_wait 50 resized || true # the checks below say what the last screenshot showed
f=$out/resized.png
expect_pixel "$f" 520 285 FF0000 "resized window, red quarter"
expect_pixel "$f" 920 285 00FF00 "resized window, green quarter"
expect_pixel "$f" 520 535 0000FF "resized window, blue quarter"
expect_pixel "$f" 1119 659 FFFFFF "resized window, client bottom right"
expect_pixel "$f" 1120 660 000000 "resized window, beyond the client area"
stop_probe window 640 360

# The message box of a fatal error, over the full screen.
start_probe box
# Windows are found with xwininfo: xdotool's search does not see SDL's box.
until_window Error || { echo "FAIL box: no window captioned Error after 30 s"; cat "$out/probe-box.log"; exit 1; }
sleep 0.5
shot box
xwininfo -name Error >"$out/box-window.txt"
if ! grep -q "IsViewable" "$out/box-window.txt"; then
    fail "box: the box is not shown"
fi
box=$(window_id Error)
# A point inside the box, near its top left corner, shows the box, not the frame.
box_x=$(sed -n 's/.*Absolute upper-left X: *//p' "$out/box-window.txt")
box_y=$(sed -n 's/.*Absolute upper-left Y: *//p' "$out/box-window.txt")
got=$(pixel "$out/box.png" $((box_x + 3)) $((box_y + 3)))
case $got in
ff0000 | 00ff00 | 0000ff | ffffff | 000000)
    fail "box: the box's pixel is $got, a colour of the frame beneath it"
    ;;
esac
xdotool windowfocus "$box"
xdotool key Return
program_ends "box: the probe, after OK"
grep -qx "answer 1" "$out/probe-box.log" || { fail "box: OK did not answer the box with IDOK"; cat "$out/probe-box.log"; }

checks_done "screenshots in $out"
echo "all checks passed; screenshots in $out"
