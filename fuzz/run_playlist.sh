#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes the playlist reader and writer for a bounded time:
# run_playlist.sh <build-dir> <seconds>. Starts from a few hand-made playlists
# and a dictionary of the format's bytes. Exits non-zero when the fuzzer finds a
# crash; the input that crashed is kept as <build-dir>/fuzz/crash-playlist-*.
. "$(dirname "$0")/start.sh" fuzz_playlist "$@"

printf '" a.mp3"\r\n"/music/a.mp3"\r\n" B, c  "\r\n"/m/b c.wav"\r\n' >"$seeds/saved.mku"
printf 'junk\n" a"\n  /m/a b.mp3 , /p2\r" b\r\n' >"$seeds/handmade.mku"
printf '" \x93Caf\xe9\x94"\r\n"C:\\M\xfcsic\\a.mp3"\r\n" Caf\xc3\xa9"\r\n"/Caf\xc3\xa9"\r\n' >"$seeds/codepages.mku"
: >"$seeds/empty.mku"
# Lines at the reader's limit of 32 KiB: one that fits, and one of Windows-1252
# letters that fits as read but not once written as UTF-8.
{ printf '" '; head -c 32765 /dev/zero | tr '\0' x; printf '"\r\n"/a"\r\n'; } >"$seeds/longest.mku"
{ printf '" '; head -c 20000 /dev/zero | tr '\0' '\351'; printf '"\r\n"/a"\r\n'; } >"$seeds/widening.mku"
cat >"$work/mku.dict" <<'DICT'
"\x22"
"\x22 "
"\x0d\x0a"
"\x0d"
"\x0a"
","
" "
"\xc3\xa9"
"\xe9"
DICT

# max_len above the longest line the reader takes, so that both sides of it are tried.
"$fuzzer" -max_total_time="$seconds" -max_len=70000 -timeout=25 -rss_limit_mb=2048 -dict="$work/mku.dict" \
    -artifact_prefix="$build/fuzz/crash-playlist-" -print_final_stats=1 "$work/corpus" "$seeds"
