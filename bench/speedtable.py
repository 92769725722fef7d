#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""One table of Orvatune's speed against its peers, measured side by side in one
run on this machine, on a private virtual screen and sound server (the same
desktop as the end-to-end test, tests/e2e/lib):

- start-up, from launch to the main window's MapNotify, against the floor window
  (bench/floorwindow: the same controls, fonts and menus and nothing else; also
  run with every further library that orvatune links preloaded), a
  minimal Qt 6 Widgets window (bench/minimalwindow) and, where they install,
  audacious and qmmp;
- peak RSS (VmHWM) idle with the window shown, and while playing; whether the
  SVG library is mapped then (/proc/PID/maps);
- CPU (user + system) over 20 s of playing a 3-minute MP3 to the null sink, against
  `mpg123 -o pulse` on the same file and sink, and audacious and qmmp; the window's
  own share is the whole program's less the engine's alone (bench/orvatune_engine_play);
- choosing a playlist of 100,000 songs, and one of 10,000, from the click to its
  first row being shown.

Orvatune is driven through its window as a user drives it (xdotool clicks at its
controls), and every playing figure is taken only while the sink really sounds.

Usage: bench/speedtable.py [--build build] [--runs 7] [--cpu-runs 3] [--write bench/RESULTS.md]
       [--no-peers] [--no-install] [--before path/to/older/orvatune [--before-name NAME]]
       [--big 100000,10000] [--only-big] [--big-runs 5]
--before measures an older build of the program (or one built otherwise) beside this
one, taking turns with it.
audacious and qmmp are installed with apt-get where missing, unless --no-install.
Prints the markdown table; --write also puts it, with the machine and the date, in
the named file.
"""

import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

from benchlib import arguments, make_song, work_folder
import orvadesk as od  # noqa: E402  (benchlib puts it on the path)
from orvawindow import PINK, MainWindow  # noqa: E402

SOUNDING = 0.01  # RMS of full scale above which the sink counts as sounding
SONG_SECONDS = 180
ENGINE = "Orvatune's engine alone (no window)"
FLOOR = "Floor window (same controls)"
FLOOR_TICKS = "Floor window ticking as the playing window must (--ticks)"
FLOOR_LIBS = "Floor window loading Orvatune's other libraries too, its engine's included"
BEFORE = "Orvatune before"
# The song list's goals for big playlists, and the peers' figures for the same
# sizes (audacious, qmmp), measured by hand when the goals were set.
BIG_GOALS_MS = {100_000: 150, 10_000: 50}
BIG_PEERS = {100_000: "1,065–1,154 (audacious, qmmp; by hand)", 10_000: "131–156 (audacious, qmmp; by hand)"}


class Bench:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.build = args.build
        self.song = os.path.join(self.work, "three minutes.mp3")
        self.results = {}  # (program, figure) -> [samples]
        self.svg_mapped = {}  # program -> whether libQt6Svg was mapped, idle
        self.notes = []

    def log(self, text):
        print(text, file=sys.stderr, flush=True)

    def add(self, program, figure, value):
        self.results.setdefault((program, figure), []).append(value)

    # ---- material --------------------------------------------------------
    def prepare(self):
        # A sweep under pink noise: a signal that keeps the decoder honest.
        make_song(self.song, SONG_SECONDS, ("sine", "220-880", "pinknoise", "gain", "-10"))
        self.apps = {}
        binaries = {"one": os.path.join(self.build, "orvatune")}
        for size in self.args.big:
            binaries[f"big{size}"] = os.path.join(self.build, "orvatune")
        if self.args.before:
            binaries["before"] = self.args.before
        for name, binary in binaries.items():
            songs = [("Three minutes", self.song)] if not name.startswith("big") else \
                [(f"Song {i:06d}", self.song) for i in range(1, int(name[3:]) + 1)]
            app = os.path.join(self.work, name)
            os.makedirs(os.path.join(app, "Playlist"))
            od.copy_program(binary, os.path.join(app, "orvatune"))
            od.write_playlist(os.path.join(app, "Playlist", name.capitalize() + ".mku"), songs)
            self.apps[name] = os.path.join(app, "orvatune")

    def programs(self):
        progs = {
            "Orvatune": {"start": [self.apps["one"]], "title": "Orvatune"},
            FLOOR: {"start": [os.path.join(self.build, "bench", "floorwindow")], "title": "Floor window"},
            FLOOR_LIBS: {"start": [os.path.join(self.build, "bench", "floorwindow")], "title": "Floor window",
                         "env": {"LD_PRELOAD": " ".join(self.libraries_beyond_floor())}},
            "Minimal Qt window": {"start": [os.path.join(self.build, "bench", "minimalwindow")],
                                  "title": "Minimal window"},
            "Minimal Qt window with a label": {
                "start": [os.path.join(self.build, "bench", "minimalwindow"), "--label"], "title": "Minimal window"},
        }
        if self.args.before:
            progs[BEFORE] = {"start": [self.apps["before"]], "title": "Orvatune"}
        if not self.args.no_peers:
            for name, title in (("audacious", "Audacious"), ("qmmp", "Qmmp")):
                if shutil.which(name):
                    progs[f"{name} {self.version(name)}"] = {"start": [name], "title": title,
                                                            "play": [name, self.song]}
                else:
                    self.notes.append(f"{name} is not installed; its figures are left out.")
        return progs

    def libraries_beyond_floor(self):
        """The shared libraries that orvatune loads, at start or with its engine after the first paint, and the
        floor window does not."""
        def linked(binary):
            out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
            return {line.split("=>")[1].split("(")[0].strip() for line in out.splitlines() if "=> /" in line}
        engine = os.path.join(self.build, od.ENGINE_LIBRARY)
        loaded = linked(os.path.join(self.build, "orvatune"))
        if os.path.exists(engine):
            loaded |= linked(engine) | {engine}
        return sorted(loaded
                      - linked(os.path.join(self.build, "bench", "floorwindow")))

    @staticmethod
    def version(package):
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
        return out.stdout.split("-")[0].split("+")[0] if out.returncode == 0 else "?"

    # ---- one launch --------------------------------------------------------
    def launch(self, argv, title, env=None):
        watcher = od.MapWatcher(self.d.display)
        try:
            t0 = time.monotonic()
            proc = subprocess.Popen(argv, cwd=self.work, env=self.d.app_env(**(env or {})), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, preexec_fn=od.die_with_parent)
            mapped = watcher.wait(title, timeout=30, proc=proc)
        finally:
            watcher.close()
        return proc, mapped - t0

    def end(self, proc):
        od.end(proc)

    def startup_and_idle(self, name, prog, counted):
        for attempt in range(3):
            try:
                proc, seconds = self.launch(prog["start"], prog["title"], prog.get("env"))
                break
            except od.DesktopError:
                # A copy of the program that has just ended may still hold its
                # name on the session bus, and a second copy hands over to the
                # first and ends: try again once the name is free.
                if attempt == 2:
                    raise
                time.sleep(1.0)
        time.sleep(2.0)  # idle, with the window shown
        rss = od.peak_rss_kib(proc.pid)
        with open(f"/proc/{proc.pid}/maps") as f:
            self.svg_mapped[name] = "libQt6Svg" in f.read()
        self.end(proc)
        if counted:
            self.add(name, "start", seconds * 1000)
            self.add(name, "rss_idle", rss / 1024)

    def until_sounding(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if od.rms(self.rec.listen(0.2)) > SOUNDING:
                return True
        return False

    def measure_playing(self, name, proc):
        if not self.until_sounding():
            raise od.DesktopError(f"{name}: the sink stays silent")
        time.sleep(1.0)
        start_mark = self.rec.mark()
        helpers = od.decoder_processes(proc.pid)
        cpu0 = od.cpu_seconds(proc.pid)
        helper_cpu0 = sum(od.cpu_seconds(pid) for pid in helpers)
        t0 = time.monotonic()
        time.sleep(self.args.cpu_seconds)
        cpu1 = od.cpu_seconds(proc.pid)
        helper_cpu1 = sum(od.cpu_seconds(pid) for pid in helpers)
        elapsed = time.monotonic() - t0
        rss = od.peak_rss_kib(proc.pid)
        helper_rss = sum(od.peak_rss_kib(pid) for pid in helpers)
        level = od.rms(self.rec.samples(start_mark))
        if level <= SOUNDING:
            raise od.DesktopError(f"{name}: silent while measured (rms {level:.4f})")
        self.add(name, "cpu", 100 * (cpu1 - cpu0) / elapsed)
        self.add(name, "rss_playing", rss / 1024)
        # The songs' decoder process, where the program has one: its own figures,
        # and the two processes together.
        if helpers:
            self.add(name, "cpu_decoder", 100 * (helper_cpu1 - helper_cpu0) / elapsed)
            self.add(name, "rss_decoder", helper_rss / 1024)
        self.log(f"{name}: playing CPU {100 * (cpu1 - cpu0) / elapsed:.2f} % + decoder process "
                 f"{100 * (helper_cpu1 - helper_cpu0) / elapsed:.2f} %, peak RSS {rss / 1024:.1f} MiB + decoder "
                 f"process {helper_rss / 1024:.1f} MiB ({len(helpers)} of them)")

    def play_orvatune(self, name="Orvatune", app="one"):
        proc, _ = self.launch([self.apps[app]], "Orvatune")
        try:
            win = MainWindow(self.d, self.d.wait_window("^Orvatune$"))
            rows = win.wait_rows(win.playlist_rows, 1)
            self.d.click(win.rect("File1")[0] + 40, rows[0])
            songs = win.wait_rows(win.song_rows, 1)
            self.d.double_click(win.rect("ListView1")[0] + 40, songs[0])
            self.measure_playing(name, proc)
        finally:
            self.end(proc)

    def tick_floor(self):
        """The floor window doing the playing window's ticks, no sound: its CPU over the same time."""
        proc, _ = self.launch([os.path.join(self.build, "bench", "floorwindow"), "--ticks"], "Floor window")
        try:
            time.sleep(2.0)
            cpu0 = od.cpu_seconds(proc.pid)
            t0 = time.monotonic()
            time.sleep(self.args.cpu_seconds)
            cpu1 = od.cpu_seconds(proc.pid)
            self.add(FLOOR_TICKS, "cpu", 100 * (cpu1 - cpu0) / (time.monotonic() - t0))
        finally:
            self.end(proc)

    def play_command(self, name, argv):
        proc = subprocess.Popen(argv, cwd=self.work, env=self.d.app_env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=od.die_with_parent)
        try:
            self.measure_playing(name, proc)
        finally:
            self.end(proc)

    def choose_big_playlist(self, size):
        proc, _ = self.launch([self.apps[f"big{size}"]], "Orvatune")
        watcher = od.MapWatcher(self.d.display)
        try:
            win = MainWindow(self.d, self.d.wait_window("^Orvatune$"))
            rows = win.wait_rows(win.playlist_rows, 1)
            x, y, w, _ = win.rect("ListView1")
            self.d.move(win.rect("File1")[0] + 40, rows[0])
            time.sleep(0.3)

            def first_row_blank():
                # Where the first row's line of text comes, below the header, in the "Song" column.
                shot = watcher.grab(x + 6, y + 19, w // 2 - 12, 22)
                return shot.count(x + 6, y + 19, x + w // 2 - 6, y + 41, PINK, tolerance=40) == len(shot.data) // 3

            if not first_row_blank():
                raise od.DesktopError("the song list is not blank before the playlist is chosen")
            t0 = watcher.click()
            while True:
                if not first_row_blank():
                    break
                if time.monotonic() - t0 > 120:
                    raise od.DesktopError("the big playlist never showed")
                time.sleep(0.002)
            shown = time.monotonic() - t0
            if self.args.shots:
                os.makedirs(self.args.shots, exist_ok=True)
                self.d.screenshot(os.path.join(self.args.shots, f"big{size}-shown-{len(self.results.get(('Orvatune', f'big{size}'), []))}.png"))
            time.sleep(0.5)
            self.add("Orvatune", f"big{size}", shown * 1000)
            self.add("Orvatune", f"rss_big{size}", od.peak_rss_kib(proc.pid) / 1024)
        finally:
            watcher.close()
            self.end(proc)

    # ---- the run -----------------------------------------------------------
    def run(self):
        self.prepare()
        with od.Desktop() as self.d:
            self.rec = od.Recorder(self.d, os.path.join(self.work, "sink.raw")).start()
            try:
                progs = {} if self.args.only_big else self.programs()
                self.log(f"start-up and idle memory: {', '.join(progs)}, {self.args.runs} runs each")
                for name, prog in progs.items():  # a first launch warms caches and writes configs
                    self.startup_and_idle(name, prog, counted=False)
                for run in range(self.args.runs):
                    for name, prog in progs.items():
                        self.startup_and_idle(name, prog, counted=True)
                self.log(f"CPU while playing, {self.args.cpu_seconds} s, {self.args.cpu_runs} runs each")
                for run in range(0 if self.args.only_big else self.args.cpu_runs):
                    self.play_orvatune()
                    if self.args.before:
                        self.play_orvatune(BEFORE, "before")
                    self.play_command("mpg123", ["mpg123", "-q", "-o", "pulse", self.song])
                    engine = os.path.join(self.build, "bench", "orvatune_engine_play")
                    if os.path.exists(engine):  # where the program's CPU goes: its engine without the window
                        self.play_command(ENGINE, [engine, self.song, str(int(self.args.cpu_seconds) + 15)])
                    self.tick_floor()
                    for name, prog in progs.items():
                        if "play" in prog:
                            self.play_command(name, prog["play"])
                self.log(f"choosing playlists of {self.args.big} songs, {self.args.big_runs} runs")
                for run in range(self.args.big_runs):  # the sizes take turns too
                    for size in self.args.big:
                        self.choose_big_playlist(size)
            finally:
                self.rec.stop()

    # ---- the table ---------------------------------------------------------
    def median(self, program, figure):
        values = self.results.get((program, figure))
        return statistics.median(values) if values else None

    def table(self):
        m = self.median
        runs, cpu_runs = self.args.runs, self.args.cpu_runs

        def fmt(value, digits=0):
            return "—" if value is None else f"{value:.{digits}f}"

        def ratio(a, b):
            return None if a is None or not b else a / b

        def window_cpu(program):  # the whole program's CPU less the engine's alone
            whole, engine = m(program, "cpu"), m(ENGINE, "cpu")
            return None if whole is None or engine is None else whole - engine

        def verdict(r, goal):
            if r is None:
                return "—"
            return f"met (by {100 * (goal - r) / goal:.0f}%)" if r <= goal else \
                f"missed (by {100 * (r - goal) / goal:.0f}%)"

        lines = ["| Figure | Orvatune | Against | Ratio | Goal | |", "|---|---:|---:|---:|---:|---|"]
        rows = [
            (f"Start-up to window mapped, ms (median of {runs})", m("Orvatune", "start"),
             m("Minimal Qt window", "start"), "minimal Qt window", 1.2, 1),
            (f"Peak RSS idle, window shown, MiB (median of {runs})", m("Orvatune", "rss_idle"),
             m("Minimal Qt window", "rss_idle"), "minimal Qt window", 1.3, 1),
            (f"Peak RSS while playing, MiB (median of {cpu_runs})", m("Orvatune", "rss_playing"),
             m("Minimal Qt window", "rss_idle"), "minimal Qt window, idle", None, 1),
            (f"CPU playing a 3-minute MP3, % of a core over {self.args.cpu_seconds} s (median of {cpu_runs})",
             m("Orvatune", "cpu"), m("mpg123", "cpu"), "mpg123 -o pulse", 1.5, 2),
            (f"Start-up to window mapped, ms (median of {runs})", m("Orvatune", "start"),
             m(FLOOR, "start"), "floor window", 1.0, 1),
            (f"Peak RSS idle, window shown, MiB (median of {runs})", m("Orvatune", "rss_idle"),
             m(FLOOR, "rss_idle"), "floor window", 1.05, 1),
            (f"The window's own CPU playing (whole program less the engine alone), % of a core "
             f"(medians of {cpu_runs})", window_cpu("Orvatune"), window_cpu(BEFORE),
             "the build before", 1 / 3, 2),
            (f"The window's own CPU playing, % of a core (medians of {cpu_runs})", window_cpu("Orvatune"),
             m(FLOOR_TICKS, "cpu"), "floor window ticking alike", None, 2),
        ]
        for label, ours, theirs, against, goal, digits in rows:
            r = ratio(ours, theirs)
            lines.append(f"| {label} | {fmt(ours, digits)} | {fmt(theirs, digits)} ({against}) | "
                         f"{fmt(r, 2)}x | {f'≤ {round(goal, 2):g}x' if goal else '—'} | "
                         f"{verdict(r, goal) if goal else ''} |")
        for size in self.args.big:
            ours, goal = m("Orvatune", f"big{size}"), BIG_GOALS_MS.get(size)
            lines.append(f"| Choosing a playlist of {size:,} songs, ms (button press to first row painted, median of "
                         f"{self.args.big_runs}) | {fmt(ours)} | {BIG_PEERS.get(size, '—')} | — | "
                         f"{f'≤ {goal} ms' if goal else '—'} | {verdict(ratio(ours, goal), 1) if goal else ''}"
                         f"{'; ' if goal else ''}peak RSS then {fmt(m('Orvatune', f'rss_big{size}'))} MiB |")
        lines += ["", "| Program | Start-up, ms | Peak RSS idle, MiB | Peak RSS playing, MiB | CPU playing, % of a core |",
                  "|---|---:|---:|---:|---:|"]
        first = ["Orvatune", BEFORE, ENGINE, FLOOR, FLOOR_TICKS, FLOOR_LIBS, "Minimal Qt window", "Minimal Qt window with a label", "mpg123"]
        names = [n for n in first if any(p == n for p, _ in self.results)] + sorted(
            {p for p, _ in self.results} - set(first))
        for name in names:
            lines.append(f"| {name} | {fmt(m(name, 'start'))} | {fmt(m(name, 'rss_idle'), 1)} | "
                         f"{fmt(m(name, 'rss_playing'), 1)} | {fmt(m(name, 'cpu'), 2)} |")
        lines += ["", "All runs (start-up ms; CPU %):"]
        for (name, figure), values in sorted(self.results.items()):
            if figure in ("start", "cpu") or figure.startswith("big"):
                lines.append(f"- {name}, {figure}: " + ", ".join(f"{v:.{2 if figure == 'cpu' else 1}f}" for v in values))
        lines.append("")
        linked = subprocess.run(["ldd", os.path.join(self.build, "orvatune")], capture_output=True, text=True).stdout
        lines.append(f"The SVG library (libQt6Svg): linked by orvatune (ldd) {'yes' if 'libQt6Svg' in linked else 'no'}; "
                     "mapped in the idle process (/proc/PID/maps): "
                     + "; ".join(f"{n} {'yes' if v else 'no'}" for n, v in sorted(self.svg_mapped.items())) + ".")
        return "\n".join(lines + [""] + [f"Note: {n}" for n in self.notes])


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} CPUs (nproc {subprocess.run(['nproc'], capture_output=True, text=True).stdout.strip()}), " \
           f"{model}; {platform.system()} {platform.release()}"


def main():
    global BEFORE
    parser = arguments(__doc__, runs=7, before="an older orvatune binary, measured beside this build")
    parser.add_argument("--cpu-runs", type=int, default=3)
    parser.add_argument("--cpu-seconds", type=float, default=20)
    parser.add_argument("--big", type=lambda text: [int(n) for n in text.split(",")], default=[100_000, 10_000],
                        help="sizes of the big playlists, comma-separated")
    parser.add_argument("--only-big", action="store_true", help="measure only the big playlists")
    parser.add_argument("--big-runs", type=int, default=5)
    parser.add_argument("--before-name", default=BEFORE, help="its name in the table (say how it differs)")
    parser.add_argument("--no-peers", action="store_true", help="leave out audacious and qmmp")
    parser.add_argument("--no-install", action="store_true",
                        help="do not apt-get install audacious and qmmp where they are missing")
    parser.add_argument("--shots", metavar="DIR", help="keep a screenshot of each big playlist as first shown")
    parser.add_argument("--write", metavar="FILE", help="also write the table, machine and date to FILE")
    args = parser.parse_args()
    BEFORE = args.before_name
    if not args.no_install and not args.no_peers:
        missing = [p for p in ("audacious", "qmmp") if not shutil.which(p)]
        if missing:
            env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
            sudo = [] if os.geteuid() == 0 else ["sudo"]
            install = sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends", *missing]
            if subprocess.run(install, env=env).returncode != 0:  # a fresh machine may know no packages yet
                subprocess.run(sudo + ["apt-get", "update", "-qq"], env=env)
                subprocess.run(install, env=env)
    with work_folder("speed") as work:
        bench = Bench(args, work)
        bench.run()
        table = bench.table()
    print(table)
    if args.write:
        when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
        with open(args.write, "w") as f:
            f.write("# Speed table\n\n"
                    f"Measured {when} by `bench/speedtable.py` on {machine()}; Qt "
                    f"{Bench.version('libqt6core6')}, mpg123 {Bench.version('mpg123')}, "
                    f"PulseAudio {Bench.version('pulseaudio')} with a null sink, Xvfb without a window manager. "
                    "Start-up is from the launch to the X server's MapNotify of the main window; peak RSS is "
                    "VmHWM; CPU is user + system time of the player's process over the window, taken only while "
                    "the sink sounded. Orvatune is driven through its window with xdotool. The programs take "
                    "turns run by run, so that whatever else loads the machine falls on all of them alike.\n\n"
                    + table + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
