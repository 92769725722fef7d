#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every song heard whole, and one after the other without a gap: the real
program on a virtual screen and a real sound server, heard at the null sink's
monitor. One program, four playlists chosen in turn:

1. A 7.7 s song whose tone steps from 440 to 880 Hz for its last 500 ms, then a
   660 Hz song: the 880 Hz is heard for its half second, and the next song
   follows at once.
2. The same kind of song, 3.7 s, paused 6.5 s in its middle (long enough for the
   stream to be let go, after 5 s): its 440 Hz is heard
   for 3.2 s in all and its last 500 ms at 880 Hz, nothing of it lost.
3. Three 0.4 s songs: heard one after the other, and the first again (the list
   wraps).
4. Two halves of one 441 Hz tone, cut at a zero crossing: recorded sample for
   sample, the join shows no silence and no step larger than the tone's own.
5. Three seconds of one 441 Hz tone in three songs of other formats: 44.1 kHz
   stereo, then 48 kHz stereo, then 44.1 kHz mono: joined in one stream, the
   song of another format converted, neither join shows a gap or a click.

Usage: whole_songs.py --program <built orvatune> --artefacts <folder>"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import orvadesk as od  # noqa: E402
from orvawindow import MainWindow  # noqa: E402

LOW, HIGH, NEXT = 440, 880, 660
SHORT = [1000, 1300, 1700]
HALF = 441  # a period of exactly 100 samples at 44.1 kHz
# The tone's largest step between neighbouring samples (half scale), with room
# for the sink's 16-bit samples.
TONE_STEP = 0.5 * 2 * 3.14159265 * HALF / 44100 * 1.15


class WholeSongs(od.Checks):
    def __init__(self, program, artefacts):
        super().__init__()
        self.program = program
        self.artefacts = artefacts
        self.work = tempfile.mkdtemp(prefix="orvatune-whole-")

    # ---- the songs ---------------------------------------------------------
    def sox(self, *args):
        subprocess.run(["sox", *args], check=True)

    def ending(self, name, seconds):
        """`seconds` of LOW, the last half second of them HIGH."""
        path = os.path.join(self.songs, name)
        low, high = path + ".low.wav", path + ".high.wav"
        od.make_tone(low, LOW, seconds - 0.5)
        od.make_tone(high, HIGH, 0.5)
        self.sox(low, high, path)
        os.remove(low)
        os.remove(high)
        return path

    def prepare(self):
        self.songs = os.path.join(self.work, "songs")
        os.makedirs(self.songs)
        app = os.path.join(self.work, "app")
        playlists = os.path.join(app, "Playlist")
        os.makedirs(playlists)
        after = os.path.join(self.songs, "after.wav")
        od.make_tone(after, NEXT, 2)
        od.write_playlist(os.path.join(playlists, "1 Ending.mku"),
                          [("Ending", self.ending("ending.wav", 7.7)), ("After", after)])
        od.write_playlist(os.path.join(playlists, "2 Paused.mku"),
                          [("Paused", self.ending("paused.wav", 3.7)), ("After", after)])
        short = []
        for i, freq in enumerate(SHORT):
            path = os.path.join(self.songs, f"short{i}.mp3")
            od.make_tone(path, freq, 0.4)
            short.append((f"Short {i}", path))
        od.write_playlist(os.path.join(playlists, "3 Short.mku"), short)
        whole = os.path.join(self.work, "whole.wav")
        self.sox("-n", "-r", "44100", "-c", "2", "-b", "16", whole, "synth", "2.5", "sine", str(HALF), "gain", "-6")
        halves = [os.path.join(self.songs, "half1.wav"), os.path.join(self.songs, "half2.wav")]
        self.sox(whole, halves[0], "trim", "0", "44100s")
        self.sox(whole, halves[1], "trim", "44100s")
        od.write_playlist(os.path.join(playlists, "4 Halves.mku"), [("Half 1", halves[0]), ("Half 2", halves[1])])
        # Each a whole number of periods, so that each next one goes on at the phase the one before ended at.
        formats = [("44.1 kHz", "44100", "2"), ("48 kHz", "48000", "2"), ("mono", "44100", "1")]
        songs = []
        for i, (title, rate, channels) in enumerate(formats):
            path = os.path.join(self.songs, f"format{i}.wav")
            self.sox("-n", "-r", rate, "-c", channels, "-b", "16", path, "synth", "1", "sine", str(HALF), "gain", "-6")
            songs.append((title, path))
        od.write_playlist(os.path.join(playlists, "5 Formats.mku"), songs)
        self.binary = os.path.join(app, "orvatune")
        od.copy_program(self.program, self.binary)

    # ---- the walks ---------------------------------------------------------
    def start_playlist(self, index, rows):
        """Chooses the index-th playlist and double-clicks its first song; gives
        the recording's mark at the double-click."""
        win = self.win
        self.d.click(win.rect("File1")[0] + 40, rows[index])
        songs = win.wait_rows(win.song_rows, 3 if index in (2, 4) else 2)
        mark = self.rec.mark()
        self.d.double_click(win.rect("ListView1")[0] + 40, songs[0])
        return mark

    def stop(self):
        self.win.click("CmdStop")
        time.sleep(0.5)

    def heard(self, mark, freqs):
        return od.stretches(od.timeline(self.rec.samples(mark)), freqs)

    def walk_ending(self, rows):
        mark = self.start_playlist(0, rows)
        time.sleep(9.0)
        heard = self.heard(mark, [LOW, HIGH, NEXT])
        said = ", ".join(f"{f} Hz {b:.2f}-{e:.2f} s" for f, b, e in heard)
        kinds = [f for f, _, _ in heard]
        self.check("the 7.7 s song is heard to its end and the next one follows", kinds[:3] == [LOW, HIGH, NEXT], said)
        if kinds[:3] == [LOW, HIGH, NEXT]:
            (_, low_from, _), (_, high_from, high_to), (_, next_from, _) = heard[:3]
            # Measured between the centres of 64 ms windows: a tone of d seconds spans about d - 0.064.
            self.check("its last half second is heard", abs((next_from - high_from) - 0.5) <= 0.08, said)
            self.check("its 440 Hz for its 7.2 s", abs((high_from - low_from) - 7.2) <= 0.1, said)
            self.check("the next song follows at once", next_from - high_to <= 0.1, said)
        self.stop()

    def walk_paused(self, rows):
        mark = self.start_playlist(1, rows)
        time.sleep(1.5)  # a status event has enabled Pause
        self.win.click("CmdPause")
        time.sleep(6.5)  # past the 5 s after which a pause lets the stream go
        self.win.click("CmdPause")
        time.sleep(3.2)
        heard = self.heard(mark, [LOW, HIGH, NEXT])
        said = ", ".join(f"{f} Hz {b:.2f}-{e:.2f} s" for f, b, e in heard)
        low = sum(e - b for f, b, e in heard if f == LOW)
        kinds = [f for f, _, _ in heard]
        self.check("after a 6.5 s pause the song is heard to its end and the next follows",
                   kinds[-2:] == [HIGH, NEXT] and HIGH in kinds and kinds.count(HIGH) == 1, said)
        if HIGH in kinds and NEXT in kinds:
            high = heard[kinds.index(HIGH)]
            after = heard[kinds.index(NEXT)]
            self.check("its last half second is heard after the pause", abs((after[1] - high[1]) - 0.5) <= 0.08, said)
        # Two stretches of 440 Hz (before and after the pause), each measured a window short.
        self.check("its 440 Hz for 3.2 s in all, nothing lost to the pause", abs(low - 3.2) <= 0.2,
                   f"{low:.2f} s; {said}")
        self.stop()

    def walk_short(self, rows):
        mark = self.start_playlist(2, rows)
        time.sleep(2.5)
        heard = self.heard(mark, SHORT)
        said = ", ".join(f"{f} Hz {b:.2f}-{e:.2f} s" for f, b, e in heard)
        kinds = [f for f, _, _ in heard]
        self.check("three 0.4 s songs play one after the other, and the first again",
                   kinds[:4] == SHORT + SHORT[:1], said)
        self.stop()

    def record_playlist(self, name, playlist, rows, seconds, what):
        """The monitor sample for sample while the playlist `playlist` plays
        `seconds`, and where its first sound is; None (and `what` fails) when
        nothing was heard."""
        precise = od.PreciseRecorder(self.d, os.path.join(self.work, name)).start()
        try:
            time.sleep(0.3)
            mark = precise.mark()
            self.start_playlist(playlist, rows)
            time.sleep(seconds)
            samples = precise.samples(mark)
        finally:
            precise.stop()
        loud = next((i for i, v in enumerate(samples) if abs(v) > 0.05), None)
        if loud is None:
            self.check(what, False)
            return None
        return samples, loud

    def walk_halves(self, rows):
        recorded = self.record_playlist("precise.raw", 3, rows, 3.5, "the halves of one tone are heard")
        if recorded is None:
            return
        samples, loud = recorded
        # The join lies a second after the first sound (its first samples are the
        # tone's rise from zero). The first 50 ms are left out: a null sink that
        # takes a new stream rewinds, which its monitor shows as a step.
        join = loud + 44100
        silence, _ = od.seam(samples[loud + 2205:loud + int(2.45 * 44100)])
        _, step = od.seam(samples[join - 4410:join + 4410])
        self.check("the halves of one tone join without a gap", silence <= 2,
                   f"longest silence {silence} samples ({silence / 44.1:.2f} ms) in 2.4 s")
        self.check("and without a click", step <= TONE_STEP,
                   f"largest step within 100 ms of the join {step:.4f}, the tone's own {TONE_STEP:.4f}")
        self.stop()

    def walk_formats(self, rows):
        recorded = self.record_playlist("formats.raw", 4, rows, 4.0, "the songs of three formats are heard")
        if recorded is None:
            return
        samples, loud = recorded
        # As for the halves: the first 50 ms left out.
        silence, _ = od.seam(samples[loud + 2205:loud + int(2.95 * 44100)])
        self.check("songs of another rate and another channel count join without a gap", silence <= 2,
                   f"longest silence {silence} samples ({silence / 44.1:.2f} ms) in 2.9 s")
        for second, change in ((1, "44.1 to 48 kHz"), (2, "stereo to mono")):
            join = loud + second * 44100
            _, step = od.seam(samples[join - 4410:join + 4410])
            self.check(f"and without a click at the change of {change}", step <= TONE_STEP,
                       f"largest step within 100 ms of the join {step:.4f}, the tone's own {TONE_STEP:.4f}")
        self.stop()

    def run(self):
        return self.run_recorded()

    def walk(self):
        d = self.d
        with open(os.path.join(self.work, "orvatune.log"), "ab") as log:
            self.proc = subprocess.Popen([self.binary], cwd=self.work, env=d.app_env(), stdout=log,
                                         stderr=subprocess.STDOUT, preexec_fn=od.die_with_parent)
        self.win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=self.proc))
        time.sleep(0.5)
        rows = self.win.wait_rows(self.win.playlist_rows, 5)
        self.walk_ending(rows)
        self.walk_paused(rows)
        self.walk_short(rows)
        self.walk_halves(rows)
        self.walk_formats(rows)


if __name__ == "__main__":
    od.walk_main(lambda args: WholeSongs(args.program, args.artefacts), 120)
