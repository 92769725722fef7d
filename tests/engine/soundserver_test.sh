#!/usr/bin/env bash
# Plays a real MP3 and a real WAV through the media device into a private
# PulseAudio null sink, records the sink's monitor, and checks that the recorded
# tone is the file's. Usage: soundserver_test.sh <orvatune_playfile> <fixture-dir>
set -euo pipefail
player=$1
fixtures=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/soundserver.sh
source "$here/../support/soundserver.sh"

work=$(mktemp -d)
recorder=""
cleanup() {
    if [ -n "$recorder" ]; then
        kill "$recorder" 2>/dev/null || true
        wait "$recorder" 2>/dev/null || true
    fi
    soundserver_stop
    rm -rf "$work"
}
trap cleanup EXIT

soundserver_start "$work/server"

# Records the monitor while the device plays $1; then checks the tone is about $2 Hz.
play_and_check() {
    local file=$1 frequency=$2 recording="$work/recorded.wav"
    parecord --device="$SOUNDSERVER_SINK.monitor" --file-format=wav --format=s16le --rate=44100 --channels=2 \
        "$recording" &
    recorder=$!
    sleep 0.5
    SDL_AUDIODRIVER=pulseaudio "$player" "$fixtures/$file"
    sleep 0.3
    kill -INT "$recorder"
    wait "$recorder" || true
    recorder=""
    # The tone alone, without the silence around it.
    local measured
    measured=$(sox "$recording" -n remix 1 silence 1 0.02 1% reverse silence 1 0.02 1% reverse stat 2>&1 |
        awk '/Rough +frequency/ { print $3 }')
    local seconds
    seconds=$(sox "$recording" -n remix 1 silence 1 0.02 1% reverse silence 1 0.02 1% reverse stat 2>&1 |
        awk '/Length \(seconds\)/ { print $3 }')
    echo "$file: recorded ${seconds:-?} s of tone at ${measured:-?} Hz (expected $frequency Hz)"
    if [ -z "$measured" ] || [ $((measured > frequency - 10 && measured < frequency + 10)) != 1 ]; then
        echo "FAIL: $file did not come out of the sound server as its tone" >&2
        return 1
    fi
}

play_and_check cbr_tagged.mp3 440
play_and_check pcm16.wav 660
echo "PASS"
