#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the sounds that the engine tests play, into the folder $1, and writes
# expected.txt there: one line "<file> <frames> <rate>" a file, the frame count
# that an exact decoder reports (from sox for WAV and tagged MP3 input, from the
# mpg123 player's own decoding for untagged MP3).
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

lame_q() { lame --quiet --nohist -q 7 "$@"; }
# The same bytes from every build: no dither, and noise from a fixed seed (sox
# otherwise dithers at random, and a test that inserts damage mid-stream then
# found a false frame in one build in eight).
sox() { command sox -R -D "$@"; }
frames_of_wav() { soxi -s "$1"; }
# What a decoder without gapless information plays: every frame of the stream.
frames_of_untagged_mp3() { mpg123 -q -w "$tmp/decoded.wav" "$1" && soxi -s "$tmp/decoded.wav"; }

: >expected.tmp
expect() { echo "$1 $2 $3" >>expected.tmp; }

# A 3 s tone at 440 Hz, 44.1 kHz stereo: CBR with its Info tag and without.
sox -n -r 44100 -c 2 -b 16 "$tmp/tone.wav" synth 3 sine 440 vol 0.5
lame_q -b 128 "$tmp/tone.wav" cbr_tagged.mp3
expect cbr_tagged.mp3 132300 44100
lame_q -b 128 -t "$tmp/tone.wav" cbr_untagged.mp3
expect cbr_untagged.mp3 "$(frames_of_untagged_mp3 cbr_untagged.mp3)" 44100
# The same tone with ID3v2 and ID3v1 tags.
lame_q -b 128 --add-id3v2 --tt "A tone" --ta "Orvatune" "$tmp/tone.wav" id3_tagged.mp3
expect id3_tagged.mp3 132300 44100

# Other shapes of the same tone: free format, CRC-protected frames, and MPEG-1
# Layer II (sox through twolame, which writes no gapless information).
lame_q --freeformat -b 200 "$tmp/tone.wav" free_format.mp3
expect free_format.mp3 132300 44100
lame_q -p -b 128 "$tmp/tone.wav" crc.mp3
expect crc.mp3 132300 44100
sox "$tmp/tone.wav" -t mp2 -C 192 layer2.mp3
expect layer2.mp3 "$(frames_of_untagged_mp3 layer2.mp3)" 44100

# 185.5 s VBR whose bitrate changes: loud noise first (high bitrate), then a quiet tone.
sox -n -r 44100 -c 2 -b 16 "$tmp/noise.wav" synth 5 whitenoise vol 0.3
sox -n -r 44100 -c 2 -b 16 "$tmp/quiet.wav" synth 180.5 sine 440 vol 0.3
sox "$tmp/noise.wav" "$tmp/quiet.wav" "$tmp/long.wav"
lame_q -V 2 "$tmp/long.wav" vbr_tagged.mp3
expect vbr_tagged.mp3 8180550 44100
lame_q -V 2 -t "$tmp/long.wav" vbr_untagged.mp3
expect vbr_untagged.mp3 "$(frames_of_untagged_mp3 vbr_untagged.mp3)" 44100
# The lowest VBR quality (lame makes it 22.05 kHz), whose frames of 26 bytes reach
# ten frames back into the bit reservoir.
sox "$tmp/long.wav" "$tmp/short.wav" trim 0 12
lame_q -V 9 -t "$tmp/short.wav" low_vbr_untagged.mp3
expect low_vbr_untagged.mp3 "$(frames_of_untagged_mp3 low_vbr_untagged.mp3)" 22050

# MPEG-2 and MPEG-2.5 Layer III at the low rates, and MPEG-1 at 32 and 48 kHz.
for rate in 8000 11025 12000 16000 22050 24000 32000 48000; do
    sox -n -r $rate -c 1 -b 16 "$tmp/low.wav" synth 1 sine 300 vol 0.5
    lame_q -V 5 "$tmp/low.wav" "rate_$rate.mp3"
    expect "rate_$rate.mp3" $rate $rate
done

# Silence until 90 s, then a tone: where a seek lands can be heard exactly.
sox -n -r 44100 -c 2 -b 16 "$tmp/silence.wav" trim 0 90
sox -n -r 44100 -c 2 -b 16 "$tmp/onset.wav" synth 2 sine 440 vol 0.5
sox "$tmp/silence.wav" "$tmp/onset.wav" onset.wav
lame_q -b 128 onset.wav onset.mp3
expect onset.wav 4057200 44100
expect onset.mp3 4057200 44100

# One 441 Hz tone (a period of exactly 100 frames) cut in two at a zero crossing
# after 1 s, as WAV and as MP3 (whose LAME tags hold the encoder's delay and
# padding): played one after the other, the halves must join without a seam.
sox -n -r 44100 -c 2 -b 16 "$tmp/whole.wav" synth 2.5 sine 441 vol 0.5
sox "$tmp/whole.wav" half1.wav trim 0 44100s
sox "$tmp/whole.wav" half2.wav trim 44100s
expect half1.wav 44100 44100
expect half2.wav 66150 44100
lame_q -b 160 half1.wav half1.mp3
lame_q -b 160 half2.wav half2.mp3
expect half1.mp3 44100 44100
expect half2.mp3 66150 44100

# A stream whose rate changes: 2 s of 440 Hz at 44.1 kHz, then 1 s of 660 Hz at
# 48 kHz (two files joined by cat), with their LAME tags and without. The second
# part plays resampled to the first's rate: its length is its own at 44.1 kHz.
at_first_rate() { echo $((($1 * 44100 + 24000) / 48000)); }
sox -n -r 44100 -c 2 -b 16 "$tmp/first.wav" synth 2 sine 440 vol 0.5
sox -n -r 48000 -c 2 -b 16 "$tmp/second.wav" synth 1 sine 660 vol 0.5
lame_q -b 128 "$tmp/first.wav" "$tmp/first.mp3"
lame_q -b 128 "$tmp/second.wav" "$tmp/second.mp3"
cat "$tmp/first.mp3" "$tmp/second.mp3" >rate_change_tagged.mp3
expect rate_change_tagged.mp3 $((88200 + $(at_first_rate 48000))) 44100
lame_q -V 4 -t "$tmp/first.wav" "$tmp/first_untagged.mp3"
lame_q -V 4 -t "$tmp/second.wav" "$tmp/second_untagged.mp3"
cat "$tmp/first_untagged.mp3" "$tmp/second_untagged.mp3" >rate_change.mp3
expect rate_change.mp3 $(($(frames_of_untagged_mp3 "$tmp/first_untagged.mp3") \
    + $(at_first_rate "$(frames_of_untagged_mp3 "$tmp/second_untagged.mp3")"))) 44100
# What lame makes of no samples: its Info frame and one frame, which hold no sound.
sox -n -r 44100 -c 2 -b 16 "$tmp/empty.wav" trim 0 0
lame_q "$tmp/empty.wav" no_sound.mp3
# Two songs of one rate joined by cat: each keeps its own exact length.
cat half1.mp3 half2.mp3 >joined.mp3
expect joined.mp3 110250 44100

# WAV in the encodings that the device plays (a 660 Hz tone, 1 s).
wav() { # name rate channels sox-encoding-options...
    local name=$1 rate=$2 channels=$3
    shift 3
    sox -n -r "$rate" -c "$channels" "$@" "$name" synth 1 sine 660 vol 0.5
    expect "$name" "$(frames_of_wav "$name")" "$rate"
}
wav pcm8.wav 22050 1 -b 8 -e unsigned-integer
wav pcm16.wav 44100 2 -b 16 -e signed-integer
wav pcm24.wav 48000 2 -b 24 -e signed-integer
wav pcm32.wav 44100 2 -b 32 -e signed-integer
wav float32.wav 44100 2 -b 32 -e floating-point
wav float64.wav 44100 1 -b 64 -e floating-point
wav ima_adpcm.wav 22050 1 -e ima-adpcm
wav ms_adpcm.wav 22050 2 -e ms-adpcm
wav ulaw.wav 8000 1 -e u-law
wav alaw.wav 8000 1 -e a-law
wav surround.wav 48000 6 -b 16 -e signed-integer
# GSM 6.10, which libsndfile decodes but cannot seek in: no row of its own, it is refused.
sox -n -r 8000 -c 1 -e gsm-full-rate gsm.wav synth 1 sine 660 vol 0.5

mv expected.tmp expected.txt
