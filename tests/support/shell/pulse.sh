# A private PulseAudio server for a test or bench script (sourced, POSIX sh): a null sink
# `ulvo_null` (its monitor `ulvo_null.monitor` can be recorded to hear when a sound was really
# played), a socket in a folder of its own, no autospawn, no user's server or configuration.
#   support_dir=tests/support/shell; . "$support_dir/pulse.sh"
#   pulse_start DIR     exports PULSE_SERVER, PULSE_CLIENTCONFIG, XDG_RUNTIME_DIR and HOME
#                       for the clients; the server's log in DIR/pulseaudio.log, its
#                       process id in DIR/server.pid
#   pulse_stop          stops it alone (to break a running client's connection);
#                       pulse_start DIR again brings it back on the same socket
#   support_cleanup     stops everything started (tests/support/shell/processes.sh)
# DIR's path must stay short: a unix socket's path has a length limit (108 bytes).

# The caller sets support_dir to this folder first (sh cannot tell a sourced file's path).
. "${support_dir:?set support_dir to tests/support/shell before sourcing}/processes.sh"

pulse_start() {
    mkdir -p "$1/runtime" "$1/home"
    chmod 700 "$1/runtime"
    pulse_dir=$(cd "$1" && pwd)
    echo "autospawn = no" >"$pulse_dir/client.conf"
    export XDG_RUNTIME_DIR="$pulse_dir/runtime" HOME="$pulse_dir/home"
    export PULSE_CLIENTCONFIG="$pulse_dir/client.conf" PULSE_SERVER="unix:$pulse_dir/native"
    unset PULSE_LATENCY_MSEC
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-null-sink sink_name=ulvo_null rate=44100 channels=2" \
        -L "module-native-protocol-unix socket=$pulse_dir/native auth-anonymous=1" \
        >>"$pulse_dir/pulseaudio.log" 2>&1 &
    pulse_pid=$!
    echo $pulse_pid >"$pulse_dir/server.pid" # for a program that stops the server itself
    support_started $pulse_pid
    if ! support_wait 100 pulse_answers; then
        echo "the PulseAudio server did not start:" >&2
        cat "$pulse_dir/pulseaudio.log" >&2
        return 1
    fi
}

pulse_answers() {
    kill -0 "$pulse_pid" 2>/dev/null && pactl info
}

pulse_stop() {
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
}
