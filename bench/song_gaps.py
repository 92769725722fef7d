#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The gap between consecutive songs at the sink's monitor, recorded sample for
sample: the silence from the last sound of one song to the first of the next
when the first ends by itself. Same format: two halves of one 441 Hz tone cut at
a zero crossing (WAV, and MP3 with LAME's delay and padding), where the join
should not show at all (also the largest step between neighbouring samples
there); a change of rate: a 44.1 kHz song, then a 48 kHz one. The real program
on a virtual screen and a private sound server; with --before, another build
beside it, the two taking turns.

Usage: bench/song_gaps.py [--build build] [--before other/orvatune] [--runs 5]"""

import os
import statistics
import subprocess
import sys
import time

from benchlib import arguments, work_folder
import orvadesk as od  # noqa: E402  (benchlib puts it on the path)
from orvawindow import MainWindow  # noqa: E402

RATE = 44100


def sox(*args):
    subprocess.run(["sox", *args], check=True)


def make_pairs(folder):
    """{name: (first, second)}"""
    whole = os.path.join(folder, "whole.wav")
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", whole, "synth", "2", "sine", "441", "gain", "-6")
    pairs = {}
    halves = [os.path.join(folder, "half1.wav"), os.path.join(folder, "half2.wav")]
    sox(whole, halves[0], "trim", "0", "44100s")
    sox(whole, halves[1], "trim", "44100s")
    pairs["same format, WAV"] = halves
    mp3 = [h[:-4] + ".mp3" for h in halves]
    for wav, path in zip(halves, mp3):
        subprocess.run(["lame", "--quiet", "-b", "192", wav, path], check=True)
    pairs["same format, MP3"] = mp3
    low, high = os.path.join(folder, "at44100.wav"), os.path.join(folder, "at48000.wav")
    od.make_tone(low, 441, 1)
    sox("-n", "-r", "48000", "-c", "2", "-b", "16", high, "synth", "1", "sine", "441", "gain", "-6")
    pairs["44.1 kHz, then 48 kHz"] = [low, high]
    return pairs


def measure(d, binary, app, index, count):
    """(gap in ms, largest step at the join) of the index-th playlist's two songs."""
    proc = subprocess.Popen([binary], cwd=app, env=d.app_env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=od.die_with_parent)
    rec = od.PreciseRecorder(d, os.path.join(app, "precise.raw"))
    try:
        win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=proc))
        time.sleep(0.5)
        rows = win.wait_rows(win.playlist_rows, count)
        d.click(win.rect("File1")[0] + 40, rows[index])
        songs = win.wait_rows(win.song_rows, 2)
        rec.start()
        time.sleep(0.3)
        mark = rec.mark()
        d.double_click(win.rect("ListView1")[0] + 40, songs[0])
        time.sleep(3.0)
        samples = rec.samples(mark)
    finally:
        rec.stop()
        od.end(proc)
    loud = next((i for i, v in enumerate(samples) if abs(v) > 0.05), None)
    if loud is None:
        return None, None
    # The first song lasts a second; its first 50 ms are left out (a null sink
    # that takes a new stream rewinds, which its monitor shows as a step).
    silence, _ = od.seam(samples[loud + 2205:loud + int(1.9 * RATE)])
    _, step = od.seam(samples[loud + RATE - 4410:loud + RATE + 4410])
    return silence * 1000 / RATE, step


def main():
    parser = arguments(__doc__, runs=5, before="another orvatune binary, measured beside it")
    args = parser.parse_args()
    programs = [("Orvatune", os.path.join(args.build, "orvatune"))]
    if args.before:
        programs.append(("before", args.before))
    results = {}
    with work_folder("gaps") as work:
        app = os.path.join(work, "app")
        os.makedirs(os.path.join(app, "Playlist"))
        pairs = make_pairs(work)
        for i, (name, songs) in enumerate(pairs.items()):
            od.write_playlist(os.path.join(app, "Playlist", f"{i} pair.mku"),
                              [(f"Song {k}", path) for k, path in enumerate(songs)])
        binaries = {}
        for label, program in programs:
            binaries[label] = os.path.join(app, "orvatune-" + label.lower())
            od.copy_program(program, binaries[label])
        with od.Desktop() as d:
            for run in range(args.runs):
                for index, name in enumerate(pairs):
                    for label, _ in programs:
                        gap, step = measure(d, binaries[label], app, index, len(pairs))
                        results.setdefault((label, name), []).append((gap, step))
                        print(f"run {run}: {label}, {name}: gap {gap} ms, step {step}", file=sys.stderr, flush=True)
    print(f"| Consecutive songs | program | gap at the monitor, ms (median of {args.runs}) | runs | "
          "largest step at the join (the tone's own 0.031) |")
    print("|---|---|---:|---|---:|")
    for name in pairs:
        for label, _ in programs:
            figures = [f for f in results[(label, name)] if f[0] is not None]
            gaps = [g for g, _ in figures]
            steps = [s for _, s in figures]
            print(f"| {name} | {label} | {statistics.median(gaps):.1f} | {', '.join('%.1f' % g for g in gaps)} | "
                  f"{max(steps):.3f} |")


if __name__ == "__main__":
    main()
