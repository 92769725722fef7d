#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""From a click in the window to what the sink's monitor records: a double-click
on a song (nothing playing, and while another plays), Play, Next and a slider
release to the first sound of the new song or second; Pause and Stop to silence.
The real program on a private virtual screen and sound server (tests/e2e/lib),
clicked through XTEST; each press timed when it reached the X server.

Usage: bench/window_latency.py [--build build] [--runs 5]"""

import os
import statistics
import struct
import subprocess
import sys
import threading
import time

from benchlib import arguments, work_folder
import orvadesk as od  # noqa: E402  (benchlib puts it on the path)
from orvawindow import MainWindow  # noqa: E402

LOUD = 0.01


class Monitor:
    """The sink's monitor, 5 ms a read, each read with the time it came."""

    def __init__(self, env):
        self.proc = subprocess.Popen(["parec", "--device=" + od.SINK + ".monitor", "--raw", "--format=float32le",
                                      "--rate=44100", "--channels=1", "--latency-msec=5"], env=env,
                                     stdout=subprocess.PIPE)
        self.chunks = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = self.proc.stdout.read(220 * 4)
            if not data:
                return
            values = struct.unpack("<%df" % (len(data) // 4), data)
            self.chunks.append((time.monotonic(), max(abs(v) for v in values)))

    def first_loud(self, since, wait=3.0):
        end = time.monotonic() + wait
        while time.monotonic() < end:
            for at, peak in list(self.chunks):
                if at >= since and peak > LOUD:
                    return (at - since) * 1000
            time.sleep(0.01)
        return None

    def last_loud(self, since, wait=0.6):
        time.sleep(wait)
        loud = [at for at, peak in list(self.chunks) if at >= since and peak > LOUD]
        return (loud[-1] - since) * 1000 if loud else 0.0

    def stop(self):
        self.proc.kill()


def rss_mib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0


def next_clicks(proc, press, win, d, count=1000):
    """`count` clicks on Next 5 ms apart while a song plays: how long after the
    last click the program is done with them (its CPU time stops rising), and its
    RSS after the first hundred and at the end."""
    press("CmdNext")
    time.sleep(1.2)
    d.move(*win.centre("CmdNext"))
    time.sleep(0.05)
    clicker = od.MapWatcher(d.display)
    rss100 = 0
    cpu0 = od.cpu_seconds(proc.pid)
    started = time.monotonic()
    for i in range(count):
        clicker.click(hold=0.002)
        time.sleep(0.003)
        if i == 99:
            rss100 = rss_mib(proc.pid)
    sent = time.monotonic()
    cpu = od.cpu_seconds(proc.pid)
    while True:
        time.sleep(0.05)
        now = od.cpu_seconds(proc.pid)
        if now - cpu < 0.002:
            break
        cpu = now
    done = time.monotonic() - 0.05
    print("%d Next clicks 5 ms apart: sent in %.2f s; the program done with them %.0f ms after the last, "
          "having used %.2f s of CPU on them; RSS %.1f MiB after 100, %.1f MiB after %d"
          % (count, sent - started, max(0.0, done - sent) * 1000, cpu - cpu0, rss100, rss_mib(proc.pid), count))
    clicker.close()


def main():
    parser = arguments(__doc__, runs=5)
    args = parser.parse_args()
    with work_folder("latency") as work:
        figures = runs(args, work)
    table(args, figures)


def runs(args, work):
    app = os.path.join(work, "app")
    os.makedirs(os.path.join(app, "Playlist"))
    od.copy_program(os.path.join(args.build, "orvatune"), os.path.join(app, "orvatune"))
    quiet = os.path.join(work, "quiet.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", quiet, "trim", "0", "60"], check=True)
    late = os.path.join(work, "late.wav")  # silent for 20 s, then a tone
    od.make_tone(os.path.join(work, "tone.wav"), 440, 10)
    subprocess.run(["sox", quiet, os.path.join(work, "tone.wav"), late, "trim", "40"], check=True)
    songs = [("Quiet", quiet), ("Tone", os.path.join(work, "tone.wav")), ("Late", late)]
    od.write_playlist(os.path.join(app, "Playlist", "Bench.mku"), songs)
    figures = {}

    def add(name, value):
        figures.setdefault(name, []).append(value)

    with od.Desktop() as d:
        monitor = Monitor(d.env())
        clicker = od.MapWatcher(d.display)
        time.sleep(0.5)
        for run in range(args.runs):
            proc = subprocess.Popen([os.path.join(app, "orvatune")], cwd=app, env=d.app_env(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=od.die_with_parent)
            win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=proc))
            time.sleep(0.5)
            rows = win.wait_rows(win.playlist_rows, 1)
            d.click(win.rect("File1")[0] + 40, rows[0])
            rows = win.wait_rows(win.song_rows, 3)
            x = win.rect("ListView1")[0] + 40

            def double_click(row):
                d.move(x, rows[row])
                time.sleep(0.05)
                clicker.click()
                time.sleep(0.03)
                return clicker.click()  # the double-click is the second press

            def press(name):
                d.move(*win.centre(name))
                time.sleep(0.05)
                return clicker.click()

            # Nothing plays: the tone's row double-clicked.
            add("double-click, nothing playing", monitor.first_loud(double_click(1)))
            time.sleep(1.2)  # a status event has enabled Pause and Stop
            add("Pause to silence", monitor.last_loud(press("CmdPause")))
            press("CmdPause")
            time.sleep(0.5)
            add("Stop to silence", monitor.last_loud(press("CmdStop")))
            # While the quiet song plays: a double-click, Play, Next.
            double_click(0)
            time.sleep(1.2)
            add("double-click while another plays", monitor.first_loud(double_click(1)))
            double_click(0)
            time.sleep(1.2)
            d.click(x, rows[1])  # chosen, not played; Play enabled until the next status event
            time.sleep(0.05)
            add("Play while another plays", monitor.first_loud(press("CmdPlay")))
            double_click(0)
            time.sleep(1.2)
            add("Next while another plays", monitor.first_loud(press("CmdNext")))
            # The late song: a release of the slider at second 20 plays its tone.
            double_click(2)
            time.sleep(1.2)
            _, slider_y, _, slider_h = win.rect("StStatus")
            target = win.slider_x(20, 30)
            d.move(target, slider_y + slider_h // 2)
            time.sleep(0.05)
            add("slider release at a second", monitor.first_loud(clicker.click(hold=0.05) + 0.05))
            if run == args.runs - 1:
                next_clicks(proc, press, win, d)
            proc.terminate()
            proc.wait(5)
            print("run %d: %s" % (run, {k: v[-1] for k, v in figures.items()}), file=sys.stderr, flush=True)
        monitor.stop()
    return figures


def table(args, figures):
    print("| From the click to (median of %d runs, ms) | median | runs |" % args.runs)
    print("|---|---:|---|")
    for name, values in figures.items():
        known = [v for v in values if v is not None]
        print("| %s | %s | %s |" % (name, "%.0f" % statistics.median(known) if known else "—",
                                     ", ".join("—" if v is None else "%.0f" % v for v in values)))


if __name__ == "__main__":
    main()
