#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What playing costs the whole system: the player's process and the PulseAudio
server's together, over 20 s of a 3-minute MP3, for Orvatune (the real program,
its window on Xvfb), `mpg123 -o pulse`, audacious and qmmp, on one private
desktop and server (tests/e2e/lib), the players taking turns.

Usage: bench/whole_system_cpu.py [--build build] [--seconds 20] [--turns 2]"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "lib"))
import orvadesk as od  # noqa: E402
from orvawindow import MainWindow  # noqa: E402


def sounding(rec, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if od.rms(rec.listen(0.2)) > 0.01:
            return True
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--turns", type=int, default=2)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="orvatune-system-cpu-")
    song = os.path.join(work, "three minutes.mp3")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", work + "/song.wav", "synth", "180",
                    "sine", "220-880", "pinknoise", "gain", "-10"], check=True)
    subprocess.run(["lame", "--quiet", "-b", "192", work + "/song.wav", song], check=True)
    app = os.path.join(work, "app")
    os.makedirs(os.path.join(app, "Playlist"))
    shutil.copy2(os.path.join(os.path.abspath(args.build), "orvatune"), os.path.join(app, "orvatune"))
    od.write_playlist(os.path.join(app, "Playlist", "One.mku"), [("Three minutes", song)])
    players = {"Orvatune": None, "mpg123 -o pulse": ["mpg123", "-q", "-o", "pulse", song]}
    for name in ("audacious", "qmmp"):
        if shutil.which(name):
            players[name] = [name, song]
    results = {name: [] for name in players}
    with od.Desktop() as d:
        rec = od.Recorder(d, os.path.join(work, "sink.raw")).start()
        server = d.procs["pulse"].pid
        for turn in range(args.turns):
            for name, argv in players.items():
                cwd = app if argv is None else work
                proc = subprocess.Popen(argv or [os.path.join(app, "orvatune")], cwd=cwd, env=d.app_env(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=od.die_with_parent)
                try:
                    if argv is None:
                        win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=proc))
                        time.sleep(0.5)
                        rows = win.wait_rows(win.playlist_rows, 1)
                        d.click(win.rect("File1")[0] + 40, rows[0])
                        rows = win.wait_rows(win.song_rows, 1)
                        d.double_click(win.rect("ListView1")[0] + 40, rows[0])
                    if not sounding(rec):
                        raise od.DesktopError(name + ": the sink stays silent")
                    time.sleep(1.0)
                    p0, s0 = od.cpu_seconds(proc.pid), od.cpu_seconds(server)
                    time.sleep(args.seconds)
                    p1, s1 = od.cpu_seconds(proc.pid), od.cpu_seconds(server)
                    results[name].append((p1 - p0, s1 - s0))
                    print("turn %d %s: player %.2f s, server %.2f s" % (turn, name, p1 - p0, s1 - s0),
                          file=sys.stderr, flush=True)
                finally:
                    od.end(proc)
                    time.sleep(1.0)
        rec.stop()
    mpg = statistics.median(p + s for p, s in results["mpg123 -o pulse"])
    print("| Over %d s of a 3-minute MP3 (median of %d) | player CPU, s | server CPU, s | together, s | "
          "together vs mpg123 |" % (args.seconds, args.turns))
    print("|---|---:|---:|---:|---:|")
    for name, runs in results.items():
        own = statistics.median(p for p, _ in runs)
        srv = statistics.median(s for _, s in runs)
        whole = statistics.median(p + s for p, s in runs)
        print("| %s | %.2f | %.2f | %.2f | %.2fx |" % (name, own, srv, whole, whole / mpg))


if __name__ == "__main__":
    main()
