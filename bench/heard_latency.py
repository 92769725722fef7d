#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How soon what is heard follows the media device's commands at a real PulseAudio
server: from the command to silence after Pause and Stop, and to the sound after
resuming, a seek, a song of the same format and one of another rate. The device
without a window (tests/engine/orvatune_playfile) at the sound-server test's
private server, heard at a null sink's monitor placed in time by the sink's own
clock (tests/engine/soundserver_check.py). The test holds these within half the
buffer, which a busy machine cannot fail; this gives the figure, on a quiet one.

Usage: bench/heard_latency.py [--build build] [--runs 20]
Prints a markdown table."""

import os
import statistics
import sys
import time

from benchlib import HERE, SoundServer, arguments, work_folder

sys.path.insert(0, os.path.join(HERE, "..", "tests", "engine"))
import soundserver_check as heard  # noqa: E402


def start(player, path, from_ms=None):
    """As the handlers start a song: close, open, play; the time play was sent."""
    player.send("close")
    player.send("open " + path)
    return player.send("play" + ("" if from_ms is None else " %d" % from_ms))[3]


def ms(seconds):
    return None if seconds is None else seconds * 1000


def one_run(player, monitor, fixtures):
    """{figure: ms} of one run of every command."""
    onset = os.path.join(fixtures, "onset.mp3")  # silence until 90 s, then a tone
    figures = {}
    start(player, onset, 90000)
    time.sleep(0.5)
    figures["Pause to silence"] = ms(monitor.last_sound(player.send("pause")[3], 0.4))
    figures["Pause again to sound"] = ms(monitor.first_sound(player.send("pause")[3]))
    start(player, onset)
    time.sleep(0.5)
    figures["a seek to sound"] = ms(monitor.first_sound(start(player, onset, 90000)))
    time.sleep(0.3)
    figures["a song of the same format to sound"] = ms(monitor.first_sound(
        start(player, os.path.join(fixtures, "pcm16.wav"))))
    time.sleep(0.3)
    figures["Stop to silence"] = ms(monitor.last_sound(player.send("stop")[3], 0.3))
    figures["a 48 kHz song after a 44.1 kHz one to sound"] = ms(monitor.first_sound(
        start(player, os.path.join(fixtures, "pcm24.wav"))))
    time.sleep(0.3)
    player.send("stop")
    return figures


def main():
    parser = arguments(__doc__, runs=20)
    args = parser.parse_args()
    heard.PLAYER = os.path.join(args.build, "tests", "engine", "orvatune_playfile")
    fixtures = os.path.join(args.build, "tests", "engine", "fixtures")
    results = {}
    with work_folder("heard-latency") as work:
        server = SoundServer(os.path.join(work, "server"))
        try:
            heard.load_sink()
            monitor = heard.Monitor()
            time.sleep(0.3)
            player = heard.Player()
            for run in range(args.runs):
                for name, value in one_run(player, monitor, fixtures).items():
                    results.setdefault(name, []).append(value)
                print(f"run {run}: " + ", ".join(f"{k} {v[-1]:.1f} ms" if v[-1] is not None else f"{k} never"
                                                 for k, v in results.items()), file=sys.stderr, flush=True)
            player.quit()
            monitor.stop()
        finally:
            server.stop()
    print(f"| From the command to (ms, {args.runs} runs) | median | slowest |")
    print("|---|---:|---:|")
    for name, values in results.items():
        known = [v for v in values if v is not None]
        print(f"| {name} | {statistics.median(known):.1f} | {max(known):.1f} |" if known else f"| {name} | — | — |")


if __name__ == "__main__":
    main()
