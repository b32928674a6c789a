# A private X server for a test or bench script (sourced, POSIX sh), with a window manager where
# full screen and focus matter: a bare Xvfb honours no full-screen request and gives no focus.
#   support_dir=tests/support/shell; . "$support_dir/xvfb.sh"
#   xvfb_start DIR [WIDTHxHEIGHT [DEPTH]]   Xvfb on a free display number; exports DISPLAY;
#                                           its log in DIR/xvfb.log (default 1280x720, 24 bits)
#   wm_start openbox                        a window manager on $DISPLAY, back once it manages
#                                           the screen (log in DIR/openbox.log)
#   window_id NAME                          the id of the window titled NAME (empty if none)
#   active_is NAME                          whether that window is the active one
#   until_window NAME [SECONDS]             until a window titled NAME exists (default 30 s)
#   support_cleanup                         stops them (tests/support/shell/processes.sh)
# Each returns non-zero, with the log on standard error, when its server does not come up.

# The caller sets support_dir to this folder first (sh cannot tell a sourced file's path).
. "${support_dir:?set support_dir to tests/support/shell before sourcing}/processes.sh"

xvfb_start() {
    xvfb_dir=$1
    mkdir -p "$xvfb_dir"
    rm -f "$xvfb_dir/display"
    # Xvfb picks a free display number itself and writes it to descriptor 3, once it listens
    # there; one server of ours starts at a time (processes.sh), as two at once can take the
    # same number. It never resets: by default an X server starts afresh when its last client
    # leaves, and a client that connects meanwhile is refused.
    support_display_lock || return 1
    Xvfb -displayfd 3 -noreset -screen 0 "${2:-1280x720}x${3:-24}" -nolisten tcp \
        3>"$xvfb_dir/display" 9<&- >"$xvfb_dir/xvfb.log" 2>&1 &
    support_started $!
    xvfb_pid=$!
    if ! support_wait 300 test -s "$xvfb_dir/display"; then
        support_display_unlock
        echo "Xvfb did not start:" >&2
        cat "$xvfb_dir/xvfb.log" >&2
        return 1
    fi
    support_display_unlock
    DISPLAY=:$(head -n 1 "$xvfb_dir/display")
    export DISPLAY
    # This server is the test's display: not a Wayland session the test was started from.
    unset WAYLAND_DISPLAY
}

window_id() {
    xwininfo -name "$1" 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p'
}

active_is() {
    id=$(window_id "$1")
    [ -n "$id" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$((id))" ]
}

until_window() {
    support_wait $((${2:-30} * 10)) window_exists "$1"
}

window_exists() {
    [ -n "$(window_id "$1")" ]
}

# Whether a window manager has announced itself on the root window (EWMH).
wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

wm_start() {
    case ${1:-openbox} in
    openbox) ;;
    *) echo "wm_start: unknown window manager $1" >&2; return 2 ;;
    esac
    # No user's configuration, no session: openbox's defaults (Alt+Tab switches windows).
    HOME="${xvfb_dir:?xvfb_start first}" openbox --sm-disable >"$xvfb_dir/openbox.log" 2>&1 &
    support_started $!
    if ! support_wait 100 wm_running; then
        echo "openbox did not start:" >&2
        cat "$xvfb_dir/openbox.log" >&2
        return 1
    fi
}
