#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What playing costs the whole system: the player's process and the PulseAudio
server's together, over 20 s of a 3-minute MP3, for Orvatune (the real program,
its window on Xvfb), `mpg123 -o pulse`, audacious and qmmp, on one private
desktop and server (tests/e2e/lib), the players taking turns.

Nothing records the sink's monitor while CPU is counted: a recording costs the
server as much again for every player alike, and flattens the ratios. Each run
listens to the monitor only before the count (until the player sounds) and
after it (that it still sounds), and checks that no recording is connected at
either end of the count. The X server's CPU is given beside, since a window's
ticks cost it too.

--cores pins the whole run (the servers and the players) to those cores; with
two of them the figures are those of a small machine. audacious and qmmp are
measured where installed (they are measuring peers only: install them by hand,
`apt-get install audacious qmmp`, never as the project's packages).

Usage: bench/whole_system_cpu.py [--build build] [--seconds 20] [--turns 5] [--cores 2,3]
       [--players Orvatune,engine,mpg123,audacious,qmmp] [--also "NAME=BUILD[,VAR=VALUE...]"]

"engine" is bench/orvatune_engine_play, the media device alone with no window:
the player's CPU less its figure is the window's. --also adds another build of
Orvatune (the one before a change, or one with its environment set), taking
turns with the others.

The CPU is the scheduler's count of each thread's run time (schedstat), in
nanoseconds: /proc/PID/stat counts in 10 ms ticks, too coarse for a window
that spends some milliseconds a second."""

import os
import shutil
import statistics
import subprocess
import sys
import time

from benchlib import arguments, make_song, work_folder
import orvadesk as od  # noqa: E402  (benchlib puts it on the path)
from orvawindow import MainWindow  # noqa: E402

SOUNDING = 0.01  # RMS of full scale


def heard(d, path, timeout):
    """Records the monitor until something sounds (at most `timeout` seconds), then
    stops recording; whether anything sounded."""
    if os.path.exists(path):
        os.remove(path)
    rec = od.Recorder(d, path).start()
    try:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if od.rms(rec.listen(0.2)) > SOUNDING:
                return True
        return False
    finally:
        rec.stop()


def recordings(d):
    """The streams that record from the server now (its source outputs)."""
    out = subprocess.run(["pactl", "list", "short", "source-outputs"], env=d.env(), capture_output=True,
                         text=True, check=True).stdout
    return [line for line in out.splitlines() if line.strip()]


def thread_cpu(pid):
    """CPU seconds that each of a process's threads has run, from the scheduler's
    own count (schedstat, nanoseconds; the clock ticks of /proc/PID/stat are
    10 ms, as much as the window spends in seconds), by thread name; the main
    thread, which runs the window, as "UI"."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ran = int(f.read().split()[0]) / 1e9
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = "UI" if int(tid) == pid else f.read().strip()
        except OSError:
            continue
        result[name] = result.get(name, 0) + ran
    return result


def program_cpu(pid):
    """thread_cpu() of the player's process and of the songs' decoder process it
    started, where it has one (its threads named "decoder " and their own name):
    the player's figure is that of both."""
    result = thread_cpu(pid)
    for child in od.decoder_processes(pid):
        for name, ran in thread_cpu(child).items():
            result["decoder " + name] = result.get("decoder " + name, 0) + ran
    return result


def memory(pid):
    """The resident and proportional set sizes of the player's process and of
    its songs' decoder process (shared pages counted once between them in the
    proportional one), as text."""
    said = []
    for label, process in [("player", pid)] + [("decoder process", c) for c in od.decoder_processes(pid)]:
        sizes = {}
        with open(f"/proc/{process}/smaps_rollup") as f:
            for line in f:
                if line.startswith(("Rss:", "Pss:")):
                    sizes[line.split(":")[0]] = int(line.split()[1]) / 1024
        said.append(f"{label} RSS {sizes.get('Rss', 0):.1f} MiB, PSS {sizes.get('Pss', 0):.1f} MiB")
    return said


def cpu_seconds(pid):
    """The CPU seconds of all the threads a process has now."""
    return sum(thread_cpu(pid).values())


def start_orvatune(d, proc):
    win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=proc))
    time.sleep(0.5)
    rows = win.wait_rows(win.playlist_rows, 1)
    d.click(win.rect("File1")[0] + 40, rows[0])
    rows = win.wait_rows(win.song_rows, 1)
    d.double_click(win.rect("ListView1")[0] + 40, rows[0])


def measure(d, name, argv, cwd, seconds, work, extra_env, windowed):
    """(player, sound server, X server) CPU seconds over `seconds` of playing, and
    the player's by thread."""
    servers = {"pulse": d.procs["pulse"].pid, "x": d.procs["xvfb"].pid}
    proc = subprocess.Popen(argv, cwd=cwd, env=d.app_env(**extra_env), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=od.die_with_parent)
    try:
        if windowed:
            start_orvatune(d, proc)
        if not heard(d, os.path.join(work, "before.raw"), 15):
            raise od.DesktopError(name + ": the sink stays silent")
        time.sleep(1.0)  # the recording's stream is gone, the server settled
        if recordings(d):
            raise od.DesktopError("something records the monitor: " + "; ".join(recordings(d)))
        t0 = program_cpu(proc.pid)
        s0, x0 = cpu_seconds(servers["pulse"]), cpu_seconds(servers["x"])
        time.sleep(seconds)
        t1 = program_cpu(proc.pid)
        s1, x1 = cpu_seconds(servers["pulse"]), cpu_seconds(servers["x"])
        # A thread that ended meanwhile takes its count with it: the player's
        # figure is that of the threads that ran to the end of the count.
        p0, p1 = sum(t0.get(n, 0) for n in t1), sum(t1.values())
        if recordings(d):
            raise od.DesktopError("something records the monitor at the end of the count: " + "; ".join(recordings(d)))
        if proc.poll() is not None or not heard(d, os.path.join(work, "after.raw"), 3):
            raise od.DesktopError(name + ": no longer playing at the end of the count")
        threads = {n: t1[n] - t0.get(n, 0) for n in t1 if t1[n] - t0.get(n, 0) > 0}
        print(f"{name}: memory while playing, " + "; ".join(memory(proc.pid)), file=sys.stderr, flush=True)
        return (p1 - p0, s1 - s0, x1 - x0), threads
    finally:
        od.end(proc)
        time.sleep(1.0)


def main():
    parser = arguments(__doc__, turns=5)
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--cores", help="pin everything to these cores, e.g. 2,3")
    parser.add_argument("--players", default="Orvatune,engine,mpg123,audacious,qmmp")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=BUILD[,VAR=VALUE...]",
                        help="another Orvatune to take turns with, e.g. \"Orvatune before=../main/build\"; "
                        "the variables are set in its environment")
    args = parser.parse_args()
    if args.cores:
        os.sched_setaffinity(0, {int(c) for c in args.cores.split(",")})
    with work_folder("system-cpu") as work:
        results, by_thread = turns(args, work)
    table(args, results, by_thread)


def turns(args, work):
    # A sweep under pink noise: a signal that keeps the decoder honest.
    song = make_song(os.path.join(work, "three minutes.mp3"), synth=("sine", "220-880", "pinknoise", "gain", "-10"))
    app = os.path.join(work, "app")
    os.makedirs(os.path.join(app, "Playlist"))
    od.copy_program(os.path.join(args.build, "orvatune"), os.path.join(app, "orvatune"))
    od.write_playlist(os.path.join(app, "Playlist", "One.mku"), [("Three minutes", song)])
    wanted = args.players.split(",")
    players = {}
    if "Orvatune" in wanted:
        players["Orvatune"] = ([os.path.join(app, "orvatune")], app)
    extra_env = {}
    for n, also in enumerate(args.also):
        name, build = also.split("=", 1)
        build, *variables = build.split(",")
        other = os.path.join(work, f"app{n}")
        os.makedirs(os.path.join(other, "Playlist"))
        od.copy_program(os.path.join(os.path.abspath(build), "orvatune"), os.path.join(other, "orvatune"))
        od.write_playlist(os.path.join(other, "Playlist", "One.mku"), [("Three minutes", song)])
        players[name] = ([os.path.join(other, "orvatune")], other)
        extra_env[name] = dict(v.split("=", 1) for v in variables)
    if "engine" in wanted:
        # The media device with no window: what the window adds is the rest.
        players["Orvatune's engine alone"] = ([os.path.join(os.path.abspath(args.build), "bench",
                                                            "orvatune_engine_play"), song, "600"], work)
    if "mpg123" in wanted:
        players["mpg123 -o pulse"] = (["mpg123", "-q", "-o", "pulse", song], work)
    for name in ("audacious", "qmmp"):
        if name in wanted and shutil.which(name):
            players[name] = ([name, song], work)
        elif name in wanted:
            print(f"{name} is not installed: left out", file=sys.stderr)
    results = {name: [] for name in players}
    by_thread = {}
    with od.Desktop() as d:
        for turn in range(args.turns):
            for name, (argv, cwd) in players.items():
                figures, threads = measure(d, name, argv, cwd, args.seconds, work, extra_env.get(name, {}),
                                          name == "Orvatune" or name in extra_env)
                results[name].append(figures)
                by_thread.setdefault(name, []).append(threads)
                print("turn %d %s: player %.3f s, sound server %.3f s, X server %.3f s" % ((turn, name) + figures)
                      + " (" + ", ".join(f"{n} {t:.3f}" for n, t in sorted(threads.items())) + ")",
                      file=sys.stderr, flush=True)
    return results, by_thread


def table(args, results, by_thread):
    def median(runs, pick):
        return statistics.median(pick(*run) for run in runs)

    base = results.get("mpg123 -o pulse")
    mpg = median(base, lambda p, s, x: p + s) if base else None
    mpg_x = median(base, lambda p, s, x: p + s + x) if base else None
    cores = f"cores {args.cores}" if args.cores else "not pinned"
    print(f"| Over {args.seconds} s of a 3-minute MP3, nothing recording (medians of {args.turns}; {cores}) | "
          "player CPU, s | sound server CPU, s | together, s | together vs mpg123 | X server CPU, s | "
          "all three vs mpg123 |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, runs in results.items():
        whole = median(runs, lambda p, s, x: p + s)
        everything = median(runs, lambda p, s, x: p + s + x)
        print("| %s | %.3f | %.3f | %.3f | %s | %.3f | %s |" % (
            name, median(runs, lambda p, s, x: p), median(runs, lambda p, s, x: s), whole,
            "%.2fx" % (whole / mpg) if mpg else "—", median(runs, lambda p, s, x: x),
            "%.2fx" % (everything / mpg_x) if mpg_x else "—"))
    print()
    for name, turns in by_thread.items():
        names = sorted({n for threads in turns for n in threads})
        print(f"{name}'s threads, CPU s (medians): " + ", ".join(
            "%s %.3f" % (n, statistics.median(threads.get(n, 0) for threads in turns)) for n in names))
    print()
    print("Runs (player + sound server, s): " + "; ".join(
        f"{name} " + ", ".join("%.3f" % (p + s) for p, s, _ in runs) for name, runs in results.items()))
    print("Runs (player, s): " + "; ".join(
        f"{name} " + ", ".join("%.3f" % p for p, _, _ in runs) for name, runs in results.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
