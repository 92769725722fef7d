#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/screenshot.png: the program on a virtual X screen (Xvfb) with a few
# playlists, one of them chosen and a song clicked. Usage: docs/make-screenshot.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=$(mktemp -d)
app=""
xvfb=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of the program with a Playlist folder of its own beside it.
cp "$build/orvatune" "$work/"
mkdir "$work/Playlist"
song() { printf '" %s"\r\n"/home/ada/Music/%s"\r\n' "$1" "$1"; }
{
  song "Morning Light.mp3"
  song "Harbour Lights.wav"
  song "Slow River.mp3"
  song "Paper Kites.mp3"
} >"$work/Playlist/Favourites.mku"
: >"$work/Playlist/Road trip.mku"
: >"$work/Playlist/Workout.mku"

display=":$((200 + RANDOM % 500))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=$display SDL_AUDIODRIVER=dummy "$work/orvatune" >/dev/null 2>&1 &
app=$!
sleep 2

# The window's place on the screen: "Absolute upper-left X/Y", width, height.
info=$(DISPLAY=$display xwininfo -name Orvatune)
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
w=$(awk '/Width:/ {print $NF}' <<<"$info")
h=$(awk '/Height:/ {print $NF}' <<<"$info")
menu=$((h - 443)) # the client area is 443 pixels high, below the menu bar

# Choose the first playlist, then the second song.
DISPLAY=$display xdotool mousemove $((x + 620)) $((y + menu + 32)) click 1
sleep 0.5
DISPLAY=$display xdotool mousemove $((x + 100)) $((y + menu + 80 + 18 + 24)) click 1
sleep 0.5
DISPLAY=$display xdotool mousemove $((x + 500)) $((y + menu + 420))
DISPLAY=$display import -window root -crop "${w}x${h}+${x}+${y}" +repage "$here/screenshot.png"
echo "Saved $here/screenshot.png (${w}x${h})"
