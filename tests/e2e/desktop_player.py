#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Orvatune as the desktop's media player: the real program on a private session
bus, driven with playerctl and dbus-send as a panel applet or a media-key daemon
would drive it, and heard through the recorded null sink of a private sound
server.

The walk, in about 15 s: the accessibility tree (AT-SPI) names every control;
with no song chosen nothing can be played; a click on the
last song lets it play; play, pause and play again are heard; seeking to a second
plays that second; next wraps to the first song and previous comes back; the
metadata follows each song; PropertiesChanged and Seeked are seen on the bus; stop
switches the Can* flags off with the buttons; a second copy says it raised the
first, exits 0 and leaves one window; without a bus the program starts as ever;
Quit ends it with code 0.

Usage: desktop_player.py --program <built orvatune> --drag-source <built orvatune_dragsource>
                         --artefacts <folder>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import orvadesk as od  # noqa: E402
from orvawindow import MainWindow  # noqa: E402

LOW, MIDDLE = 440, 660
STEPS = [1200 + 150 * k for k in range(8)]  # second k of the last song sounds STEPS[k]
SEEK_TO = 5
BUS_NAME = "org.mpris.MediaPlayer2.orvatune"
PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"

SONGS = [
    ("Low tone", "low.wav", LOW, 6.5),
    ("Middle tone", "middle.mp3", MIDDLE, 6.5),
    ("Steps", "steps.wav", STEPS, 8.5),
]


class Walk:
    def __init__(self, program, drag_source, artefacts):
        self.program = program
        self.drag_source = drag_source
        self.artefacts = artefacts
        self.work = tempfile.mkdtemp(prefix="orvatune-mpris-")
        self.failures = []
        self.proc = None
        self.monitor = None

    def log(self, text):
        print(f"[{time.monotonic() - self.t0:6.2f}] {text}", flush=True)

    def check(self, what, ok, detail=""):
        if not ok:
            self.failures.append(what)
            self.d.screenshot(os.path.join(self.work, f"failed-{len(self.failures):02d}.png"))
        self.log(f"{'PASS' if ok else 'FAIL'}: {what}{' (' + detail + ')' if detail else ''}")
        return ok

    # ---- the bus ------------------------------------------------------------
    def playerctl(self, *args):
        out = subprocess.run(["playerctl", "-p", "orvatune", *args], env=self.d.env(), capture_output=True,
                             text=True, timeout=10)
        return out.stdout.strip()

    def call(self, interface, method, *args):
        subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={BUS_NAME}", PATH,
                        f"{interface}.{method}", *args], env=self.d.env(), capture_output=True, timeout=10)

    def get(self, prop, interface=PLAYER):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={BUS_NAME}", PATH,
                              "org.freedesktop.DBus.Properties.Get", f"string:{interface}", f"string:{prop}"],
                             env=self.d.env(), capture_output=True, text=True, timeout=10).stdout
        words = out.split("variant", 1)[1].split() if "variant" in out else []
        return words[1].strip('"') if len(words) > 1 else None

    def flags(self):
        return {p: self.get(p) for p in ("CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek")}

    def wait_flag(self, prop, want, timeout=2.5):
        """Waits, as a user waits for a button to light up, for a status event."""
        deadline = time.monotonic() + timeout
        while self.get(prop) != want and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.get(prop) == want

    def wait_status(self, want, timeout=2.5):
        deadline = time.monotonic() + timeout
        status = None
        while time.monotonic() < deadline:
            status = self.playerctl("status")
            if status == want:
                return status
            time.sleep(0.1)
        return status

    def seen_on_bus(self):
        with open(os.path.join(self.work, "monitor.log"), errors="replace") as f:
            return f.read()

    # ---- a file manager's drag ------------------------------------------------
    def drag_file(self, path, x, y):
        """Drags the file from a stand-in file manager to (x, y) and lets go there;
        gives whether the drop was taken."""
        d = self.d
        source = subprocess.Popen([self.drag_source, path], env=d.app_env(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, preexec_fn=od.die_with_parent)
        try:
            sx, sy, sw, sh = d.geometry(d.wait_window("^Drag source$", proc=source))
            x0, y0 = sx + sw // 2, sy + sh // 2
            d.move(x0, y0)
            d.xdo("mousedown", 1)
            for i in range(1, 13):
                time.sleep(0.04)
                d.xdo("mousemove", x0 + (x - x0) * i // 12, y0 + (y - y0) * i // 12)
            for k in range(3):  # a moment over the target, as a hand lingers
                time.sleep(0.08)
                d.xdo("mousemove", x + k, y)
            time.sleep(0.2)
            d.xdo("mouseup", 1)
            return source.wait(5) == 0
        finally:
            if source.poll() is None:
                source.kill()
                source.wait()

    # ---- the walk ---------------------------------------------------------------
    def prepare(self):
        songs = os.path.join(self.work, "songs")
        app = os.path.join(self.work, "app")
        os.makedirs(os.path.join(app, "Playlist"))
        entries = od.make_songs(songs, SONGS)
        self.songs = entries
        od.write_playlist(os.path.join(app, "Playlist", "Walk.mku"), entries)
        self.binary = os.path.join(app, "orvatune")
        od.copy_program(self.program, self.binary)

    def start(self, env):
        log = open(os.path.join(self.work, "orvatune.log"), "ab")
        return subprocess.Popen([self.binary], cwd=self.work, env=env, stdout=log, stderr=subprocess.STDOUT,
                                preexec_fn=od.die_with_parent)

    def run(self):
        self.t0 = time.monotonic()
        try:
            with od.Desktop() as self.d:
                try:
                    self.prepare()
                    self.rec = od.Recorder(self.d, os.path.join(self.work, "sink.raw")).start()
                    self.walk()
                finally:
                    for proc in (self.proc, self.monitor):
                        if proc and proc.poll() is None:
                            proc.kill()
                            proc.wait()
                    if hasattr(self, "rec"):
                        self.rec.stop()
                    if self.failures:
                        self.keep()
        finally:
            shutil.rmtree(self.work, ignore_errors=True)
        self.log(f"{len(self.failures)} checks failed")
        return not self.failures

    def keep(self):
        os.makedirs(self.artefacts, exist_ok=True)
        for f in os.listdir(self.work):
            if f.endswith((".png", ".log")):
                shutil.copy(os.path.join(self.work, f), self.artefacts)

    def walk(self):
        d = self.d
        self.monitor = d._spawn("monitor", ["dbus-monitor", "--session",
                                            f"type='signal',path='{PATH}'"], env=d.env(),
                                stdout=open(os.path.join(self.work, "monitor.log"), "wb"))
        self.proc = self.start(d.app_env(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
        win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=self.proc))
        deadline = time.monotonic() + 5
        while "orvatune" not in self.playerctl("-l").split() and time.monotonic() < deadline:
            time.sleep(0.1)
        players = self.playerctl("-l")
        self.check("playerctl finds the player", "orvatune" in players.split(), players)
        self.check("it names itself Orvatune", self.get("Identity", "org.mpris.MediaPlayer2") == "Orvatune")

        # A screen reader finds every control by a name.
        read = self.d.accessible_names()
        want = [("table", "Songs"), ("list", "Playlists"), ("slider", "Seek"), ("push button", "Hide playlists"),
                ("push button", "Show playlists")] + [("push button", b) for b in
                                                      ("Add Song", "Delete Song", "Play", "Stop", "Pause",
                                                       "Previous", "Next")]
        missing = [w for w in want if w not in read]
        unnamed = [role for role, name in read if not name and role in ("push button", "list", "table", "slider")]
        self.check("the accessibility tree names every control", not missing and not unnamed,
                   f"missing {missing}, unnamed {unnamed}")

        # Nothing chosen yet: every button is off, so is every flag, and play does nothing.
        flags = self.flags()
        self.check("with no song chosen nothing can be done", set(flags.values()) == {"false"}, str(flags))
        self.call(PLAYER, "Play")
        heard = self.rec.hear(0.6)
        self.check("Play does nothing while the Play button is off", od.silent(heard), od.said(heard))

        # Choose the playlist and its last song: Play, Next and Previous come on.
        rows = win.wait_rows(win.playlist_rows, 1)
        d.click(win.rect("File1")[0] + 40, rows[0])
        songs = win.wait_rows(win.song_rows, len(SONGS))
        d.click(win.rect("ListView1")[0] + 40, songs[2])
        time.sleep(0.3)
        flags = self.flags()
        self.check("a chosen song can be played, and the list left",
                   flags["CanPlay"] == flags["CanGoNext"] == flags["CanGoPrevious"] == "true"
                   and flags["CanPause"] == "false", str(flags))

        self.playerctl("play")
        took, heard = self.rec.wait_for(STEPS[0], 2.0)
        self.check("playerctl play plays the chosen song", took is not None, od.said(heard))
        self.check("the metadata names it", self.playerctl("metadata", "title") == "Steps",
                   self.playerctl("metadata", "title"))
        url = self.playerctl("metadata", "xesam:url")
        self.check("with its file's URL", url == "file://" + self.songs[2][1], url)
        length = self.playerctl("metadata", "mpris:length")
        self.check("and its length", length.isdigit() and abs(int(length) - 8_500_000) < 100_000, length)
        self.check("the status says Playing", self.wait_status("Playing") == "Playing")

        self.check("Pause comes on with the status event", self.wait_flag("CanPause", "true"))
        self.playerctl("pause")
        time.sleep(0.3)
        heard = self.rec.hear(0.6)
        self.check("playerctl pause silences it", od.silent(heard), od.said(heard))
        self.check("the status says Paused", self.wait_status("Paused") == "Paused")
        self.playerctl("play")
        took, heard = self.rec.wait_for(STEPS[1], 2.0)
        self.check("playerctl play resumes it", took is not None, od.said(heard))

        self.check("playing, the slider can seek", self.wait_flag("CanSeek", "true"))
        sought = time.monotonic()
        self.playerctl("position", str(SEEK_TO))
        time.sleep(0.3)
        heard = self.rec.hear(0.45)
        self.check(f"playerctl position {SEEK_TO} plays that second", od.sounds(STEPS[SEEK_TO], heard),
                   f"heard {od.said(heard)}, want {STEPS[SEEK_TO]} Hz")
        # From the second sought on, no further than the time since (and an MP3
        # frame or two): a busy machine makes that longer, and the position with it.
        position = self.get("Position")
        since = time.monotonic() - sought
        self.check("the position follows", position is not None
                   and SEEK_TO * 1_000_000 <= int(position) <= (SEEK_TO + since + 0.1) * 1_000_000,
                   f"{position} µs, {since:.2f} s after the seek")

        self.playerctl("next")
        took, heard = self.rec.wait_for(LOW, 2.0)
        self.check("next on the last song plays the first", took is not None, od.said(heard))
        self.check("the metadata follows", self.playerctl("metadata", "title") == "Low tone",
                   self.playerctl("metadata", "title"))
        self.playerctl("previous")
        took, heard = self.rec.wait_for(STEPS[0], 2.0)
        self.check("previous on the first song plays the last", took is not None, od.said(heard))
        self.check("the metadata follows back", self.playerctl("metadata", "title") == "Steps",
                   self.playerctl("metadata", "title"))

        # The keyboard, with the window focused: Space pauses and resumes, the
        # media key plays the next song.
        d.click(win.rect("ListView1")[0] + 40, songs[2])
        d.key("space")
        time.sleep(0.3)
        heard = self.rec.hear(0.4)
        self.check("Space pauses", od.silent(heard), od.said(heard))
        d.key("space")
        time.sleep(0.3)
        heard = self.rec.hear(0.3)
        self.check("Space again resumes", any(od.sounds(f, heard) for f in STEPS[:4]), od.said(heard))
        d.key("XF86AudioNext")
        took, heard = self.rec.wait_for(LOW, 2.0)
        self.check("the next-song key plays the next song", took is not None, od.said(heard))

        # While a song plays Add Song is off: the song list refuses a dragged file.
        playlist = os.path.join(self.work, "app", "Playlist", "Walk.mku")
        before = open(playlist, "rb").read()
        dropped = os.path.join(self.work, "songs", "dropped.wav")
        od.make_tone(dropped, LOW, 1)
        list_x, list_y, list_w, list_h = win.rect("ListView1")
        took = self.drag_file(dropped, list_x + list_w // 2, list_y + list_h // 2)
        self.check("while a song plays, the song list refuses a dropped file",
                   not took and open(playlist, "rb").read() == before)

        self.playerctl("stop")
        time.sleep(0.3)
        heard = self.rec.hear(0.5)
        self.check("playerctl stop silences it", od.silent(heard), od.said(heard))
        self.check("the status says Stopped", self.wait_status("Stopped") == "Stopped")
        self.wait_flag("CanPause", "false")
        flags = self.flags()
        self.check("stopped, Pause and seeking are off, Play on", flags["CanPause"] == flags["CanSeek"] == "false"
                   and flags["CanPlay"] == "true", str(flags))

        # Stopped, Add Song is on again: the dropped file is added to the playlist.
        took = self.drag_file(dropped, list_x + list_w // 2, list_y + list_h // 2)
        want = before + b'" dropped.wav"\r\n"' + dropped.encode() + b'"\r\n'
        deadline = time.monotonic() + 2
        while open(playlist, "rb").read() != want and time.monotonic() < deadline:
            time.sleep(0.05)
        self.check("stopped, a file dragged onto the song list is added", took and open(playlist, "rb").read() == want)

        # An M3U dragged onto the playlist list becomes a playlist of its name.
        m3u = os.path.join(self.work, "songs", "Mix tape.m3u")
        with open(m3u, "w") as f:
            f.write("#EXTM3U\ndropped.wav\nmissing.wav\n")
        list_x, list_y, list_w, list_h = win.rect("File1")
        took = self.drag_file(m3u, list_x + list_w // 2, list_y + list_h // 2)
        made = os.path.join(self.work, "app", "Playlist", "Mix tape.mku")
        deadline = time.monotonic() + 2
        while not os.path.exists(made) and time.monotonic() < deadline:
            time.sleep(0.05)
        got = open(made, "rb").read() if os.path.exists(made) else None
        self.check("an M3U dragged onto the playlist list becomes a playlist",
                   took and got == b'" dropped.wav"\r\n"' + dropped.encode() + b'"\r\n', str(got))
        # Its entry missing.wav names no song: counted in one message, closed with Enter.
        try:
            box = d.wait_window("^Songs Not Imported$", timeout=5)
        except od.DesktopError:
            box = None
        self.check("the entry passed over is counted in a message", box is not None)
        if box is not None:
            d.xdo("windowfocus", box)
            d.key("Return")
            deadline = time.monotonic() + 3
            while d.visible_windows("^Songs Not Imported$") and time.monotonic() < deadline:
                time.sleep(0.05)
            self.check("Enter closes it", not d.visible_windows("^Songs Not Imported$"))
        # Its four rows, the selected one aside (its highlight is no line of text on pink).
        rows = len(win.song_rows())
        self.check("the song list stays as it was, its row still selected", rows == len(SONGS), f"{rows} rows")

        seen = self.seen_on_bus()
        self.check("PropertiesChanged told of the pause",
                   "PropertiesChanged" in seen and '"Paused"' in seen and '"Playing"' in seen)
        self.check("Seeked told of the seek", "member=Seeked" in seen and f"int64 {SEEK_TO}000000" in seen)

        # A second copy raises the first and leaves, saying so.
        before = os.path.getsize(os.path.join(self.work, "orvatune.log"))
        second = self.start(d.app_env())
        try:
            code = second.wait(10)
        except subprocess.TimeoutExpired:
            second.kill()
            code = None
        self.check("a second copy exits 0", code == 0, f"exit code {code}")
        with open(os.path.join(self.work, "orvatune.log"), "rb") as f:
            f.seek(before)
            said = f.read().decode(errors="replace")
        self.check("it says it raised the first, by its process id",
                   "raised the copy that already runs for" in said and f"(process {self.proc.pid})" in said,
                   said.strip())
        self.check("one window stays", len(d.visible_windows("^Orvatune$")) == 1)
        self.check("the first copy still answers", self.playerctl("status") == "Stopped")

        # Without a session bus the program runs as ever and says nothing of it.
        before = os.path.getsize(os.path.join(self.work, "orvatune.log"))
        alone = self.start(d.app_env(DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.work, "nobus")))
        try:
            shown = False
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and not shown:
                shown = len(d.visible_windows("^Orvatune$")) == 2
                time.sleep(0.05)
            self.check("without a bus a window still opens", shown)
        finally:
            alone.kill()
            alone.wait()
        with open(os.path.join(self.work, "orvatune.log"), "rb") as f:
            f.seek(before)
            # Only the engine library it loads is named, as at every start.
            said = "\n".join(line for line in f.read().decode(errors="replace").splitlines()
                             if line.strip() and not line.startswith("orvatune: loading "))
        self.check("and nothing is said about it", said == "", said)

        # Ctrl+W while a song plays ends the program as Exit does, and the sound with it.
        self.playerctl("play")
        took, heard = self.rec.wait_for(LOW, 2.0)
        self.check("playerctl play plays again", took is not None, od.said(heard))
        d.click(win.rect("ListView1")[0] + 40, songs[2])
        d.key("ctrl+w")
        try:
            code = self.proc.wait(5)
        except subprocess.TimeoutExpired:
            code = None
        self.check("Ctrl+W ends the program with code 0", code == 0, f"exit code {code}")
        time.sleep(0.2)
        heard = self.rec.hear(0.4)
        self.check("and the sound with it", od.silent(heard), od.said(heard))

        # Ctrl+Q does the same; then a copy quits over the bus.
        for how in ("Ctrl+Q", "Quit"):
            self.proc = self.start(d.app_env())
            win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=self.proc))
            deadline = time.monotonic() + 5
            while "orvatune" not in self.playerctl("-l").split() and time.monotonic() < deadline:
                time.sleep(0.1)
            if how == "Quit":
                self.call("org.mpris.MediaPlayer2", "Quit")
            else:
                d.click(win.rect("ListView1")[0] + 40, win.rect("ListView1")[1] + 40)  # the keys go to it
                d.key("ctrl+q")
            try:
                code = self.proc.wait(5)
            except subprocess.TimeoutExpired:
                code = None
                self.proc.kill()
                self.proc.wait()
            self.check(f"{how} ends the program with code 0", code == 0, f"exit code {code}")


def main():
    od.walk_main(lambda args: Walk(args.program, args.drag_source, args.artefacts), 120,
                 lambda parser: parser.add_argument("--drag-source", required=True))


if __name__ == "__main__":
    main()
