# SPDX-License-Identifier: GPL-3.0-or-later
# A private PulseAudio sound server for tests, with a null sink whose monitor can
# be recorded. Source this file, then:
#   soundserver_start <work-dir>   starts it on a session bus of its own; exports
#                                  PULSE_SERVER, DBUS_SESSION_BUS_ADDRESS and friends,
#                                  SOUNDSERVER_PID and SOUNDSERVER_COMMAND (the
#                                  command that starts it again), sets SOUNDSERVER_SINK
#   soundserver_stop               stops exactly the server and bus it started
# Nothing else on the machine is touched: the server has its own runtime folder,
# socket, configuration and session bus (where it takes org.PulseAudio1, which a
# desktop's own server holds on the desktop's bus), and no other server is stopped.

SOUNDSERVER_PID=""
SOUNDSERVER_BUS_PID=""
SOUNDSERVER_SINK="orvatune_null"

soundserver_start() {
    local dir=$1
    mkdir -p "$dir/runtime" "$dir/home"
    chmod 700 "$dir/runtime"
    export XDG_RUNTIME_DIR="$dir/runtime"
    export PULSE_RUNTIME_PATH="$dir/runtime/pulse"
    export PULSE_STATE_PATH="$dir/home/state"
    export HOME="$dir/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
    export PULSE_SERVER="unix:$dir/runtime/native"
    unset PULSE_COOKIE PULSE_SINK PULSE_SOURCE PULSE_CLIENTCONFIG PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE \
        DISPLAY WAYLAND_DISPLAY
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus"
    dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" 2>"$dir/bus.log" &
    SOUNDSERVER_BUS_PID=$!
    soundserver_await "the session bus" "$SOUNDSERVER_BUS_PID" "$dir/bus.log" test -S "$dir/runtime/bus" || return 1
    cat >"$dir/server.pa" <<CONFIG
load-module module-native-protocol-unix socket=$dir/runtime/native auth-anonymous=1
load-module module-null-sink sink_name=$SOUNDSERVER_SINK rate=44100 channels=2
set-default-sink $SOUNDSERVER_SINK
set-default-source $SOUNDSERVER_SINK.monitor
CONFIG
    local as_root=()
    if [ "$(id -u)" = 0 ]; then
        as_root=(--system=no)
    fi
    SOUNDSERVER_COMMAND="pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
${as_root[*]} --log-target=file:$dir/server.log -F $dir/server.pa"
    $SOUNDSERVER_COMMAND &
    SOUNDSERVER_PID=$!
    export SOUNDSERVER_PID SOUNDSERVER_BUS_PID SOUNDSERVER_COMMAND
    soundserver_await "the server" "$SOUNDSERVER_PID" "$dir/server.log" pactl info
}

# soundserver_await <what> <pid> <log> <command...>: waits until the command
# succeeds while the process lives, 10 s at most; else shows the process's log,
# stops what was started and fails.
soundserver_await() {
    local what=$1 pid=$2 log=$3 tries=0
    shift 3
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "soundserver: $what did not start; its log:" >&2
            cat "$log" >&2 || true
            soundserver_stop
            return 1
        fi
        sleep 0.1
    done
}

soundserver_stop() {
    local pid
    for pid in "$SOUNDSERVER_PID" "$SOUNDSERVER_BUS_PID"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    SOUNDSERVER_PID=""
    SOUNDSERVER_BUS_PID=""
}
