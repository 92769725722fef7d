#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The edges of the sound, from the click: the end-to-end walk of the edges
(tests/e2e/sound_edges.py: the real program on a private virtual screen and
sound server, clicked through XTEST, its null sink's monitor read at 2 ms) run
again and again, with --before another build beside it, the two taking turns.
For each edge, from the press (or the volume command) to silence (Pause, Stop)
or to the first sample of the new sound (seek, Next, a double-click while a song
plays, the resume), and the largest step between neighbouring samples there
(twice the tone's own is the goal).

Usage: bench/sound_edges.py [--build build] [--before other-build] [--runs 5]"""

import argparse
import contextlib
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "lib"))
import sound_edges  # noqa: E402

ENDS = {"pause": "gone", "stop": "gone"}  # else: to the new sound


def one_run(program):
    """[(tone, edge, ms from the click, step, allowed step)] of one walk."""
    walk = sound_edges.SoundEdges(program, os.path.join(HERE, "..", "build", "artefacts", "bench-edges"))
    with contextlib.redirect_stdout(sys.stderr):
        walk.run()
    rows = []
    for freq, name, heard, ms, step, allowed in walk.figures:
        key = ENDS.get(name, "new") if name != "volume 1.0 to 0.2" else None
        rows.append((freq, name, heard + ms[key] if key else None, step, allowed))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--before", help="another build folder, measured beside it")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    programs = [("Orvatune", os.path.join(os.path.abspath(args.build), "orvatune"))]
    if args.before:
        programs.append(("before", os.path.join(os.path.abspath(args.before), "orvatune")))
    figures = {}  # (program, tone, edge) -> [(ms, step)]
    allowed = {}
    for run in range(args.runs):
        for label, program in programs:
            for freq, name, ms, step, limit in one_run(program):
                figures.setdefault((label, freq, name), []).append((ms, step))
                allowed[freq] = limit
            print(f"run {run} {label} done", file=sys.stderr, flush=True)
    edges = []
    for _, _, name in figures:
        if name not in edges:
            edges.append(name)
    print(f"| Edge (medians of {args.runs} runs; the step: the largest of them) | tone | "
          + " | ".join(f"{label}: from the click, ms | {label}: step" for label, _ in programs) + " | twice the tone's own |")
    print("|---|---:|" + "---:|---:|" * len(programs) + "---:|")
    for name in edges:
        for freq in sound_edges.TONES:
            cells = []
            for label, _ in programs:
                found = figures.get((label, freq, name), [])
                times = [ms for ms, _ in found if ms is not None]
                cells.append(f"{statistics.median(times):.1f}" if times else "—")
                cells.append(f"{max(step for _, step in found):.4f}" if found else "—")
            print(f"| {name} | {freq} Hz | " + " | ".join(cells) + f" | {allowed.get(freq, 0):.4f} |")
    print()
    print("Runs, ms from the click:")
    for (label, freq, name), found in figures.items():
        print(f"- {label}, {freq} Hz, {name}: " + ", ".join("—" if ms is None else f"{ms:.1f}" for ms, _ in found))


if __name__ == "__main__":
    main()
