#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Playlists of 1,000 to 1,000,000 songs in the real window, side by side in one
run: bench/playlists_scale (one process a size and a build, taking turns) on a
private Xvfb. Prints the table for bench/RESULTS.md.

Usage: bench/playlists_scale.py [--build build] [--before <build of an older tree>]
       [--rounds 2] [--runs 3]"""

import os
import statistics
import subprocess
import sys
import time

from benchlib import arguments

SIZES = [1000, 10000, 100000, 1000000]


def parse(line):
    figures = {}
    for part in line.split():
        if "=" in part:
            key, value = part.split("=", 1)
            try:
                figures[key] = float(value)
            except ValueError:
                figures[key] = value
    return figures


def run(binary, songs, runs, display):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="dummy")
    args = [binary, str(songs), str(runs)] + (["--drop"] if songs == 100000 else [])
    out = subprocess.run(args, env=env, capture_output=True, text=True, timeout=900).stdout
    return [parse(line) for line in out.splitlines() if line.startswith("op=")]


def main():
    parser = arguments(__doc__, runs=3, before="the build folder of an older tree, measured beside it")
    parser.add_argument("--rounds", type=int, default=2)
    options = parser.parse_args()
    builds = [("now", os.path.join(options.build, "bench", "playlists_scale"))]
    if options.before:
        builds.append(("before", os.path.join(options.before, "bench", "playlists_scale")))

    display = ":%d" % (300 + os.getpid() % 400)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    results = {}  # (build, songs, op) -> list of figures
    try:
        for _ in range(options.rounds):
            for songs in SIZES:
                for name, binary in builds:
                    for figures in run(binary, songs, options.runs, display):
                        results.setdefault((name, songs, figures["op"]), []).append(figures)
    finally:
        xvfb.terminate()
        xvfb.wait()

    def cell(name, songs, op, key, how):
        values = [f[key] for f in results.get((name, songs, op), []) if key in f]
        if not values:
            return "—"
        value = statistics.median(values) if how == "median" else max(values)
        return "%.0f" % value if value >= 100 else "%.1f" % value

    print("| Songs | Build | Shown, ms | Longest stall, ms | RSS after, MiB | Bytes a song (text, above it) "
          "| Switch to another, ms (stall) | Delete Song, ms (stall) | Add Song, ms (stall) |")
    print("|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    for songs in SIZES:
        for name, _ in builds:
            first = results.get((name, songs, "shown"), [{}])[0]
            per_song = "%.0f (%.0f, %.0f)" % (first.get("bytes_a_song", 0), first.get("text_a_song", 0),
                                              first.get("above_text", 0)) if "bytes_a_song" in first else "—"
            rss = statistics.median(f["rss_mib"] for f in results.get((name, songs, "shown"), [{"rss_mib": 0}]))
            print("| {:,} | {} | {} | {} | {:.0f} | {} | {} ({}) | {} ({}) | {} ({}) |".format(
                songs, name, cell(name, songs, "shown", "ms", "median"),
                cell(name, songs, "shown", "stall_ms", "max"), rss, per_song,
                cell(name, songs, "switched", "ms", "median"), cell(name, songs, "switched", "stall_ms", "max"),
                cell(name, songs, "delete", "ms", "median"), cell(name, songs, "delete", "stall_ms", "max"),
                cell(name, songs, "add", "ms", "median"), cell(name, songs, "add", "stall_ms", "max")))
    for name, _ in builds:
        print("- Drop of 5,000 files on the 100,000-song list, %s: %s ms to shown, longest stall %s ms" % (
            name, cell(name, 100000, "drop5000", "ms", "median"), cell(name, 100000, "drop5000", "stall_ms", "max")))
    for (name, songs, op), figures in sorted(results.items()):
        print("  - %s, %s songs, %s: ms %s; stall %s" % (name, songs, op, ", ".join("%.1f" % f["ms"] for f in figures),
                                                      ", ".join("%.1f" % f["stall_ms"] for f in figures)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
