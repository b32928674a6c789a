#!/bin/sh
# A show made by ulvo-make from phone-like photos, played by the real program from / under
# openbox (an Xvfb of the test's own, 1280x720: the 4:3 picture is 960x720 from x = 160).
# Twice: from the photos' folder, and from a HEIC title and two of the photos named in turn.
# Each time the title (0 to 15 s) must be upright and fill the frame, and the picture of
# 16.jpg upright in its own shape, black around it. The song ends at 16.8 s, and the show's
# clock with it, so that the fade settles on 16.jpg and stays there to be looked at.
# Usage: make_show_test.sh ULVO_MAKE ULVO MAKE_PHONE_PHOTOS OUTPUT_DIR
set -eu
ulvo_make=$(realpath "$1")
ulvo=$(realpath "$2")
make_photos=$(realpath "$3")
out=$4
support_dir=$(cd "$(dirname "$0")/../support/shell" && pwd)
. "$support_dir/xvfb.sh"
. "$support_dir/screenshot.sh"
. "$support_dir/program.sh"
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
trap support_cleanup EXIT

export SDL_AUDIODRIVER=dummy
# As in the other real-window tests: LeakSanitizer's tracer crashes at these SDL processes' exit.
ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS

"$make_photos" "$out" 16.8 >/dev/null || fatal "the photos could not be made"
photos=$out/photos

xvfb_start "$out" 1280x720
wm_start openbox

# colour_is IMAGE FX FY KIND: whether the screen shows, at the frame's pixel (FX, FY), a colour
# of KIND: R G B Y C M W (each channel high or low as in red, green, ... white) or K (black).
# The settled fade dims a picture's full channels to 170-210, and its noise holds the green
# and blue of what was not black before at 80-90 (measured): high is 140 or more, low 120 or
# less.
colour_is() {
    x=$((160 + $2 * 3 + 1))
    y=$(($3 * 36 / 10 + 1))
    hex=$(pixel "$1" "$x" "$y")
    r=$((0x$(echo "$hex" | cut -c1-2))) g=$((0x$(echo "$hex" | cut -c3-4))) b=$((0x$(echo "$hex" | cut -c5-6)))
    case $4 in
    R) want="1 0 0" ;; G) want="0 1 0" ;; B) want="0 0 1" ;; Y) want="1 1 0" ;;
    C) want="0 1 1" ;; M) want="1 0 1" ;; W) want="1 1 1" ;; K) want="0 0 0" ;;
    esac
    set -- $want
    for pair in "$1 $r" "$2 $g" "$3 $b"; do
        set -- $pair
        if [ "$1" = 1 ]; then [ "$2" -ge 140 ] || return 1; else [ "$2" -le 120 ] || return 1; fi
    done
}

# shows IMAGE X Y WIDTH HEIGHT TL TR BL BR: a fresh screenshot in IMAGE shows a picture in the
# frame's rectangle (X, Y, WIDTH, HEIGHT), its quarters of those colours, black a few pixels
# beyond each side of it (where the frame goes on).
shows() {
    screenshot "$1"
    qx1=$(($2 + $4 / 4)) qx2=$(($2 + $4 * 3 / 4)) qy1=$(($3 + $5 / 4)) qy2=$(($3 + $5 * 3 / 4))
    colour_is "$1" $qx1 $qy1 "$6" && colour_is "$1" $qx2 $qy1 "$7" &&
        colour_is "$1" $qx1 $qy2 "$8" && colour_is "$1" $qx2 $qy2 "$9" || return 1
    mx=$(($2 + $4 / 2)) my=$(($3 + $5 / 2))
    { [ "$2" -lt 4 ] || colour_is "$1" $(($2 - 4)) $my K; } &&
        { [ $(($2 + $4 + 4)) -ge 320 ] || colour_is "$1" $(($2 + $4 + 3)) $my K; } &&
        { [ "$3" -lt 4 ] || colour_is "$1" $mx $(($3 - 4)) K; } &&
        { [ $(($3 + $5 + 4)) -ge 200 ] || colour_is "$1" $mx $(($3 + $5 + 3)) K; }
}

# play NAME TITLE_CHECK PICTURE_CHECK: ulvo plays the show in $out/NAME from /; the title
# (while the screen shows the title GIF) and then 16.jpg are checked with `shows`.
play() {
    name=$1 title=$2 picture=$3
    program_start "$out/$name-ulvo.log" sh -c "cd / && exec '$ulvo' '$out/$name'"
    # The title is up once the program has loaded every picture (slower under the sanitizers).
    # shellcheck disable=SC2086
    support_wait 300 shows "$out/$name-title.png" $title ||
        fatal "$name: no upright title filling the frame within 30 s ($out/$name-title.png; $(cat "$out/$name-ulvo.log"))"
    # shellcheck disable=SC2086
    support_wait 400 shows "$out/$name-16.png" $picture ||
        fatal "$name: 16.jpg not shown upright in its shape within 40 s ($out/$name-16.png)"
    press_escape
    program_ends "$name, after Escape"
}

# The folder: IMG_2.jpg (4000x3000) first, so in 15.jpg and the title; IMG_9.jpg (stored on
# its side with EXIF orientation 6) second, in 16.jpg: 3:4, 180 of the 320 columns.
"$ulvo_make" --music "$out/song.flac" "$photos" -o "$out/folder" >"$out/folder.log" 2>&1 ||
    fatal "ulvo-make on the folder failed: $(cat "$out/folder.log")"
grep -qx "ulvo-make: $photos/IMG_50.jpg: skipped: .*" "$out/folder.log" ||
    fail "ulvo-make did not name the broken photo: $(cat "$out/folder.log")"
play folder "0 0 320 200 R G B W" "70 0 180 200 Y C M W"

# A HEIC title (stored on its side, turned by the file), then a panorama and a screenshot
# with a clear border: the screenshot in 16.jpg, 111 columns wide, its border black.
"$ulvo_make" --title "$photos/IMG_11.heic" --music "$out/song.flac" "$photos/IMG_100.jpg" \
    "$photos/IMG_12.png" -o "$out/named" >"$out/named.log" 2>&1 ||
    fatal "ulvo-make on the named photos failed: $(cat "$out/named.log")"
play named "0 0 320 200 B W R G" "104 0 111 200 C Y W R"
colour_is "$out/named-16.png" 107 100 K || fail "named: the screenshot's clear border is not black"

checks_done "screenshots in $out"
echo "all checks passed; screenshots in $out"
