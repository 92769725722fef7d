#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Songs on slow storage, as on a share that stalls or a disk that answers late:
every openat, read, pread64 and lseek of the song is held 0.2 s by strace's fault
injection while the real program runs on a virtual screen with a real sound
server. After a double-click on a 30 s WAV, and on a 123 s VBR MP3 without a
length tag (its length takes a scan of the whole file), the window keeps
answering (a _NET_WM_PING, its UI thread's round trip, sooner than a held read
all the while), the song sounds once its reads come through, and the length label then
shows its length.

Usage: slow_storage.py --program <built orvatune> --artefacts <folder>"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import orvadesk as od  # noqa: E402
from orvawindow import MainWindow  # noqa: E402

DELAY_US = 200000
# No Xing/LAME tag: no frame count to read the length from.
UNTAGGED_VBR = ("-V", "2", "-t")
# The window answers a ping sooner than one of the song's reads comes through
# (each is held 0.2 s): a window that waited on one would miss it. How soon it
# answers, a few ms, is bench/slow_storage.py's figure: a busy machine delays the
# round trip by tens of ms, which a benchmark may show and a test may not fail on.
ANSWER_MS = 150
PING_EVERY = 0.02
# Title, file, tone, seconds, the length label's text.
SONGS = [
    ("Wave", "slow.wav", 440, 30, "00:30"),
    ("Untagged", "slow.mp3", 660, 123, "02:03"),
]


class SlowStorage(od.Checks):
    def __init__(self, program, artefacts):
        super().__init__()
        self.program = program
        self.artefacts = artefacts
        self.work = tempfile.mkdtemp(prefix="orvatune-slow-")

    def prepare(self):
        songs = os.path.join(self.work, "songs")
        os.makedirs(songs)
        app = os.path.join(self.work, "app")
        os.makedirs(os.path.join(app, "Playlist"))
        entries = []
        for title, name, tone, seconds, _ in SONGS:
            path = os.path.join(songs, name)
            od.make_tone(path, tone, seconds, lame=UNTAGGED_VBR)
            entries.append((title, path))
        od.write_playlist(os.path.join(app, "Playlist", "Slow.mku"), entries)
        self.entries = entries
        self.binary = os.path.join(app, "orvatune")
        od.copy_program(self.program, self.binary)

    def play_slowly(self, index, song_rows, win, watcher):
        title, name, tone, seconds, length_text = SONGS[index]
        path = self.entries[index][1]
        tracer = od.slow_down(self.proc.pid, path, DELAY_US)
        mark = self.rec.mark()
        self.d.double_click(win.rect("ListView1")[0] + 40, song_rows[index])
        clicked = time.monotonic()
        slowest, heard_at, pings = 0.0, None, 0
        last_listen = clicked
        # Far longer than its reads take: the scan of the MP3 is about 100 calls.
        deadline = clicked + 60
        while time.monotonic() < deadline and (heard_at is None or time.monotonic() < heard_at + 1.0):
            answered = watcher.ping(win.window, timeout=5.0)
            pings += 1
            slowest = max(slowest, answered if answered is not None else 5.0)
            if time.monotonic() - last_listen >= 0.3 and heard_at is None:
                last_listen = time.monotonic()
                recorded = self.rec.samples(max(mark, self.rec.mark() - 2 * int(0.3 * od.Recorder.RATE)))
                if od.sounds(tone, od.dominant_frequency(recorded)):
                    heard_at = time.monotonic()
            time.sleep(PING_EVERY)
        self.check(f"{name}: the window answers within {ANSWER_MS} ms all the while",
                   slowest * 1000 <= ANSWER_MS, f"slowest of {pings} pings {slowest * 1000:.1f} ms")
        self.check(f"{name}: the song sounds once its reads come through", heard_at is not None,
                   "after %.1f s" % (heard_at - clicked) if heard_at else "never heard")
        labels = [n for role, n in self.d.accessible_names() if role == "label"]
        self.check(f"{name}: the length label shows {length_text}", length_text in labels, str(labels))
        tracer.send_signal(signal.SIGINT)
        od.end(tracer)

    def run(self):
        return self.run_recorded()

    def walk(self):
        d = self.d
        watcher = od.MapWatcher(d.display)
        with open(os.path.join(self.work, "orvatune.log"), "ab") as log:
            self.proc = subprocess.Popen([self.binary], cwd=self.work,
                                         env=d.app_env(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"), stdout=log,
                                         stderr=subprocess.STDOUT, preexec_fn=od.die_with_parent)
        win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=self.proc))
        time.sleep(0.5)
        rows = win.wait_rows(win.playlist_rows, 1)
        d.click(win.rect("File1")[0] + 40, rows[0])
        song_rows = win.wait_rows(win.song_rows, len(SONGS))
        for index in range(len(SONGS)):
            if index:
                # Stopped first, as a user moving on would: the clock starts afresh.
                win.click("CmdStop")
                time.sleep(0.3)
            self.play_slowly(index, song_rows, win, watcher)
        watcher.close()


def main():
    od.walk_main(lambda args: SlowStorage(args.program, args.artefacts), 170)


if __name__ == "__main__":
    main()
