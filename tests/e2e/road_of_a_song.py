#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The road of one song, as a user walks it: the real orvatune in a real window on
a virtual screen, playing through a real sound server into a null sink whose
monitor is recorded. Driven only by mouse clicks and keys at the controls'
places; checked only by what a user sees (screenshots), hears (the recording)
and finds on disk (the .mku files).

The road, in about 35 s: choose the playlist; a right click on another playlist
and Add Song, a middle click on it and Delete Song edit only the shown one, and
leave the other's bytes as they were; a second copy of the program and this one
edit the other playlist, and neither edit is lost; double-click its third song and hear
its tone; its end plays the fourth, whose tone steps every second; release the
slider at second 5 and hear that second; the last song's end plays the first;
Pause silences it and Pause again resumes it; its end plays the second; File, Add
Playlist, a name and Enter make an empty file that the list shows; File, Exit ends
the program with code 0; started again, SIGTERM while a song plays ends it within
a second with code 0 and silence; started once more, links to /dev/zero and to a
FIFO are not listed, and songs titled as markup (an image of /dev/zero, a font)
play one after the other with the window answering.

Usage: road_of_a_song.py --program <built orvatune> --artefacts <folder>
Exit code 0 when every check passes; on failure the screenshots, the recording
and the servers' logs are left in the artefacts folder.
"""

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

LOW, MIDDLE, HIGH = 440, 660, 990  # the three songs' tones
STEPS = [1200 + 150 * k for k in range(9)]  # the stepping song: second k sounds STEPS[k]
SEEK_TO = 5
SILENCE = od.SILENCE

# Title, file, tone or steps, seconds. Each song lasts half a second over its
# whole seconds, so the elapsed clock reaches the length before the sound ends.
SONGS = [
    ("Low tone", "low.wav", LOW, 8.5),
    ("Middle tone", "middle.mp3", MIDDLE, 3.5),
    ("High tone", "high.wav", HIGH, 3.5),
    ("Steps", "steps.mp3", STEPS, 8.5),
]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Road:
    def __init__(self, program, artefacts, keep=False):
        self.program = program
        self.keep = keep
        self.artefacts = artefacts
        self.work = tempfile.mkdtemp(prefix="orvatune-e2e-")
        self.shots = os.path.join(self.work, "shots")
        os.makedirs(self.shots)
        self.failures = []
        self.passes = []
        self.shot_count = 0
        self.proc = None

    # ---- bookkeeping ----------------------------------------------------
    def log(self, text):
        print(f"[{time.monotonic() - self.t0:6.2f}] {text}", flush=True)

    def check(self, what, ok, detail=""):
        (self.passes if ok else self.failures).append(what)
        self.log(f"{'PASS' if ok else 'FAIL'}: {what}{' (' + detail + ')' if detail else ''}")
        if not ok:
            self.shot("failed " + what)
        return ok

    def terminate(self, within):
        """Sends the program SIGTERM; gives its exit code (None when it has not
        ended within `within` seconds) and the seconds it took."""
        self.proc.send_signal(signal.SIGTERM)
        sent = time.monotonic()
        try:
            code = self.proc.wait(within)
        except subprocess.TimeoutExpired:
            code = None
        return code, time.monotonic() - sent

    def shot(self, label):
        self.shot_count += 1
        name = f"{self.shot_count:02d}-" + "".join(c if c.isalnum() else "-" for c in label)[:60] + ".png"
        self.d.screenshot(os.path.join(self.shots, name))

    # ---- the songs and the program's folder ------------------------------
    def prepare(self):
        songs = os.path.join(self.work, "songs")
        app = os.path.join(self.work, "app")
        os.makedirs(os.path.join(app, "Playlist"))
        entries = od.make_songs(songs, SONGS)
        self.playlist_dir = os.path.join(app, "Playlist")
        od.write_playlist(os.path.join(self.playlist_dir, "Road.mku"), entries)
        od.write_playlist(os.path.join(self.playlist_dir, "Second.mku"), [("Other", os.path.join(songs, "other.wav"))])
        # Titles that would be markup, and playlist names that lead to no file to read.
        od.write_playlist(os.path.join(self.playlist_dir, "Tags.mku"),
                          [("<img src=/dev/zero>", entries[2][1]), ("<font size=7>big</font>", entries[0][1])])
        os.symlink("/dev/zero", os.path.join(self.playlist_dir, "Zero.mku"))
        os.mkfifo(os.path.join(self.work, "fifo"))
        os.symlink(os.path.join(self.work, "fifo"), os.path.join(self.playlist_dir, "Wait.mku"))
        self.songs_dir = songs
        self.binary = os.path.join(app, "orvatune")
        od.copy_program(self.program, self.binary)

    # ---- ears -----------------------------------------------------------
    def hear(self, seconds):
        return self.rec.hear(seconds)

    def sounds(self, freq, heard):
        return od.sounds(freq, heard)

    def wait_for(self, freq, timeout, chunk=0.3):
        return self.rec.wait_for(freq, timeout, chunk)

    @staticmethod
    def said(heard):
        return od.said(heard)

    # ---- the road ---------------------------------------------------------
    def run(self):
        self.t0 = time.monotonic()
        try:
            self.drive()
        finally:
            shutil.rmtree(self.work, ignore_errors=True)
        self.log(f"{len(self.passes)} checks passed, {len(self.failures)} failed")
        return not self.failures

    def drive(self):
        with od.Desktop() as self.d:
            broke = True
            try:
                self.prepare()
                self.rec = od.Recorder(self.d, os.path.join(self.work, "sink.raw")).start()
                self.walk()
                broke = False
            finally:
                self.end_program()
                if hasattr(self, "rec"):
                    self.rec.stop()
                if broke or self.failures or self.keep:
                    self.keep_artefacts()
                    self.d.keep_logs_in = os.path.join(self.artefacts, "logs")

    def start_program(self):
        with open(os.path.join(self.work, "orvatune.log"), "ab") as log:
            self.proc = subprocess.Popen([self.binary], cwd=self.work, env=self.d.app_env(), stdout=log,
                                         stderr=subprocess.STDOUT, preexec_fn=od.die_with_parent)
        win = MainWindow(self.d, self.d.wait_window("^Orvatune$", timeout=20, proc=self.proc))
        time.sleep(0.5)
        return win

    def walk(self):
        d = self.d
        win = self.start_program()
        self.shot("started")
        self.log(f"window at {win.x},{win.y} {win.width}x{win.height}, client from y {win.top}")
        # What a taskbar reads: the window's own request to be left out of it.
        state = subprocess.run(["xprop", "-id", str(win.window), "_NET_WM_STATE"], env=d.env(),
                               capture_output=True, text=True).stdout.strip()
        self.check("the window asks to be left out of the taskbar", "_NET_WM_STATE_SKIP_TASKBAR" in state, state)

        # Choose the playlist: its entry in the playlist list.
        rows = win.wait_rows(win.playlist_rows, 2)
        d.click(win.rect("File1")[0] + 40, rows[0])
        try:
            songs = win.wait_rows(win.song_rows, len(SONGS))
        except od.DesktopError as e:
            songs = win.song_rows()
            self.check("choosing the playlist shows its songs", False, str(e))
            raise
        self.shot("playlist chosen")
        self.check("choosing the playlist shows its songs", len(songs) == len(SONGS),
                   f"{len(songs)} rows")
        song_x = win.rect("ListView1")[0] + 40
        self.edit_beside_another(win, rows, song_x)
        self.two_copies(win, rows, song_x)
        d.click(win.rect("File1")[0] + 40, rows[0])
        win.wait_rows(win.song_rows, len(SONGS))

        # A double-click on the third song plays its tone.
        d.double_click(song_x, songs[2])
        took, heard = self.wait_for(HIGH, 2.0)
        self.shot("high tone playing")
        self.check("double-clicking a song plays that song's tone", took is not None,
                   f"heard {self.said(heard)}, want {HIGH} Hz")
        # Read by the confined decoder process, not in the window's own.
        decoders = od.decoder_processes(self.proc.pid)
        with open(os.path.join(self.work, "orvatune.log"), errors="replace") as f:
            unconfined = [line for line in f if "not confined" in line]
        self.check("its song is read by a confined decoder process", len(decoders) == 1 and not unconfined,
                   f"decoder processes {decoders}, {unconfined}")
        # It plays through the program's own PulseAudio stream, named for the mixer.
        streams = subprocess.run(["pactl", "list", "sink-inputs"], env=d.env(), capture_output=True,
                                 text=True).stdout
        self.check("the song plays through the native PulseAudio stream",
                   'application.id = "orvatune"' in streams and 'media.role = "music"' in streams,
                   streams[-600:])

        # Its end plays the next song, the stepping one, from its first second.
        took, heard = self.wait_for(STEPS[0], 5.0)
        self.check("the end of a song plays the next one", took is not None,
                   f"heard {self.said(heard)}, want {STEPS[0]} Hz")

        # Releasing the slider at a second plays from that second.
        # Once its second second sounds, a status event (one a second) has enabled the slider.
        took, heard = self.wait_for(STEPS[1], 3.0)
        self.check("the stepping song plays on", took is not None, f"heard {self.said(heard)}, want {STEPS[1]} Hz")
        _, slider_y, _, slider_h = win.rect("StStatus")
        steps_max = int(SONGS[3][3])
        target = win.slider_x(SEEK_TO, steps_max)
        # Press on the groove at that second (the handle jumps under the pointer),
        # drag a little to and fro, and let go there.
        d.press_drag_release(target, slider_y + slider_h // 2, target + 6, slider_y + slider_h // 2, steps=3,
                             back=True)
        time.sleep(0.35)
        heard = self.hear(0.45)
        self.shot("after seeking")
        self.check(f"releasing the slider at second {SEEK_TO} plays from that second",
                   self.sounds(STEPS[SEEK_TO], heard), f"heard {self.said(heard)}, want {STEPS[SEEK_TO]} Hz")

        # The last song's end wraps to the first.
        took, heard = self.wait_for(LOW, 6.0)
        self.check("the end of the last song plays the first", took is not None,
                   f"heard {self.said(heard)}, want {LOW} Hz")

        # Pause silences it, Pause again resumes.
        time.sleep(0.3)
        win.click("CmdPause")
        time.sleep(0.4)
        heard = self.hear(0.8)
        self.shot("paused")
        self.check("Pause silences the song", heard[1] <= SILENCE, f"heard {self.said(heard)}")
        win.click("CmdPause")
        time.sleep(0.4)
        heard = self.hear(0.8)
        self.check("Pause again resumes it", self.sounds(LOW, heard), f"heard {self.said(heard)}, want {LOW} Hz")

        # The end of the first song plays the second, an MP3.
        took, heard = self.wait_for(MIDDLE, 8.0)
        self.check("the end of the first song plays the second", took is not None,
                   f"heard {self.said(heard)}, want {MIDDLE} Hz")

        # File menu, Add Playlist, a name, Enter: an empty playlist file. (A name
        # without descenders, so that its line of text stands apart from the next.)
        d.click(*win.menu_bar_point(0))
        time.sleep(0.4)
        self.shot("file menu")
        d.key("Down", "Return")
        dialog = d.wait_window("^Playlist Name$", timeout=5)
        time.sleep(0.3)
        dx, dy, dw, dh = d.geometry(dialog)
        off = (dx + dw // 2 - (win.x + win.width // 2), dy + dh // 2 - (win.y + win.height // 2))
        self.check("the playlist name dialog opens centred on the window", max(map(abs, off)) <= 2,
                   f"centre off by {off}")
        d.type("New list")
        self.shot("playlist name typed")
        d.key("Return")
        made = os.path.join(self.playlist_dir, "New list.mku")
        deadline = time.monotonic() + 3
        while not os.path.exists(made) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        self.shot("playlist added")
        size = os.path.getsize(made) if os.path.exists(made) else None
        self.check("Add Playlist creates the file with 0 bytes", size == 0,
                   "no file" if size is None else f"{size} bytes")
        self.check("the playlist name dialog closes", not d.visible_windows("^Playlist Name$"),
                   f"window {dialog}")
        try:
            shown = len(win.wait_rows(win.playlist_rows, 3, timeout=3))
        except od.DesktopError:
            shown = len(win.playlist_rows())
        self.check("the playlist list shows the new playlist", shown == 4, f"{shown} entries")
        left = len(win.song_rows())
        self.check("Add Playlist empties the song list", left == 0, f"{left} rows left")

        # File menu, Exit: the program ends with code 0.
        d.click(*win.menu_bar_point(0))
        time.sleep(0.4)
        d.key("Down", "Down", "Down", "Return")
        try:
            code = self.proc.wait(5)
        except subprocess.TimeoutExpired:
            code = None
        self.check("Exit ends the program with code 0", code == 0, f"exit code {code}")
        self.terminate_while_playing()

    def terminate_while_playing(self):
        """SIGTERM while a song plays ends the program as Exit does: within a
        second, with code 0, and the sound stops."""
        d = self.d
        win = self.start_program()
        rows = win.wait_rows(win.playlist_rows, 3)
        d.click(win.rect("File1")[0] + 40, rows[1])  # "New list", "Road", "Second"
        songs = win.wait_rows(win.song_rows, len(SONGS))
        d.double_click(win.rect("ListView1")[0] + 40, songs[2])
        took, heard = self.wait_for(HIGH, 2.0)
        # A status event, one a second, has run once the device plays.
        time.sleep(1.1)
        self.check("a song plays before SIGTERM", took is not None, f"heard {self.said(heard)}, want {HIGH} Hz")
        code, took = self.terminate(1.0)
        self.check("SIGTERM while playing ends the program within a second with code 0", code == 0,
                   f"exit code {code} after {took:.2f} s")
        heard = self.hear(0.5)
        self.check("no sound after SIGTERM", heard[1] <= SILENCE, f"heard {self.said(heard)}")
        self.markup_titles()

    def markup_titles(self):
        """Links to /dev/zero and to a FIFO are no playlists to list; titles that
        look like markup are shown as they stand, so playing them reads nothing
        and waits on nothing."""
        d = self.d
        win = self.start_program()
        rows = win.wait_rows(win.playlist_rows, 4)  # "New list", "Road", "Second", "Tags"
        time.sleep(0.2)
        rows = win.playlist_rows()
        self.check("links to /dev/zero and to a FIFO are not listed", len(rows) == 4, f"{len(rows)} entries")
        d.click(win.rect("File1")[0] + 40, rows[3])
        songs = win.wait_rows(win.song_rows, 2)
        song_x = win.rect("ListView1")[0] + 40
        d.double_click(song_x, songs[0])
        took, heard = self.wait_for(HIGH, 2.0)
        self.shot("title <img src=/dev/zero> playing")
        self.check("a song titled <img src=/dev/zero> plays", took is not None and self.proc.poll() is None,
                   f"heard {self.said(heard)}, want {HIGH} Hz")
        d.double_click(song_x, songs[1])
        took, heard = self.wait_for(LOW, 2.0)
        self.shot("title <font size=7> playing")
        self.check("the window answers: the next song titled <font size=7> plays", took is not None,
                   f"heard {self.said(heard)}, want {LOW} Hz")
        self.suspended_sink(win, song_x, songs)

    def suspended_sink(self, win, song_x, songs):
        """With the sink suspended nothing the window does waits on the sound
        server: a song change, Pause and Stop go through, and SIGTERM, which the
        window's own thread handles, still ends the program within a second."""
        d = self.d
        time.sleep(1.1)  # a status event has enabled Pause and Stop
        subprocess.run(["pactl", "suspend-sink", od.SINK, "1"], env=d.env(), check=True)
        try:
            d.double_click(song_x, songs[0])
            time.sleep(1.1)
            win.click("CmdPause")
            win.click("CmdPause")
            win.click("CmdStop")
            time.sleep(0.2)
            code, took = self.terminate(1.0)
            self.check("with the sink suspended the window answers: a song change, Pause, Stop, then SIGTERM "
                       "ends it within a second", code == 0, f"exit code {code} after {took:.2f} s")
        finally:
            subprocess.run(["pactl", "suspend-sink", od.SINK, "0"], env=d.env())

    def add_song(self, win, name):
        """Add Song, and the file-open dialog answered with the song's full path."""
        win.click("CmdAdd")
        self.d.wait_window("^Open", timeout=5)
        time.sleep(0.3)
        path = os.path.join(self.songs_dir, name)
        self.d.type(path)
        self.d.key("Return")
        return path

    def edit_beside_another(self, win, playlists, song_x):
        """A right click on the other playlist, Add Song, a middle click on it,
        Delete Song of the added row: the shown playlist gets the song and loses it
        again; the other playlist's file is never written."""
        d = self.d
        road = os.path.join(self.playlist_dir, "Road.mku")
        second = os.path.join(self.playlist_dir, "Second.mku")

        road_bytes, second_bytes = read(road), read(second)
        entry_x = win.rect("File1")[0] + 40

        d.click(entry_x, playlists[1], button=3)
        time.sleep(0.2)
        added = self.add_song(win, "low.wav")
        try:
            rows = win.wait_rows(win.song_rows, len(SONGS) + 1, timeout=3)
        except od.DesktopError:
            rows = win.song_rows()
        self.shot("song added beside a right click")
        self.check("after a right click on another playlist, Add Song adds to the shown one",
                   read(road) == road_bytes + b'" low.wav"\r\n"' + added.encode() + b'"\r\n',
                   f"{len(rows)} rows")
        self.check("the right-clicked playlist keeps its bytes", read(second) == second_bytes)

        d.click(entry_x, playlists[1], button=2)
        time.sleep(0.2)
        if len(rows) > len(SONGS):
            d.click(song_x, rows[len(SONGS)])
            time.sleep(0.2)
        win.click("CmdDel")
        time.sleep(0.5)
        self.check("after a middle click on another playlist, Delete Song deletes from the shown one",
                   read(road) == road_bytes, f"{len(win.song_rows())} rows")
        self.check("the middle-clicked playlist keeps its bytes", read(second) == second_bytes)

    def two_copies(self, win, playlists, song_x):
        """Two copies show the second playlist; the first adds a song, then the
        second, whose list is older, deletes its one row: the file keeps the added
        song. (The second copy runs without the session bus, as one in another
        session would, so that it does not hand over to the first.)"""
        d = self.d
        second = os.path.join(self.playlist_dir, "Second.mku")
        entry_x = win.rect("File1")[0] + 40
        with open(os.path.join(self.work, "orvatune-2.log"), "ab") as log:
            other = subprocess.Popen([self.binary], cwd=self.work, stdout=log, stderr=subprocess.STDOUT,
                                     env=d.app_env(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"),
                                     preexec_fn=od.die_with_parent)
        try:
            deadline = time.monotonic() + 20
            ids = []
            while len(ids) < 2 and time.monotonic() < deadline and other.poll() is None:
                ids = [w for w in d.visible_windows("^Orvatune$") if w != win.window]
                ids = [win.window] + ids[:1] if ids else []
                time.sleep(0.05)
            if not self.check("a second copy starts beside the first", len(ids) == 2, f"windows {ids}"):
                return
            time.sleep(0.5)
            win2 = MainWindow(d, ids[1])
            d.xdo("windowraise", win2.window)
            d.click(win2.rect("File1")[0] + 40, playlists[1])
            win2.wait_rows(win2.song_rows, 1)

            d.xdo("windowraise", win.window)
            time.sleep(0.2)
            d.click(entry_x, playlists[1])
            win.wait_rows(win.song_rows, 1)
            added = self.add_song(win, "high.wav")
            win.wait_rows(win.song_rows, 2, timeout=3)
            added_bytes = b'" high.wav"\r\n"' + added.encode() + b'"\r\n'

            d.xdo("windowraise", win2.window)
            time.sleep(0.2)
            rows = win2.song_rows()
            d.click(win2.rect("ListView1")[0] + 40, rows[0])
            time.sleep(0.2)
            win2.click("CmdDel")
            time.sleep(0.5)
            self.shot("second copy deleted its row")
            now = read(second)
            self.check("the older copy's Delete Song keeps the song the other copy added", now == added_bytes,
                       repr(now))
            shown = len(win2.song_rows())
            self.check("the older copy then shows the playlist as it is", shown == 1, f"{shown} rows")
        finally:
            od.end(other)
            d.xdo("windowraise", win.window)
            time.sleep(0.2)

    def end_program(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def keep_artefacts(self):
        os.makedirs(self.artefacts, exist_ok=True)
        for f in os.listdir(self.shots):
            shutil.copy(os.path.join(self.shots, f), self.artefacts)
        raw = os.path.join(self.work, "sink.raw")
        if os.path.exists(raw):
            subprocess.run(["sox", "-t", "raw", "-r", str(od.Recorder.RATE), "-e", "signed", "-b", "16", "-c", "1",
                            raw, os.path.join(self.artefacts, "sink.wav")], check=False)
        for name in ("orvatune.log",):
            path = os.path.join(self.work, name)
            if os.path.exists(path):
                shutil.copy(path, self.artefacts)
        playlists = os.path.join(self.work, "app", "Playlist")
        if os.path.isdir(playlists):
            # Links as links: one of them leads to /dev/zero.
            shutil.copytree(playlists, os.path.join(self.artefacts, "Playlist"), symlinks=True, dirs_exist_ok=True)
        print(f"artefacts in {self.artefacts}", flush=True)


def main():
    od.walk_main(lambda args: Road(args.program, args.artefacts, args.keep), 150,
                 lambda parser: parser.add_argument("--keep", action="store_true",
                                                    help="keep the artefacts when all passes too"))


if __name__ == "__main__":
    main()
