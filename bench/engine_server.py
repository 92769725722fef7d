#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The engine at a real sound server: what playing costs the player and the
PulseAudio server together, their wake-ups a second per thread, and the device's
commands over 1,000 song changes; against `mpg123 -o pulse` on the same file and
server. A private server with a null sink (tests/support/soundserver.sh); nothing
else on the machine is touched.

Usage: bench/engine_server.py [--build build] [--seconds 20] [--turns 3]
Prints a markdown table and the figures behind it."""

import os
import statistics
import subprocess
import sys
import time

from benchlib import SoundServer, arguments, make_song, work_folder

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def switches(pid):
    """Context switches by thread name: how often each thread woke."""
    result = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            status = open("/proc/%d/task/%s/status" % (pid, tid)).read()
            name = open("/proc/%d/task/%s/comm" % (pid, tid)).read().strip()
        except OSError:
            continue
        count = sum(int(line.split()[1]) for line in status.splitlines()
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        result[name + "/" + tid] = count
    return result


def wakeups(before, after, seconds):
    """Wake-ups a second of each thread that woke more than once a second."""
    rates = {}
    for key, count in after.items():
        rate = (count - before.get(key, 0)) / seconds
        name = key.split("/")[0]
        if rate >= 1:
            rates[name] = rates.get(name, 0) + rate
    return rates


def play(server, argv, seconds):
    """Runs a player for `seconds`; returns player CPU, server CPU and wake-ups."""
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    time.sleep(2)  # start-up and the first fill are not playing
    p0, s0 = cpu_seconds(proc.pid), cpu_seconds(server.pid)
    w0, v0 = switches(proc.pid), switches(server.pid)
    time.sleep(seconds)
    p1, s1 = cpu_seconds(proc.pid), cpu_seconds(server.pid)
    w1, v1 = switches(proc.pid), switches(server.pid)
    proc.terminate()
    proc.wait()
    return p1 - p0, s1 - s0, wakeups(w0, w1, seconds), wakeups(v0, v1, seconds)


def song_changes(server, driver, songs, count=1000):
    """`count` song starts (close, open, play) 5 ms apart through the command driver."""
    proc = subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(line):
        proc.stdin.write(line + "\n")
        proc.stdin.flush()
        answer = proc.stdout.readline().split()
        return float(answer[1])

    def rss():
        for line in open("/proc/%d/status" % proc.pid):
            if line.startswith("VmRSS"):
                return int(line.split()[1]) / 1024
        return 0

    worst = []
    rss100 = 0
    for i in range(count):
        took = send("close") + send("open " + songs[i % len(songs)]) + send("play")
        worst.append(took)
        if i == 99:
            rss100 = rss()
        time.sleep(0.005)
    rss_end = rss()
    # The kept stream while stopped: what it costs the server for 10 s.
    send("stop")
    time.sleep(1)
    s0, v0 = cpu_seconds(server.pid), switches(server.pid)
    time.sleep(10)
    corked = (cpu_seconds(server.pid) - s0, sum(wakeups(v0, switches(server.pid), 10).values()))
    send("close")
    send("quit")
    proc.wait()
    return worst, rss100, rss_end, corked


def main():
    parser = arguments(__doc__, turns=3)
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--only", default="", help="run only the players whose name has this in it")
    args = parser.parse_args()
    with work_folder("engine-server") as work:
        measure(args, work)


def measure(args, work):
    build = args.build
    song = make_song(os.path.join(work, "three minutes.mp3"))
    short = make_song(os.path.join(work, "short.mp3"), 20, ("sine", "440", "vol", "0.3"), 128)
    server = SoundServer(os.path.join(work, "server"))
    os.environ["SDL_AUDIODRIVER"] = "pulseaudio"
    engine = os.path.join(build, "bench", "orvatune_engine_play")
    long_enough = str(args.seconds + 10)
    programs = [
        ("Orvatune engine, native PulseAudio", [engine, song, long_enough]),
        ("Orvatune engine, SDL2 1024 frames", [engine, song, long_enough, "sdl:1024"]),
        ("Orvatune engine, SDL2 2048 frames", [engine, song, long_enough, "sdl:2048"]),
        ("Orvatune engine, SDL2 4096 frames", [engine, song, long_enough, "sdl:4096"]),
        ("mpg123 -o pulse", ["mpg123", "-q", "-o", "pulse", song]),
    ]
    programs = [p for p in programs if args.only in p[0] or p[0].startswith("mpg123")]
    results = {name: [] for name, _ in programs}
    try:
        idle0 = cpu_seconds(server.pid)
        time.sleep(5)
        idle = (cpu_seconds(server.pid) - idle0) / 5 * args.seconds
        for turn in range(args.turns):
            for name, argv in programs:
                results[name].append(play(server, argv, args.seconds))
                print("turn %d %s: player %.3f s, server %.3f s" % (turn, name, *results[name][-1][:2]),
                      file=sys.stderr, flush=True)
        worst, rss100, rss_end, corked = song_changes(
            server, os.path.join(build, "tests", "engine", "orvatune_playfile"), [song, short])
    finally:
        server.stop()

    mpg = results["mpg123 -o pulse"]
    mpg_whole = statistics.median(p + s for p, s, _, _ in mpg)
    mpg_own = statistics.median(p for p, _, _, _ in mpg)
    print("| Over %d s of a 3-minute MP3 (median of %d) | player CPU, s | server CPU, s | together, s | "
          "together vs mpg123 | player vs mpg123 | server wake-ups/s | player wake-ups/s by thread |"
          % (args.seconds, args.turns))
    print("|---|---:|---:|---:|---:|---:|---:|---|")
    for name, _ in programs:
        runs = results[name]
        own = statistics.median(p for p, _, _, _ in runs)
        srv = statistics.median(s for _, s, _, _ in runs)
        whole = statistics.median(p + s for p, s, _, _ in runs)
        server_wakes = statistics.median(sum(v.values()) for _, _, _, v in runs)
        threads = {}
        for _, _, w, _ in runs:
            for thread, rate in w.items():
                threads.setdefault(thread, []).append(rate)
        by_thread = ", ".join("%s %.0f" % (t, statistics.median(r)) for t, r in sorted(threads.items()))
        print("| %s | %.3f | %.3f | %.3f | %.2fx | %.2fx | %.0f | %s |"
              % (name, own, srv, whole, whole / mpg_whole, own / mpg_own, server_wakes, by_thread))
    print("\nServer idle with no client: %.3f s CPU per %d s." % (idle, args.seconds))
    print("1,000 song changes (close, open, play; 5 ms apart; two MP3s in turn): slowest %.2f ms, "
          "median %.2f ms; RSS %.1f MiB after 100, %.1f MiB after 1,000."
          % (max(worst), statistics.median(worst), rss100, rss_end))
    print("The stream kept while stopped (corked) for 10 s: server %.3f s CPU, %.1f wake-ups/s."
          % corked)


if __name__ == "__main__":
    main()
