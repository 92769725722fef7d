#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Without a PulseAudio server, the media device plays through SDL2's native
# PipeWire driver: a private PipeWire daemon with its session manager and a null
# sink, and no pulse service; nothing else on the machine is touched: the daemon
# and its clients find only this runtime folder, and the session manager makes
# no device of the machine's sound cards, cameras or Bluetooth (a desktop's
# speakers that its own server has let go would otherwise outrank the null sink).
# Usage: soundserver_pipewire.sh <orvatune_playfile> <fixture-dir>
# (run inside a session bus of its own, as CTest does through dbus-run-session).
set -euo pipefail
player=$1
fixtures=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/runtime" "$work/config/pipewire/pipewire.conf.d" "$work/state" \
    "$work/config/wireplumber/main.lua.d" "$work/config/wireplumber/bluetooth.lua.d"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state HOME=$work
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
unset PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE PIPEWIRE_CORE DISPLAY WAYLAND_DISPLAY
cat >"$work/config/wireplumber/main.lua.d/60-no-devices.lua" <<'CONFIG'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
CONFIG
echo 'bluez_monitor.enabled = false' >"$work/config/wireplumber/bluetooth.lua.d/60-no-devices.lua"
# No PulseAudio server answers here, and SDL must find its driver itself.
export PULSE_SERVER=unix:$work/no-pulse-server
unset SDL_AUDIODRIVER
cat >"$work/config/pipewire/pipewire.conf.d/null-sink.conf" <<'CONFIG'
context.objects = [
    { factory = adapter
        args = {
            factory.name   = support.null-audio-sink
            node.name      = "orvatune-null"
            media.class    = "Audio/Sink"
            audio.position = "FL,FR"
        }
    }
]
CONFIG
pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do pw-cli ls Node 2>/dev/null | grep -q 'orvatune-null' && break; sleep 0.1; done

failures=0
check() { # condition-status description
    if [ "$1" = 0 ]; then echo "ok:   $2"; else echo "FAIL: $2"; failures=$((failures + 1)); fi
}
coproc PLAYER { "$player" 2>"$work/player.log"; }
pids+=("$PLAYER_PID")
send() { echo "$1" >&"${PLAYER[1]}"; read -r -t 10 answer <&"${PLAYER[0]}" || answer="fail - no answer"; }

send "title A tone through PipeWire"
send "open $fixtures/pcm16.wav"
check "$([[ $answer == ok* ]]; echo $?)" "open: $answer"
send "play"
check "$([[ $answer == ok* ]]; echo $?)" "play through SDL2 without a PulseAudio server: $answer"
# The decode thread opens the stream once "play" has returned.
for _ in $(seq 50); do
    nodes=$(pw-cli ls Node 2>/dev/null || true)
    grep -q 'Orvatune' <<<"$nodes" && break
    sleep 0.1
done
check "$(grep -q 'Orvatune' <<<"$nodes"; echo $?)" "the stream is a node of the PipeWire daemon"
send "native"
check "$([[ $answer == fail* ]]; echo $?)" "the stream does not go to a PulseAudio server"
send "waitend 5000"
check "$([[ $answer == "ok "*" 1000" ]]; echo $?)" "the song plays to its end at the PipeWire sink: $answer"
send "quit"
if [ $failures -gt 0 ]; then
    echo "FAIL: $failures checks; the player said:"
    cat "$work/player.log"
    exit 1
fi
echo PASS
