#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The media device against a private PulseAudio server with null sinks: what the
# sinks' monitors record follows every command (soundserver_check.py).
# Usage: soundserver_test.sh <orvatune_playfile> <fixture-dir>
set -euo pipefail
player=$1
fixtures=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/soundserver.sh
source "$here/../support/soundserver.sh"

work=$(mktemp -d)
cleanup() {
    soundserver_stop
    rm -rf "$work"
}
trap cleanup EXIT

soundserver_start "$work/server"
# The device's own choice of output, as in the program; SDL, where it stands in,
# may only reach this server too.
SDL_AUDIODRIVER=pulseaudio python3 "$here/soundserver_check.py" "$player" "$fixtures" "$work"
