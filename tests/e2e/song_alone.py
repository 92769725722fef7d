#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A song with no song after it ends: the real program on a virtual screen and a
real sound server, with nothing recording the null sink's monitor (a recording
at a low latency makes the sink render in small steps, and the other walks all
record). A song plays; an empty playlist is chosen while it plays, so that no
next song can be named to the device. At the song's end Stop runs, Next finds no
song, and the program says Stopped, as the desktop's panel asks it. Songs of 3.0
and 2.5 s in turn: whether the last frames of a song wait on the sound server
depends on where they fall in what it renders. About 15 s.

Usage: song_alone.py --program <built orvatune> --artefacts <folder>"""

import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import orvadesk as od  # noqa: E402
from orvawindow import MainWindow  # noqa: E402

LENGTHS = [3.0, 2.5]  # seconds: the songs of the playlists "1 Song" and "3 Song", "2 Empty" between them


class SongAlone(od.Checks):
    def __init__(self, program, artefacts):
        super().__init__()
        self.program = program
        self.artefacts = artefacts
        self.work = tempfile.mkdtemp(prefix="orvatune-alone-")

    def prepare(self):
        app = os.path.join(self.work, "app")
        playlists = os.path.join(app, "Playlist")
        os.makedirs(playlists)
        for number, seconds in zip((1, 3), LENGTHS):
            songs = od.make_songs(os.path.join(self.work, "songs"), [("Alone", f"alone{number}.wav", 440, seconds)])
            od.write_playlist(os.path.join(playlists, f"{number} Song.mku"), songs)
        od.write_playlist(os.path.join(playlists, "2 Empty.mku"), [])
        self.binary = os.path.join(app, "orvatune")
        od.copy_program(self.program, self.binary)

    def status(self):
        out = subprocess.run(["playerctl", "-p", "orvatune", "status"], env=self.d.env(), capture_output=True,
                             text=True, timeout=10)
        return out.stdout.strip()

    def wait_status(self, want, timeout):
        """Seconds until the program says `want`, or None; and what it said last."""
        start = time.monotonic()
        said = ""
        while time.monotonic() - start < timeout:
            said = self.status()
            if said == want:
                return time.monotonic() - start, said
            time.sleep(0.05)
        return None, said

    def run(self):
        return self.run_recorded(record=False)

    def walk(self):
        d = self.d
        with open(os.path.join(self.work, "orvatune.log"), "ab") as log:
            self.proc = subprocess.Popen([self.binary], cwd=self.work, env=d.app_env(), stdout=log,
                                         stderr=subprocess.STDOUT, preexec_fn=od.die_with_parent)
        win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=self.proc))
        time.sleep(0.5)
        playlists = win.wait_rows(win.playlist_rows, 3)
        first_row = None  # each playlist's one song, in the first row (a selected row is not found by its text)
        for row, seconds in zip((playlists[0], playlists[2]), LENGTHS):
            d.click(win.rect("File1")[0] + 40, row)
            if first_row is None:
                first_row = win.wait_rows(win.song_rows, 1)[0]
            time.sleep(0.3)
            d.double_click(win.rect("ListView1")[0] + 40, first_row)
            took, said = self.wait_status("Playing", 3)
            if not self.check(f"the {seconds} s song plays", took is not None, f"the program says {said!r}"):
                return
            d.click(win.rect("File1")[0] + 40, playlists[1])
            took, said = self.wait_status("Stopped", seconds + 3)
            self.check(f"with no song after it, the {seconds} s song ends and the program stops", took is not None,
                       f"{seconds + 3:.1f} s after it began the program says {said!r}" if took is None
                       else f"stopped {took:.2f} s after the empty playlist was chosen")


if __name__ == "__main__":
    od.walk_main(lambda args: SongAlone(args.program, args.artefacts), 40)
