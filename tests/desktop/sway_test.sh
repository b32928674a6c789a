#!/bin/sh
# The display on a Wayland desktop: sway headless with two outputs, the first at scale 2,
# Xwayland running and DISPLAY set, no SDL_VIDEODRIVER. The probe must choose SDL's Wayland
# driver (an xdg_shell window, not Xwayland's), cover the output it starts on at that output's
# own pixels (the 3x columns meet exactly, which a half-size buffer enlarged by the compositor
# blurs), leave the other output untouched, and end with 0 on Escape typed through wtype.
# Where the compositor refuses full screen, the picture stays 4:3, centred in the window it gets.
# The show itself then runs there too: its 4:3 picture between black bars, and Escape; and in
# a window (--window), tiled, with Alt+Enter to full screen and back.
# Usage: sway_test.sh PROBE ULVO DATA_DIR OUTPUT_DIR
set -eu
probe=$(realpath "$1")
ulvo=$(realpath "$2")
data=$(realpath "$3")
out=$4
support_dir=$(cd "$(dirname "$0")/../support/shell" && pwd)
. "$support_dir/wayland.sh"
. "$support_dir/screenshot.sh"
. "$support_dir/program.sh"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log
trap support_cleanup EXIT

unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
# As in the X11 tests: LeakSanitizer's tracer crashes at the exit of these SDL processes.
ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS

sway_start "$out/sway" 1280x720@2 1280x720
[ -n "${DISPLAY:-}" ] || { echo "Xwayland's DISPLAY is not set"; exit 1; }


# The sway tree's facts about one window: its shell, whether it is full screen, its output's
# name and its size in logical pixels.
window_facts() { # app_id
    swaymsg -t get_tree -r | jq -r --arg id "$1" '
        .nodes[] | select(.type == "output") | .name as $output |
        .. | objects | select(.app_id? == $id or .window_properties?.class? == $id) |
        "\(.shell) \(.fullscreen_mode) \($output) \(.rect.width)x\(.rect.height)"'
}
end_with_escape() { # what
    press_escape
    # wtype's keyboard is new to the window each time, and under load its key has been lost
    # before the window had bound it (once in 17 runs with both cores busy): then, as a viewer
    # would, a second press.
    support_wait 50 program_gone || press_escape
    program_ends "$1, after Escape"
}

sway_screenshot "$out/second-before.png" HEADLESS-2

# Full screen on the scale-2 output: 1280x720 pixels, a 4:3 picture 960x720 at x 160.
program_start "$out/probe-full.log" "$probe" full
wait_for_line "$out/probe-full.log" ready
sleep 0.5
facts=$(window_facts fb_window_probe)
[ "$facts" = "xdg_shell 1 HEADLESS-1 640x360" ] ||
    fail "driver: the probe's window is \"$facts\", expected \"xdg_shell 1 HEADLESS-1 640x360\""
sway_screenshot "$out/full.png" HEADLESS-1
sway_screenshot "$out/second.png" HEADLESS-2
f=$out/full.png
[ "$(identify -format %wx%h "$f")" = 1280x720 ] || fail "scale 2: the output is not 1280x720"
expect_pixel "$f" 150 360 000000 "full screen, left border"
expect_pixel "$f" 1130 360 000000 "full screen, right border"
expect_pixel "$f" 160 0 ff0000 "full screen, top left corner"
expect_pixel "$f" 1119 719 ffffff "full screen, bottom right corner"
expect_pixel "$f" 400 180 ff0000 "full screen, red quarter"
expect_pixel "$f" 639 180 ff0000 "full screen at the output's pixels, red quarter's edge"
expect_pixel "$f" 640 180 00ff00 "full screen at the output's pixels, green quarter's edge"
expect_pixel "$f" 880 540 ffffff "full screen, white quarter"
[ "$(compare -metric AE "$out/second-before.png" "$out/second.png" null: 2>&1)" = 0 ] ||
    fail "the second output changed while the probe was full screen on the first"
end_with_escape "full screen"

# A compositor that will not give full screen: the show stays in the window it gets, here
# floating at 100,50 (200,100 in pixels) at its own size, the output's, and draws the picture
# 4:3 in it, 960x720 pixels from 360,100, black on its left; and Escape still ends it.
swaymsg 'for_window [app_id="fb_window_probe"] "fullscreen disable, floating enable, move position 100 50"' >/dev/null
program_start "$out/probe-refused.log" "$probe" full
wait_for_line "$out/probe-refused.log" ready
sleep 0.5
facts=$(window_facts fb_window_probe)
[ "$facts" = "xdg_shell 0 HEADLESS-1 640x360" ] ||
    fail "refused: the probe's window is \"$facts\", expected \"xdg_shell 0 HEADLESS-1 640x360\""
sway_screenshot "$out/refused.png" HEADLESS-1
f=$out/refused.png
background=$(pixel "$out/second-before.png" 640 360)
expect_pixel "$f" 100 360 "$background" "refused full screen, the desktop beside the window"
expect_pixel "$f" 640 50 "$background" "refused full screen, the desktop above the window"
expect_pixel "$f" 280 360 000000 "refused full screen, left of the picture"
expect_pixel "$f" 600 280 ff0000 "refused full screen, red quarter"
expect_pixel "$f" 1080 280 00ff00 "refused full screen, green quarter"
expect_pixel "$f" 600 640 0000ff "refused full screen, blue quarter"
expect_pixel "$f" 1080 640 ffffff "refused full screen, white quarter"
end_with_escape "refused full screen"

# The show: its first picture, 4:3 between black bars, on the output it starts on.
rm -rf "$out/show"
mkdir -p "$out/show"
cp -r "$data" "$out/show/data"
program_start "$out/ulvo.log" sh -c "cd '$out/show' && exec '$ulvo'"
# Its first picture is up once it has loaded the others (slower under the sanitizers).
shows_picture() {
    sway_screenshot "$out/show.png" HEADLESS-1 && is_lit "$out/show.png"
}
support_wait 300 shows_picture || fail "show: no picture on the first output ($(lit "$out/show.png") lit)"
# Until the window covers the output (its bars black, not the desktop): full screen may come
# a moment after the first picture on a loaded machine.
barred() {
    sway_screenshot "$out/show.png" HEADLESS-1 && [ "$(pixel "$out/show.png" 0 0)" = 000000 ] &&
        [ "$(pixel "$out/show.png" 1121 719)" = 000000 ]
}
support_wait 50 barred || true # the checks below say what the last screenshot showed
f=$out/show.png
for y in 0 360 719; do
    expect_pixel "$f" 0 $y 000000 "show, left bar"
    expect_pixel "$f" 158 $y 000000 "show, left bar's edge"
    expect_pixel "$f" 1121 $y 000000 "show, right bar's edge"
done
sway_screenshot "$out/show-second.png" HEADLESS-2
[ "$(compare -metric AE "$out/second-before.png" "$out/show-second.png" null: 2>&1)" = 0 ] ||
    fail "the second output changed while the show was full screen on the first"
end_with_escape "show"

# The show in a window (--window and its folder): sway tiles it over the output, not full
# screen, and the picture fills it; Alt+Enter takes it to full screen and back.
program_start "$out/window.log" "$ulvo" --window "$out/show"
support_wait 300 sh -c "swaymsg -t get_tree | grep -q '\"app_id\": \"ulvo\"'" ||
    fail "window: no window of the show in sway's tree"
support_wait 300 shows_picture || fail "window: no picture on the first output ($(lit "$out/show.png") lit)"
facts=$(window_facts ulvo)
case $facts in
"xdg_shell 0 HEADLESS-1 "*) ;;
*) fail "window: the show's window is \"$facts\", expected an xdg_shell window, not full screen, on HEADLESS-1" ;;
esac
# Stretched over the tile, so no black bars beside it.
sway_screenshot "$out/window.png" HEADLESS-1
awk -v lit="$(convert "$out/window.png" -crop 150x720+0+0 -threshold 5% -format "%[fx:mean]" info:)" \
    'BEGIN { exit !(lit > 0.2) }' || fail "window: black at the left, as in full screen"
fullscreen_is() { # 0 or 1
    [ "$(window_facts ulvo | cut -d' ' -f2)" = "$1" ]
}
sway_alt_key Return
support_wait 100 fullscreen_is 1 || fail "window: Alt+Enter did not take it to full screen ($(window_facts ulvo))"
# wtype's keyboard goes with it, and with the keyboard the focus: full screen draws only while
# it has the focus, so a Shift press gives it back for the look at the picture.
refocused_picture() {
    sway_key Shift_L
    shows_picture
}
support_wait 10 refocused_picture || fail "window, Alt+Enter: no picture in full screen"
sway_screenshot "$out/window-fullscreen.png" HEADLESS-1
expect_pixel "$out/window-fullscreen.png" 0 360 000000 "window, Alt+Enter: full screen's left bar"
sway_alt_key Return
support_wait 100 fullscreen_is 0 || fail "window: Alt+Enter did not bring the window back ($(window_facts ulvo))"
support_wait 100 shows_picture || fail "window, Alt+Enter back: no picture"
end_with_escape "window"

checks_done "screenshots in $out"
echo "all checks passed; screenshots in $out"
