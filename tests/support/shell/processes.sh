# Shared by the helpers beside it (sourced, POSIX sh): the servers a test or bench script starts
# are remembered here and stopped together, last started first, by support_cleanup, which then
# removes the scratch folders they were given.
#   trap support_cleanup EXIT    (or call it from the script's own EXIT trap)

support_pids=${support_pids:-}
support_scratch=${support_scratch:-}

# support_started PID: remember a process to stop at the end.
support_started() {
    support_pids="$1 $support_pids"
}

# support_scratch_dir: makes a new empty folder under TMPDIR (or /tmp), removed at the end, and
# names it in support_scratch_last (not printed: in a `$(...)` subshell it would be forgotten).
support_scratch_dir() {
    support_scratch_last=$(mktemp -d "${TMPDIR:-/tmp}/ulvo-test.XXXXXX")
    support_scratch="$support_scratch_last $support_scratch"
}

# support_outlives PID: remember a server's own child (sway's Xwayland), which its server stops,
# to wait for at the end: until it is gone it may still hold its display's socket, half of
# which the next test's X server would then take.
support_outlives() {
    support_children="$1 ${support_children:-}"
}

# support_cleanup: stops every process remembered, waits for each and for the children they
# leave (up to 10 s, then stopped too), and removes the scratch folders.
support_cleanup() {
    for pid in $support_pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $support_pids; do
        wait "$pid" 2>/dev/null || true
    done
    for pid in ${support_children:-}; do
        support_wait 100 support_gone "$pid" || {
            echo "support_cleanup: $pid outlived its server by 10 s; stopping it" >&2
            kill "$pid" 2>/dev/null || true
            support_wait 50 support_gone "$pid" || true
        }
    done
    support_children=""
    support_pids=""
    for dir in $support_scratch; do
        rm -rf "$dir"
    done
    support_scratch=""
}

# support_display_lock / support_display_unlock: around the start of an X server (Xvfb, sway's
# Xwayland), until it answers on the display number it chose. X servers choose a free number
# themselves, but two that start at the same moment can both take one, the second then failing
# with "server already running" (seen with two suites on one machine); so the servers of our
# tests and benches start one at a time. Waits up to 60 s for another start; fails saying so.
support_display_lock_file=/tmp/ulvo-x-display.lock
support_display_lock() {
    if [ ! -e "$support_display_lock_file" ]; then
        (umask 0 && : >>"$support_display_lock_file") 2>/dev/null || true
    fi
    exec 9<"$support_display_lock_file" || return 1
    flock -w 60 9 || {
        echo "another test's X server has been starting for 60 s ($support_display_lock_file)" >&2
        return 1
    }
}
support_display_unlock() {
    flock -u 9 2>/dev/null || true
    exec 9<&-
}

support_gone() {
    ! kill -0 "$1" 2>/dev/null
}

# support_wait TRIES COMMAND...: runs COMMAND every 0.1 s until it succeeds; 1 after TRIES.
support_wait() {
    tries=$1
    shift
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}
