#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU while playing 20 s of the 3-minute MP3: the media device through SDL's dummy
# driver against the mpg123 player decoding the same 20 s to its null output.
# Usage: engine_cpu.sh <build-dir>   (run engine_bench once first: it makes the file)
set -euo pipefail
build=$1
file="${TMPDIR:-/tmp}/orvatune-engine-bench/cbr_3.mp3"
[ -f "$file" ] || { echo "engine_cpu.sh: run $build/bench/engine_bench first to make $file" >&2; exit 2; }
ours=$(SDL_AUDIODRIVER=dummy "$build/bench/orvatune_engine_play" "$file" 20)
# 20 s at 44.1 kHz is 766 frames of 1152 samples.
TIMEFORMAT=%U+%S
theirs=$({ time mpg123 -q -o dummy -n 766 "$file" >/dev/null 2>&1; } 2>&1 | tail -1 | bc -l)
echo "media device: $ours s CPU for 20 s of playing"
echo "mpg123 -o dummy: $theirs s CPU for the same 20 s"
echo "ratio: $(echo "$ours / $theirs" | bc -l | cut -c1-5)"
