#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""No click at any edge of the sound: the real program on a virtual screen and a
real sound server, heard sample for sample at the null sink's monitor. For a
60 Hz and a 1 kHz sine at half scale, each edge in turn: Pause, the resume, a
seek forward and one back (slider releases), Next while playing, a double-click
on another song while one plays, the volume from 1.0 to 0.2 over the desktop's
media player interface, and Stop. At each, the largest step between neighbouring
samples from 20 ms before the sound changes to 20 ms after it settles is at most
twice the tone's own; what played ends within 6 ms of the moment the sound
departs from it (as heard), and a new sound is at its full level within 6 ms
of its first sample.

The songs are WAVs whose left channel is the tone and whose right channel is a
constant that tells where the sound comes from: +0.3 in the first half of song
A, -0.3 in its second half and all through song B. So a seek forward or back
and a new song flip its sign, and a departure (a fade, a cut, a volume change)
shows on it at once.

Usage: sound_edges.py --program <built orvatune> --artefacts <folder>"""

import array
import math
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import orvadesk as od  # noqa: E402
from orvawindow import MainWindow  # noqa: E402

RATE = 44100
TONES = [60, 1000]
SECONDS = 20  # each song; the slider's maximum
MARK = 0.3  # the right channel's constant
LOUD = 0.01  # sound, as against silence
AROUND = int(0.02 * RATE)  # samples looked at before the sound changes and after it settles
# Before the edges were faded, what played ended at once (a cut) and a new sound
# started at its full level: the fades may take this long. (How soon after the
# click a new sound comes is the decoder's; bench/sound_edges.py measures it.)
MORE_MS = 6


def tone_step(freq):
    """The tone's own largest step between neighbouring samples, and a 16-bit sample more."""
    return 0.5 * 2 * math.sin(math.pi * freq / RATE) + 1 / 32768


def make_song(path, freq, marks):
    """SECONDS of the tone on the left; on the right each of `marks` in turn for an
    equal share of the song."""
    frames = SECONDS * RATE
    share = frames // len(marks)
    data = array.array("h", bytes(4 * frames))
    for i in range(frames):
        data[2 * i] = round(16384 * math.sin(2 * math.pi * freq * i / RATE))
        data[2 * i + 1] = round(32767 * marks[min(i // share, len(marks) - 1)])
    if sys.byteorder != "little":
        data.byteswap()
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data.tobytes())


class Monitor:
    """The sink's monitor as float stereo frames at 5 ms a read, each read with the
    time it came, so that a sample's time can be told within a read."""

    def __init__(self, desktop):
        self.proc = subprocess.Popen(["parec", f"--device={od.SINK}.monitor", "--raw", "--format=float32le",
                                      f"--rate={RATE}", "--channels=2", "--latency-msec=2"], env=desktop.env(),
                                     stdout=subprocess.PIPE, preexec_fn=od.die_with_parent)
        self.left = array.array("f")
        self.right = array.array("f")
        self.reads = []  # (arrival, frames so far)
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = self.proc.stdout.read(220 * 8)
            if not data:
                return
            values = array.array("f")
            values.frombytes(data[:len(data) // 8 * 8])
            with self.lock:
                self.left.extend(values[0::2])
                self.right.extend(values[1::2])
                self.reads.append((time.monotonic(), len(self.left)))

    def index_at(self, moment):
        """The first frame that came after `moment`."""
        with self.lock:
            for arrival, count in self.reads:
                if arrival >= moment:
                    return count - 220
            return len(self.left)

    def time_of(self, index):
        with self.lock:
            for arrival, count in self.reads:
                if count > index:
                    return arrival - (count - 1 - index) / RATE
        return None

    def frames(self):
        with self.lock:
            return array.array("f", self.left), array.array("f", self.right)

    def stop(self):
        od.end(self.proc)


def analyse(left, right, start, kind, before_sign):
    """What the edge at or after frame `start` sounded like, or None when the sound
    did not change: a dict of frames (departure: where the sound first departs from
    what played; gone: where what played has ended, by silence or a new mark; new:
    the first frame of the new sound; full: where it is at its full level; settled:
    where a quieter level has settled) and the largest step of the left channel
    from AROUND before the departure to AROUND after the last of them. kind:
    "silence" (the sound ends), "sound" (it starts from silence), "flip" (the mark
    flips: a new song or place), "level" (it gets quieter)."""
    n = len(right)

    def first(condition, begin):
        return next((i for i in range(begin, n) if condition(i)), None)

    found = {}
    if kind == "sound":
        found["departure"] = first(lambda i: abs(right[i]) > LOUD, start)
        if found["departure"] is None:
            return None
        found["new"] = found["departure"]
    else:
        reference = abs(right[start])
        found["departure"] = first(lambda i: abs(abs(right[i]) - reference) > 0.005
                                   or (right[i] > 0) != before_sign, start)
        if found["departure"] is None:
            return None
        departure = found["departure"]
        if kind == "level":
            found["settled"] = first(lambda i: all(abs(abs(v) - abs(right[-1])) <= 0.0005
                                                    for v in right[i:i + AROUND]), departure)
        else:
            found["gone"] = first(lambda i: abs(right[i]) <= LOUD or (right[i] > 0) != before_sign, departure)
        if kind == "flip":
            found["new"] = first(lambda i: (right[i] > 0) != before_sign and abs(right[i]) > LOUD, departure)
    if found.get("new") is not None:
        found["full"] = first(lambda i: abs(right[i]) >= 0.99 * MARK, found["new"])
    last = max(v for v in found.values() if v is not None)
    low, high = max(1, found["departure"] - AROUND), min(n, last + AROUND)
    found["step"] = max(abs(left[i] - left[i - 1]) for i in range(low, high))
    return found


class SoundEdges(od.Checks):
    def __init__(self, program, artefacts):
        super().__init__()
        self.program = program
        self.artefacts = artefacts
        self.work = tempfile.mkdtemp(prefix="orvatune-edges-")
        self.figures = []  # (tone, edge, ms from departure to settled, step, allowed step)

    def prepare(self):
        songs = os.path.join(self.work, "songs")
        os.makedirs(songs)
        app = os.path.join(self.work, "app")
        os.makedirs(os.path.join(app, "Playlist"))
        entries = []
        for freq in TONES:
            for name, marks in (("A", [MARK, -MARK]), ("B", [-MARK])):
                path = os.path.join(songs, f"{name}{freq}.wav")
                make_song(path, freq, marks)
                entries.append((f"{name} {freq} Hz", path))
        od.write_playlist(os.path.join(app, "Playlist", "Edges.mku"), entries)
        self.binary = os.path.join(app, "orvatune")
        od.copy_program(self.program, self.binary)

    def run(self):
        return self.run_recorded(record=False)

    def walk(self):
        d = self.d
        self.monitor = Monitor(d)
        try:
            with open(os.path.join(self.work, "orvatune.log"), "ab") as log:
                self.proc = subprocess.Popen([self.binary], cwd=self.work, env=d.app_env(), stdout=log,
                                             stderr=subprocess.STDOUT, preexec_fn=od.die_with_parent)
            self.win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=self.proc))
            self.clicker = od.MapWatcher(d.display)
            deadline = time.monotonic() + 5
            while "orvatune" not in self.playerctl("-l").split() and time.monotonic() < deadline:
                time.sleep(0.1)
            d.click(self.win.rect("File1")[0] + 40, self.win.wait_rows(self.win.playlist_rows, 1)[0])
            self.rows = self.win.wait_rows(self.win.song_rows, 2 * len(TONES))
            for index, freq in enumerate(TONES):
                self.walk_tone(freq, 2 * index)
            for freq, name, heard, ms, step, allowed in self.figures:
                self.log(f"{freq} Hz, {name}: heard {heard:.1f} ms after the act, "
                         + ", ".join(f"{key} +{value:.1f} ms" for key, value in ms.items() if key != "departure")
                         + f"; step {step:.4f} (allowed {allowed:.4f})")
        finally:
            self.monitor.stop()

    def playerctl(self, *args):
        return subprocess.run(["playerctl", "-p", "orvatune", *args], env=self.d.env(), capture_output=True,
                              text=True, timeout=10).stdout.strip()

    def press(self, name):
        self.d.move(*self.win.centre(name))
        time.sleep(0.05)
        return self.clicker.click()

    def double_click(self, row):
        self.d.move(self.win.rect("ListView1")[0] + 40, self.rows[row])
        time.sleep(0.05)
        self.clicker.click()
        time.sleep(0.03)
        return self.clicker.click()

    def release_slider_at(self, second):
        _, y, _, h = self.win.rect("StStatus")
        self.d.move(self.win.slider_x(second, SECONDS), y + h // 2)
        time.sleep(0.05)
        return self.clicker.click(hold=0.05)

    def edge(self, freq, name, act, kind, wait=0.8):
        """Acts, waits, and looks at what the monitor heard after the act."""
        sign = self.monitor.right[-1] > 0 if len(self.monitor.right) else True
        moment = act()
        time.sleep(wait)
        left, right = self.monitor.frames()
        found = analyse(left, right, self.monitor.index_at(moment), kind, sign)
        allowed = 2 * tone_step(freq)
        if found is None or any(v is None for v in found.values()):
            self.check(f"{freq} Hz, {name}: the sound changes as it should", False, str(found))
            return
        ms = {key: (value - found["departure"]) * 1000 / RATE for key, value in found.items() if key != "step"}
        heard = (self.monitor.time_of(found["departure"]) - moment) * 1000
        self.figures.append((freq, name, heard, ms, found["step"], allowed))
        said = ", ".join(f"{key} {value:.1f} ms" for key, value in ms.items() if key != "departure")
        self.check(f"{freq} Hz, {name}: no step beyond twice the tone's own", found["step"] <= allowed,
                   f"largest step {found['step']:.4f}, the tone's own {allowed / 2:.4f}; "
                   f"heard {heard:.0f} ms after the act; {said}")
        for key, what in (("gone", "what played has ended"), ("full", "the new sound is at its full level")):
            if key in ms:
                start = ms["new"] if key == "full" else 0.0
                self.check(f"{freq} Hz, {name}: {what} within {MORE_MS} ms", ms[key] - start <= MORE_MS,
                           f"{ms[key] - start:.1f} ms")

    def walk_tone(self, freq, row):
        # Song A from its start; Pause and Stop enabled by the next status event.
        self.double_click(row)
        time.sleep(1.6)
        self.edge(freq, "pause", lambda: self.press("CmdPause"), "silence")
        self.edge(freq, "resume", lambda: self.press("CmdPause"), "sound")
        self.edge(freq, "seek forward", lambda: self.release_slider_at(14), "flip")
        self.edge(freq, "seek back", lambda: self.release_slider_at(4), "flip")
        self.edge(freq, "next while playing", lambda: self.press("CmdNext"), "flip", wait=1.2)
        self.edge(freq, "double-click while playing", lambda: self.double_click(row), "flip")

        def quieter():
            moment = time.monotonic()
            self.playerctl("volume", "0.2")
            return moment
        self.edge(freq, "volume 1.0 to 0.2", quieter, "level")
        self.playerctl("volume", "1.0")
        time.sleep(0.5)
        self.edge(freq, "stop", lambda: self.press("CmdStop"), "silence")


if __name__ == "__main__":
    od.walk_main(lambda args: SoundEdges(args.program, args.artefacts), 150)
