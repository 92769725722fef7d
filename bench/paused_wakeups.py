#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Wake-ups while a song plays, is paused and ends: the media device without a
window (tests/engine/orvatune_playfile) plays a 3-minute MP3 at a private
PulseAudio server, pauses it, and after 10 s paused the sound server's and the
player's context switches are counted over 10 s (and, to compare, 10 s while
playing); then an 8 s MP3 with no song after it, counted over its last 2.4 s
(its decoder done, the device waiting for a next song that does not come); with
--before, another build's player beside it, the two taking turns.

Usage: bench/paused_wakeups.py [--build build] [--before other-build] [--turns 3]"""

import os
import statistics
import subprocess
import sys
import time

from benchlib import SoundServer, arguments, make_song, work_folder
from engine_server import switches, wakeups

SECONDS = 10
SHORT_SECONDS = 8  # the song that ends
END_SECONDS = 2.4  # of its end counted


def measure(server, player, song, short):
    """(server wake-ups/s, player wake-ups/s by thread) playing, paused 10 s, and
    over the end of the short song."""
    proc = subprocess.Popen([player], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(line):
        proc.stdin.write(line + "\n")
        proc.stdin.flush()
        return proc.stdout.readline()

    def count(seconds):
        s0, p0 = switches(server.pid), switches(proc.pid)
        time.sleep(seconds)
        return wakeups(s0, switches(server.pid), seconds), wakeups(p0, switches(proc.pid), seconds)

    try:
        send("open " + song)
        send("play")
        time.sleep(2)
        playing = count(SECONDS)
        send("pause")
        time.sleep(10)
        paused = count(SECONDS)
        send("close")
        send("open " + short)
        send("play")
        time.sleep(SHORT_SECONDS - END_SECONDS - 0.1)
        ending = count(END_SECONDS)
        send("quit")
        proc.wait(10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return playing, paused, ending


def main():
    parser = arguments(__doc__, turns=3, before="another build folder, measured beside it")
    args = parser.parse_args()
    players = [("Orvatune", os.path.join(args.build, "tests", "engine", "orvatune_playfile"))]
    if args.before:
        players.append(("before", os.path.join(os.path.abspath(args.before), "tests", "engine", "orvatune_playfile")))
    with work_folder("paused") as work:
        results = turns(args, players, work)
    table(args, results)


def turns(args, players, work):
    song = make_song(os.path.join(work, "three minutes.mp3"))
    short = make_song(os.path.join(work, "eight seconds.mp3"), seconds=SHORT_SECONDS)
    server = SoundServer(os.path.join(work, "server"))
    results = {}
    try:
        for turn in range(args.turns):
            for name, player in players:
                results.setdefault(name, []).append(measure(server, player, song, short))
                (srv_play, own_play), (srv_pause, own_pause), (srv_end, own_end) = results[name][-1]
                print(f"turn {turn} {name}: playing server {sum(srv_play.values()):.1f}/s, player {own_play}; "
                      f"paused server {sum(srv_pause.values()):.1f}/s, player {own_pause}; "
                      f"ending server {sum(srv_end.values()):.1f}/s, player {own_end}", file=sys.stderr, flush=True)
    finally:
        server.stop()
    return results


def table(args, results):
    print(f"| Wake-ups a second (median of {args.turns}) | server playing | server paused 10 s on | "
          "player playing | player paused 10 s on | player paused, by thread | server, a song's end | "
          "player, a song's end, by thread |")
    print("|---|---:|---:|---:|---:|---|---:|---|")
    for name, runs in results.items():
        total = lambda rates: sum(rates.values())  # noqa: E731
        median = lambda values: statistics.median(values)  # noqa: E731
        def by_thread(which):
            threads = {}
            for run in runs:
                for thread, rate in run[which][1].items():
                    threads.setdefault(thread, []).append(rate)
            return ", ".join(f"{t} {median(v):.1f}" for t, v in sorted(threads.items()))
        print(f"| {name} | {median([total(r[0][0]) for r in runs]):.1f} | {median([total(r[1][0]) for r in runs]):.1f} | "
              f"{median([total(r[0][1]) for r in runs]):.1f} | {median([total(r[1][1]) for r in runs]):.1f} | "
              f"{by_thread(1)} | {median([total(r[2][0]) for r in runs]):.1f} | {by_thread(2)} |")


if __name__ == "__main__":
    main()
