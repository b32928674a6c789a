# Screenshots of the private X server (sourced, POSIX sh).
#   . tests/support/screenshot.sh
#   screenshot FILE.png [WINDOW]   the whole screen of $DISPLAY, or one window by its id
#   pixel FILE.png X Y             the colour at (X, Y) as rrggbb (hex, lower case)

screenshot() {
    if [ -n "${2:-}" ]; then
        xwd -silent -id "$2" | convert xwd:- "png:$1"
    else
        xwd -root -silent | convert xwd:- "png:$1"
    fi
}

pixel() {
    convert "$1" -format "%[hex:u.p{$2,$3}]" info: | tr '[:upper:]' '[:lower:]' | cut -c1-6
}
