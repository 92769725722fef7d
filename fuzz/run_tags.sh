#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes the tag reader for a bounded time: run_tags.sh <build-dir> <seconds>.
# Starts from tagged files made here (lame, sox), the small hostile shapes of
# tag_shapes.py and a dictionary of the tags' marks. Exits non-zero when the
# fuzzer finds a crash; the input that crashed is kept as
# <build-dir>/fuzz/crash-tags-*.
. "$(dirname "$0")/start.sh" fuzz_tags "$@"

sox -n -r 8000 -c 1 -b 16 "$work/mono.wav" synth 0.1 sine 300 vol 0.5
printf '\xff\xd8\xff\xe0 a small picture' >"$work/cover.jpg"
lame --quiet -b 32 --id3v1-only --tt "v1 title" --ta "v1 artist" --tn 3 --tg Rock "$work/mono.wav" "$seeds/v1.mp3"
lame --quiet -b 32 --id3v2-only --id3v2-utf16 --tt "Ünïcödé" --ta "Ärtist" --tl "Ålbum" --tn 2/9 \
    --ti "$work/cover.jpg" "$work/mono.wav" "$seeds/v2.mp3"
lame --quiet -b 32 --add-id3v2 --tt "both" --ta "tags" "$work/mono.wav" "$seeds/both.mp3"
sox "$work/mono.wav" --comment "A comment" "$seeds/info.wav"
python3 "$(dirname "$0")/tag_shapes.py" "$seeds"
# Only the tags' bytes matter: the audio frames are cut short.
for seed in "$seeds"/v1.mp3 "$seeds"/v2.mp3 "$seeds"/both.mp3; do
    head -c 2000 "$seed" >"$seed.cut" && tail -c 128 "$seed" >>"$seed.cut" && mv "$seed.cut" "$seed"
done
cat >"$work/tags.dict" <<'DICT'
"ID3\x02"
"ID3\x03"
"ID3\x04"
"3DI"
"TAG"
"TIT2"
"TPE1"
"TPE2"
"TRCK"
"APIC"
"CHAP"
"CTOC"
"TXXX"
"SYLT"
"ETCO"
"APETAGEX"
"TT2"
"PIC"
"image/jpeg\x00"
"RIFF"
"WAVE"
"LIST"
"INFO"
"INAM"
"IART"
"id3 "
"\xff\xfe"
"\xfe\xff"
DICT

"$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=25 -rss_limit_mb=2048 -dict="$work/tags.dict" \
    -artifact_prefix="$build/fuzz/crash-tags-" -print_final_stats=1 "$work/corpus" "$seeds"
