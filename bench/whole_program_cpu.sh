#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole program against the media device alone, on a 3-minute MP3 and WAV.
# Usage: whole_program_cpu.sh <build-dir> [seconds per turn] [turns]
set -euo pipefail
build=$1
seconds=${2:-10}
turns=${3:-2}
dir="${TMPDIR:-/tmp}/orvatune-whole-program-bench"
mkdir -p "$dir"
[ -f "$dir/song.wav" ] || sox -n -r 44100 -c 2 -b 16 "$dir/song.wav" synth 180 pinknoise vol 0.3
[ -f "$dir/song.mp3" ] || lame --quiet -b 192 "$dir/song.wav" "$dir/song.mp3"
status=0
for file in "$dir/song.mp3" "$dir/song.wav"; do
  "$build/bench/whole_program_cpu" "$file" "$seconds" "$turns" || status=1
done
exit $status
