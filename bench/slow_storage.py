#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The longest stall of the UI thread while a song starts on slow storage: every
openat, read, pread64 and lseek of the song held 0, 0.05 or 0.2 s (strace's fault
injection; 0: no strace at all), a double-click on a 30 s WAV and on a 123 s VBR
MP3 without a length tag, and a _NET_WM_PING sent to the window every 5 ms (so that
the probe does not load the UI thread) until a second after the song sounds at the
sink's monitor. Gives the longest ping round trip and the time to sound, medians
of the runs, for the program and, with --before, for another build beside it.

Usage: bench/slow_storage.py [--build build] [--before other/orvatune] [--runs 3]"""

import os
import signal
import statistics
import subprocess
import sys
import time

from benchlib import arguments, work_folder
import orvadesk as od  # noqa: E402  (benchlib puts it on the path)
from orvawindow import MainWindow  # noqa: E402

DELAYS_US = [0, 50000, 200000]
SONGS = [("Wave", "slow.wav", 440, 30), ("Untagged", "slow.mp3", 660, 123)]
PING_EVERY = 0.005


def measure(d, binary, app, song_index, delay_us, rec, watcher):
    """(longest ping round trip in ms, seconds to sound) of one double-click."""
    proc = subprocess.Popen([binary], cwd=app, env=d.app_env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=od.die_with_parent)
    tracer = None
    try:
        win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=proc))
        time.sleep(0.5)
        rows = win.wait_rows(win.playlist_rows, 1)
        d.click(win.rect("File1")[0] + 40, rows[0])
        song_rows = win.wait_rows(win.song_rows, len(SONGS))
        _, name, tone, _ = SONGS[song_index]
        if delay_us:
            tracer = od.slow_down(proc.pid, os.path.join(app, name), delay_us)
        mark = rec.mark()
        d.double_click(win.rect("ListView1")[0] + 40, song_rows[song_index])
        clicked = time.monotonic()
        slowest, heard_at, last_listen = 0.0, None, clicked
        while time.monotonic() < clicked + 90 and (heard_at is None or time.monotonic() < heard_at + 1.0):
            answered = watcher.ping(win.window, timeout=90)
            slowest = max(slowest, answered if answered is not None else 90)
            if heard_at is None and time.monotonic() - last_listen >= 0.1:
                last_listen = time.monotonic()
                recorded = rec.samples(max(mark, rec.mark() - 2 * int(0.2 * od.Recorder.RATE)))
                if od.sounds(tone, od.dominant_frequency(recorded)):
                    heard_at = time.monotonic()
            time.sleep(PING_EVERY)
        return slowest * 1000, (heard_at - clicked) if heard_at else None
    finally:
        if tracer:
            tracer.send_signal(signal.SIGINT)
            od.end(tracer)
        od.end(proc)


def main():
    parser = arguments(__doc__, runs=3, before="another orvatune binary, measured beside it")
    args = parser.parse_args()
    programs = [("Orvatune", os.path.join(args.build, "orvatune"))]
    if args.before:
        programs.append(("before", args.before))
    results = {}
    with work_folder("slow-bench") as work:
        app = os.path.join(work, "app")
        os.makedirs(os.path.join(app, "Playlist"))
        for _, name, tone, seconds in SONGS:
            od.make_tone(os.path.join(app, name), tone, seconds, lame=("-V", "2", "-t"))
        od.write_playlist(os.path.join(app, "Playlist", "Slow.mku"),
                          [(title, os.path.join(app, name)) for title, name, _, _ in SONGS])
        binaries = {}
        for label, program in programs:
            binaries[label] = os.path.join(app, "orvatune-" + label.lower())
            od.copy_program(program, binaries[label])
        with od.Desktop() as d:
            rec = od.Recorder(d, os.path.join(work, "sink.raw")).start()
            watcher = od.MapWatcher(d.display)
            for run in range(args.runs):
                for delay in DELAYS_US:
                    for index in range(len(SONGS)):
                        # The programs take turns, so that the machine's load falls on both alike.
                        for label, _ in programs:
                            figure = measure(d, binaries[label], app, index, delay, rec, watcher)
                            results.setdefault((label, delay, index), []).append(figure)
                            print(f"run {run}: {label}, {delay / 1e6:.2f} s a call, {SONGS[index][1]}: "
                                  f"longest ping {figure[0]:.1f} ms, sound after "
                                  f"{'never' if figure[1] is None else '%.2f s' % figure[1]}",
                                  file=sys.stderr, flush=True)
            watcher.close()
            rec.stop()
    print(f"| Song, each call held | program | longest UI stall, ms (median of {args.runs}) | runs | "
          "to sound, s (median) |")
    print("|---|---|---:|---|---:|")
    for delay in DELAYS_US:
        for index, (_, name, _, seconds) in enumerate(SONGS):
            for label, _ in programs:
                figures = results[(label, delay, index)]
                stalls = [f[0] for f in figures]
                sounds = [f[1] for f in figures if f[1] is not None]
                print(f"| {seconds} s {'WAV' if name.endswith('.wav') else 'untagged VBR MP3'}, "
                      f"{delay / 1e6:.2f} s | {label} | {statistics.median(stalls):.1f} | "
                      f"{', '.join('%.1f' % s for s in stalls)} | "
                      f"{'%.2f' % statistics.median(sounds) if sounds else 'never'} |")


if __name__ == "__main__":
    main()
