# A private Wayland compositor for a test or bench script (sourced, POSIX sh): sway on its
# headless backend with the pixman renderer, outputs of any size and scale, Xwayland for X11
# clients. sway refuses to run as root, so a script run as root starts it as the unprivileged
# user `nobody`; root's clients still reach its socket.
#   support_dir=tests/support/shell; . "$support_dir/wayland.sh"
#   sway_start DIR OUTPUT...   each OUTPUT as WIDTHxHEIGHT[@SCALE], placed left to right
#                              (HEADLESS-1, HEADLESS-2, ...); exports WAYLAND_DISPLAY,
#                              XDG_RUNTIME_DIR and SWAYSOCK, and DISPLAY for its Xwayland
#   sway_screenshot FILE.png OUTPUT_NAME   one output, at its own pixels (grim)
#   sway_key KEY               a key to the focused window (wtype -k, e.g. Escape)
#   sway_alt_key KEY           the same, with Alt held (e.g. Return)
#   support_cleanup            stops it (tests/support/shell/processes.sh)

# The caller sets support_dir to this folder first (sh cannot tell a sourced file's path).
. "${support_dir:?set support_dir to tests/support/shell before sourcing}/processes.sh"

sway_start() {
    sway_dir=$1
    shift
    mkdir -p "$sway_dir"
    sway_dir=$(cd "$sway_dir" && pwd)
    # sway's own files (its configuration, runtime folder and sockets, the display number) in a
    # scratch folder that its user can reach wherever the caller's DIR is (a checkout under a
    # private home, say); DIR keeps its log.
    support_scratch_dir
    sway_home=$support_scratch_last
    mkdir -p "$sway_home/runtime"
    config=$sway_home/sway.config
    : >"$config"
    x=0
    n=0
    for output in "$@"; do
        n=$((n + 1))
        size=${output%@*}
        scale=1
        [ "$size" = "$output" ] || scale=${output#*@}
        width=${size%x*}
        echo "output HEADLESS-$n resolution $size position $x 0 scale $scale" >>"$config"
        x=$((x + width / scale))
    done
    # Xwayland from the start, open to this script's user (root's clients are not sway's
    # user), and its display number written where the script finds it.
    echo "xwayland force" >>"$config"
    echo "exec sh -c 'xhost +si:localuser:$(id -un) >/dev/null; echo \$DISPLAY >$sway_home/display'" >>"$config"
    user=""
    if [ "$(id -u)" -eq 0 ]; then
        user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
        chown nobody:nogroup "$sway_home/runtime"
    fi
    chmod 700 "$sway_home/runtime"
    chmod 777 "$sway_home" # sway writes the display number here
    chmod 644 "$config"
    # Its Xwayland takes a display number as Xvfb does: one server of ours starts at a time.
    support_display_lock || return 1
    (cd "$sway_home" && exec 9<&- && exec $user env -i PATH=/usr/bin:/bin HOME="$sway_home" \
        XDG_RUNTIME_DIR="$sway_home/runtime" WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=$n \
        WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$config" \
        >"$sway_dir/sway.log" 2>&1) &
    sway_pid=$!
    support_started $sway_pid
    export XDG_RUNTIME_DIR="$sway_home/runtime"
    sway_started=0
    support_wait 100 sway_ready && sway_started=1
    support_display_unlock
    if [ "$sway_started" -eq 0 ]; then
        echo "sway did not start:" >&2
        cat "$sway_dir/sway.log" >&2
        return 1
    fi
    WAYLAND_DISPLAY=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* | grep -v lock | head -n 1)
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n 1)
    DISPLAY=$(cat "$sway_home/display")
    export WAYLAND_DISPLAY SWAYSOCK DISPLAY
    # Its Xwayland (not sway's child: it is started apart) outlives sway for a moment, still
    # holding its display's socket: waited for at the end.
    xwayland_pid=$(pgrep -f "^(/usr/bin/)?Xwayland $DISPLAY( |\$)" | head -n 1 || true)
    [ -z "$xwayland_pid" ] || support_outlives "$xwayland_pid"
}

sway_ready() {
    kill -0 "$sway_pid" 2>/dev/null && ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock &&
        ls "$XDG_RUNTIME_DIR"/wayland-* && test -s "$sway_home/display"
}

sway_screenshot() {
    grim -o "$2" "$1"
}

# wtype's keyboard is new to the client each time: a key sent at once can arrive before the
# client has bound that keyboard, and be lost.
sway_key() {
    wtype -s 300 -P "$1" -s 100 -p "$1"
}
sway_alt_key() {
    wtype -s 300 -M alt -s 100 -P "$1" -s 100 -p "$1" -m alt
}
