# Shared by the helpers beside it (sourced, POSIX sh): the servers a test or bench script starts
# are remembered here and stopped together, last started first, by support_cleanup.
#   trap support_cleanup EXIT    (or call it from the script's own EXIT trap)

support_pids=${support_pids:-}

# support_started PID: remember a process to stop at the end.
support_started() {
    support_pids="$1 $support_pids"
}

# support_cleanup: stops every process remembered, and waits for each.
support_cleanup() {
    for pid in $support_pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $support_pids; do
        wait "$pid" 2>/dev/null || true
    done
    support_pids=""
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
