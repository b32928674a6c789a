#!/bin/sh
# The display under an X11 window manager (openbox on an Xvfb of the test's own), with
# another application's window beside it. The probe, then the show: the window holds
# _NET_WM_STATE_FULLSCREEN at the screen's size; Alt+Tab to the other window makes it
# inactive, and while it is away nothing is drawn (the probe's updates lock and flip nothing;
# the show's screen stays as it was while its frames move on); Alt+Tab back restores full
# screen, and the show is where its music has got to, not where it was left; Escape ends
# each with 0. Then the show in a window (--window and a folder, from /), Alt+Enter both
# ways and in a burst, and the window playing on behind another.
# Usage: openbox_test.sh PROBE ULVO DATA_DIR OUTPUT_DIR
set -eu
probe=$(realpath "$1")
ulvo=$(realpath "$2")
data=$(realpath "$3")
out=$4
support_dir=$(cd "$(dirname "$0")/../support/shell" && pwd)
. "$support_dir/xvfb.sh"
. "$support_dir/screenshot.sh"
. "$support_dir/program.sh"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log
trap support_cleanup EXIT

export SDL_AUDIODRIVER=dummy
# As in the other real-window tests: LeakSanitizer's tracer crashes at these SDL processes' exit.
ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS

xvfb_start "$out" 1280x720
wm_start openbox

shows_picture() { # image
    screenshot "$1" && is_lit "$1"
}
# Full screen as the window manager sees it: the state, and the frame at the screen's size.
expect_fullscreen() { # name what
    id=$(window_id "$1")
    xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN ||
        fail "$2: no _NET_WM_STATE_FULLSCREEN on $1 ($(xprop -id "$id" _NET_WM_STATE))"
    size=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x "," y " " w "x" h }')
    [ "$size" = "0,0 1280x720" ] || fail "$2: $1 is at $size, not the screen's 0,0 1280x720"
}
switch_to() { # name what
    xdotool key alt+Tab
    support_wait 50 active_is "$1" || fail "$2: Alt+Tab did not make $1 the active window"
}
end_with_escape() { # name what
    press_escape "$1"
    program_ends "$2, after Escape"
}

# The other application, small, in a corner.
xlogo -geometry 60x60+1210+650 >"$out/xlogo.log" 2>&1 &
support_started $!
until_window xlogo || { echo "xlogo did not start"; exit 1; }

# The probe: away and back, with what it drew meanwhile. Told of a Wayland compositor that is
# not there, as on a desktop whose compositor has gone: it falls back to X11.
program_start "$out/probe.log" env WAYLAND_DISPLAY=ulvo-no-compositor "$probe" full
wait_for_line "$out/probe.log" ready
sleep 0.5
expect_fullscreen fb_window_probe "probe"
switch_to xlogo "probe, away"
wait_for_line "$out/probe.log" "active 0"
sleep 1
switch_to fb_window_probe "probe, back"
wait_for_line "$out/probe.log" "active 1"
away=$(sed -n 's/^away //p' "$out/probe.log")
# Its loop ran while away (the updates), and they neither locked nor flipped.
echo "$away" | grep -Eq '^updates [1-9][0-9]* locks 0 flips 0$' ||
    fail "probe: while away it was \"$away\", expected some updates, no locks and no flips"
sleep 0.5
expect_fullscreen fb_window_probe "probe, back"
screenshot "$out/probe-back.png"
# Drawn again since it came back: the quarters changed sides.
expect_pixel "$out/probe-back.png" 400 180 00ff00 "probe, back, left top quarter"
expect_pixel "$out/probe-back.png" 880 540 0000ff "probe, back, right bottom quarter"
end_with_escape fb_window_probe "probe"

# The show: away from 1 s to about 18 s of its music, over which its title fades away.
rm -rf "$out/show"
mkdir -p "$out/show"
cp -r "$data" "$out/show/data"
program_start "$out/ulvo.log" sh -c "cd '$out/show' && exec '$ulvo'"
# Its first picture is up once it has loaded the others (slower under the sanitizers).
support_wait 300 shows_picture "$out/show-title.png" ||
    { echo "the show's title did not appear"; cat "$out/ulvo.log"; exit 1; }
sleep 1
expect_fullscreen Ulvo "show"
switch_to xlogo "show, away"
sleep 1
screenshot "$out/show-away-early.png"
sleep 16
screenshot "$out/show-away-late.png"
[ "$(compare -metric AE "$out/show-away-early.png" "$out/show-away-late.png" null: 2>&1)" = 0 ] ||
    fail "show: the screen changed while the show was away"
# ...and what stayed there is the show's window, its last frame, not an empty screen.
awk -v lit="$(lit "$out/show-away-late.png")" 'BEGIN { exit !(lit > 0.2) }' ||
    fail "show: its window is gone while away"
switch_to Ulvo "show, back"
sleep 1
expect_fullscreen Ulvo "show, back"
screenshot "$out/show-back.png"
# Not the frame it was left on: most of the 4:3 picture differs from it.
changed=$(compare -metric AE -fuzz 10% "$out/show-away-late.png" "$out/show-back.png" null: 2>&1 || true)
awk -v c="$changed" 'BEGIN { exit !(c > 960 * 720 / 2) }' ||
    fail "show: back at the frame it was left on ($changed pixels differ), not at the music's position"
end_with_escape Ulvo "show"

# The show in a window, its folder named on the command line from /: 2x on this screen (the
# largest whole multiple within two thirds of it), the title picture sharp in it. Alt+Enter
# to full screen and back; a burst of them leaves one window; it plays on without the focus.
convert "$data/ulvo.gif[0]" -alpha off "$out/title-320.png"
# Pixels of a window's screenshot, brought to 320x200, that differ from the title by over 8%.
title_off() { # image
    convert "$1" -resize '320x200!' -alpha off "$1.small.png"
    compare -metric AE -fuzz 8% "$1.small.png" "$out/title-320.png" null: 2>&1 || true
}
shows_title() { # image
    id=$(window_id Ulvo)
    [ -n "$id" ] && screenshot "$1" "$id" && [ "$(title_off "$1")" -lt 3200 ]
}
window_lit() { # image
    id=$(window_id Ulvo)
    [ -n "$id" ] && screenshot "$1" "$id" &&
        awk -v lit="$(convert "$1" -threshold 5% -format "%[fx:mean]" info:)" 'BEGIN { exit !(lit > 0.2) }'
}
is_fullscreen() {
    xprop -id "$(window_id Ulvo)" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN
}
# Whether the window's picture differs from IMAGE in over a quarter of its pixels.
window_changed() { # image
    screenshot "$out/window-away-late.png" "$(window_id Ulvo)"
    changed=$(compare -metric AE -fuzz 10% "$1" "$out/window-away-late.png" null: 2>&1 || true)
    awk -v c="$changed" 'BEGIN { exit !(c > 640 * 400 / 4) }'
}
expect_window() { # what
    if is_fullscreen; then fail "$1: Ulvo is full screen, not a window"; fi
    size=$(xwininfo -id "$(window_id Ulvo)" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w "x" h }')
    [ "$size" = 640x400 ] || fail "$1: the window's client area is $size, not 640x400"
    n=$(xwininfo -root -tree | grep -c '"Ulvo"' || true)
    [ "$n" = 1 ] || fail "$1: $n windows named Ulvo"
}
(folder=$(cd "$out/show" && pwd) && cd / && exec "$ulvo" --window "$folder") >"$out/window.log" 2>&1 &
program_pid=$!
support_started $program_pid
support_wait 300 shows_title "$out/window-title.png" ||
    { echo "the windowed show's title did not appear"; cat "$out/window.log"; exit 1; }
expect_window "window"
xdotool key alt+Return
support_wait 50 is_fullscreen || fail "Alt+Enter: the window did not go full screen"
sleep 0.5
expect_fullscreen Ulvo "Alt+Enter to full screen"
shows_picture "$out/window-fullscreen.png" || fail "Alt+Enter to full screen: no picture"
xdotool key alt+Return
support_wait 50 window_lit "$out/window-back.png" || fail "Alt+Enter back: no picture in the window"
expect_window "Alt+Enter back to a window"
# Six presses within a fraction of a second: one state at the end, one window, a picture.
for i in 1 2 3 4 5 6; do xdotool key alt+Return; done
sleep 2
n=$(xwininfo -root -tree | grep -c '"Ulvo"' || true)
[ "$n" = 1 ] || fail "Alt+Enter burst: $n windows named Ulvo"
if is_fullscreen; then
    xdotool key alt+Return
    support_wait 50 window_lit "$out/window-burst.png" || fail "after the burst: no picture in the window"
fi
expect_window "after the burst"
# Another window in front: the show goes on, from the title into the pictures (from 15 s).
switch_to xlogo "window, away"
screenshot "$out/window-away-early.png" "$(window_id Ulvo)"
support_wait 300 window_changed "$out/window-away-early.png" ||
    fail "window, away: the show did not go on without the focus"
end_with_escape Ulvo "window"

checks_done "screenshots in $out"
echo "all checks passed; screenshots in $out"
