#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes the decoders for a bounded time: run.sh <build-dir> <seconds>.
# Starts from a small corpus of valid files made here (sox, lame), so that the
# fuzzer begins inside every decoder. Exits non-zero when the fuzzer finds a
# crash; the input that crashed is kept as <build-dir>/fuzz/crash-*.
. "$(dirname "$0")/start.sh" fuzz_decoder "$@"

sox -n -r 44100 -c 2 -b 16 "$work/stereo.wav" synth 0.1 sine 440 vol 0.5
sox -n -r 8000 -c 1 -b 16 "$work/mono.wav" synth 0.2 sine 300 vol 0.5
lame --quiet -b 32 "$work/stereo.wav" "$seeds/cbr.mp3"
lame --quiet -b 32 -t "$work/stereo.wav" "$seeds/cbr_untagged.mp3"
lame --quiet -V 5 "$work/mono.wav" "$seeds/mpeg25.mp3"
lame --quiet -b 32 --add-id3v2 --tt "seed" "$work/mono.wav" "$seeds/id3.mp3"
# Streams one after the other: two songs joined, and a change of rate (resampled).
cat "$seeds/cbr.mp3" "$seeds/cbr.mp3" >"$seeds/joined.mp3"
sox -n -r 48000 -c 2 -b 16 "$work/other.wav" synth 0.1 sine 660 vol 0.5
lame --quiet -b 32 -t "$work/other.wav" "$work/other.mp3"
cat "$seeds/cbr_untagged.mp3" "$work/other.mp3" >"$seeds/rate_change.mp3"
cp "$work/mono.wav" "$seeds/pcm16.wav"
sox "$work/mono.wav" -b 8 -e unsigned-integer "$seeds/pcm8.wav"
sox "$work/mono.wav" -b 24 "$seeds/pcm24_extensible.wav"
sox "$work/mono.wav" -e floating-point -b 32 "$seeds/float.wav"
sox "$work/mono.wav" -e ima-adpcm "$seeds/ima.wav"
sox "$work/mono.wav" -e ms-adpcm "$seeds/ms.wav"
sox "$work/mono.wav" -e u-law "$seeds/ulaw.wav"
sox "$work/mono.wav" -e a-law "$seeds/alaw.wav"

"$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz/crash-" -print_final_stats=1 "$work/corpus" "$seeds"
