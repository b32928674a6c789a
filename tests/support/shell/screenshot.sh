# Screenshots of the private X server (sourced, POSIX sh).
#   . tests/support/shell/screenshot.sh
#   screenshot FILE.png [WINDOW]   the whole screen of $DISPLAY, or one window by its id
#   pixel FILE.png X Y             the colour at (X, Y) as rrggbb (hex, lower case)
#   lit FILE.png [GEOMETRY]        the share of an area that is not black (default the 4:3
#                                  picture of a 1280x720 screen, 960x720+160+0)
#   is_lit FILE.png [GEOMETRY]     whether more than a fifth of it is: a picture is shown

# xwd reads every window of the screen; one that goes meanwhile (a program starting or ending)
# fails it with BadWindow, so a failed capture is tried again, a few times.
screenshot() {
    shot_tries=5
    until screenshot_once "$@" 2>/dev/null; do
        shot_tries=$((shot_tries - 1))
        [ "$shot_tries" -gt 0 ] || {
            screenshot_once "$@"
            return
        }
        sleep 0.1
    done
}

screenshot_once() {
    if [ -n "${2:-}" ]; then
        xwd -silent -id "$2" | convert xwd:- "png:$1"
    else
        xwd -root -silent | convert xwd:- "png:$1"
    fi
}

lit() {
    convert "$1" -crop "${2:-960x720+160+0}" -threshold 5% -format "%[fx:mean]" info:
}

is_lit() {
    awk -v lit="$(lit "$@")" 'BEGIN { exit !(lit > 0.2) }'
}

pixel() {
    convert "$1" -format "%[hex:u.p{$2,$3}]" info: | tr '[:upper:]' '[:lower:]' | cut -c1-6
}
