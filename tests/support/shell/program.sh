# The program a test or bench script runs in the background (sourced, POSIX sh), with waits
# that end at a bound of their own and say what they waited for and what they last saw.
#   support_dir=tests/support/shell; . "$support_dir/program.sh"
#   program_start LOG PROGRAM [ARGS...]   starts it, its output in LOG; program_pid names it
#                                         (stopped at the end by support_cleanup)
#   wait_for_line LOG LINE [SECONDS]      until LOG holds LINE whole (default 30 s); otherwise
#                                         ends the script with 1, saying so, with the log; also
#                                         at once when the program has ended without it
#   program_ends WHAT [SECONDS] [CODE]    until the program ends (default 10 s), with CODE
#                                         (default 0); otherwise a failed check (checks.sh),
#                                         and one still running is killed
#   press_escape [WINDOW]                 Escape, the way each display server takes it: on
#                                         Wayland (WAYLAND_DISPLAY) typed by wtype (wayland.sh's
#                                         sway_key) to the focused window; on X11 by xdotool,
#                                         to the window titled WINDOW (xvfb.sh's window_id)
#                                         activated first where one is named and a window
#                                         manager activates it, else to the focused one

# The caller sets support_dir to this folder first (sh cannot tell a sourced file's path).
. "${support_dir:?set support_dir to tests/support/shell before sourcing}/processes.sh"
. "$support_dir/checks.sh"

program_pid=""

program_start() {
    program_log=$1
    shift
    "$@" >"$program_log" 2>&1 &
    program_pid=$!
    support_started $program_pid
}

wait_for_line() {
    tries=$((${3:-30} * 10))
    until grep -qx "$2" "$1" 2>/dev/null; do
        tries=$((tries - 1))
        gone=""
        [ "$1" != "${program_log:-}" ] || kill -0 "$program_pid" 2>/dev/null || gone=1
        if [ "$tries" -le 0 ] || [ -n "$gone" ]; then
            if [ -n "$gone" ]; then
                echo "FAIL no \"$2\" in $(basename "$1"): the program ended without it; its log:"
            else
                echo "FAIL no \"$2\" in $(basename "$1") after ${3:-30} s; its log:"
            fi
            cat "$1"
            exit 1
        fi
        sleep 0.1
    done
}

program_ends() {
    if support_wait $((${2:-10} * 10)) program_gone; then
        rc=0
        wait "$program_pid" || rc=$?
        [ "$rc" -eq "${3:-0}" ] || fail "$1: ended with exit code $rc, expected ${3:-0}"
    else
        fail "$1: still running after ${2:-10} s"
        kill "$program_pid" 2>/dev/null || true
    fi
}

program_gone() {
    ! kill -0 "$program_pid" 2>/dev/null
}

press_escape() {
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        sway_key Escape # wayland.sh's, which every script on Wayland has sourced
    elif [ -n "${1:-}" ]; then
        # window_id is xvfb.sh's, which every script on X11 has sourced.
        xdotool windowactivate --sync "$(window_id "$1")" key Escape 2>/dev/null ||
            xdotool key Escape
    else
        xdotool key Escape
    fi
}
