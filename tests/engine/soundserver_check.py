#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The media device against a real PulseAudio server (started by
soundserver_test.sh): what the sink's monitor records follows each command.
Usage: soundserver_check.py <orvatune_playfile> <fixture-dir> <work-dir>
The server's pid and launch command come from soundserver.sh's
SOUNDSERVER_PID and SOUNDSERVER_COMMAND."""

import bisect
import math
import os
import struct
import subprocess
import sys
import threading
import time
import wave

PLAYER = FIXTURES = WORK = None  # from the command line (bench/heard_latency.py sets PLAYER)
# A sink that never rewinds what it has rendered, in steps of the monitor's 5 ms:
# its monitor then records exactly what is heard, sample for sample, and keeps
# time as the sink does. (A rewinding sink renders ahead in bursts, nothing while
# idle, and renders again what it takes back: its monitor is no clock.)
SINK = "orvatune_plain"
RATE = 44100
CHUNK = 220  # frames a monitor read: 5 ms
# What is heard follows a command within half the buffer (250 ms): a command that
# let what the server holds play out first is heard only after all of it. How
# quickly it follows, a few ms, is bench/heard_latency.py's figure: a busy machine
# delays it by tens of ms, and a benchmark may show that where a test may not fail.
FOLLOWS_MS = 125
# No command waits on the sound server or the decoder ("open" answers once the
# file is read): one that did would wait for the server's answer or its time-out.
# How little they take is the benchmarks' figure; a busy machine holds a command
# up by tens of ms.
COMMAND_MS = 125
# Of the recording, what sounded from this long before a song was started is
# that song's (the one before has ended longer ago): the monitor places a chunk
# in time to within the few ms the sink renders ahead.
SEPARATE = 0.1
failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


class Monitor:
    """Records the sink's monitor as float frames. Each chunk is placed in time by
    the sink's own clock, not by when it came: the sink renders RATE frames a
    second, so a frame sounded a fixed time after the one before it, and where that
    count of frames starts in time is found from the chunks that came quickest (a
    chunk comes late when the machine is busy, never before it sounded). A recorder
    held up then shifts nothing it measures: only the sink and the player keep time."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["parec", "--device=" + SINK + ".monitor", "--raw", "--format=float32le", "--rate=%d" % RATE,
             "--channels=2", "--latency-msec=5", "--process-time-msec=2"], stdout=subprocess.PIPE)
        self.chunks = []  # (first frame, [left samples])
        self.frames = []  # the first frame of each chunk
        # Of each second of frames: the least by which a chunk of it came after its
        # frames would have if the first frame had sounded at 0 s.
        self.quickest = {}
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        size = CHUNK * 8
        frames = 0
        while True:
            data = self.proc.stdout.read(size)
            if not data:
                return
            now = time.monotonic()
            values = struct.unpack("<%df" % (len(data) // 4), data)
            with self.lock:
                self.chunks.append((frames, values[0::2]))
                self.frames.append(frames)
                second = frames // RATE
                frames += len(values) // 2
                self.quickest[second] = min(self.quickest.get(second, now), now - frames / RATE)

    def _sounded(self, frame):
        """When the frame sounded: placed by the quickest chunks of its second and
        the seconds beside it (the sink's clock and ours drift apart a little)."""
        second = frame // RATE
        return min(self.quickest.get(s, math.inf) for s in (second - 1, second, second + 1)) + frame / RATE

    def until(self, moment, wait=5.0):
        """Waits until the monitor has recorded what sounded up to `moment`."""
        end = time.monotonic() + wait
        while time.monotonic() < end:
            with self.lock:
                if self.chunks and self._sounded(self.chunks[-1][0] + len(self.chunks[-1][1])) >= moment:
                    return
            time.sleep(0.01)

    def since(self, start, until=None):
        """[(when it sounded, left samples)] of the chunks that sounded from
        `start` on (and up to `until`, once the monitor has recorded that far)."""
        if until is not None:
            self.until(until)
        with self.lock:
            if not self.chunks:
                return []
            # Only the chunks from a second before `start` by the latest placing.
            last = self.chunks[-1][0]
            first = bisect.bisect_left(self.frames, int((start - self._sounded(last)) * RATE) + last - RATE)
            placed = [(self._sounded(frame), left) for frame, left in self.chunks[first:]]
        return [c for c in placed if c[0] >= start and (until is None or c[0] <= until)]

    def first_sound(self, start, wait=3.0):
        """Seconds from `start` to the first chunk with sound, or None."""
        end = time.monotonic() + wait
        while True:
            for at, left in self.since(start):
                if max(abs(v) for v in left) > 0.01:
                    return at - start
            if time.monotonic() > end:
                return None
            time.sleep(0.01)

    def last_sound(self, start, wait=0.5):
        """Seconds from `start` to the end of the last chunk with sound up to `wait` after it."""
        last = 0.0
        for at, left in self.since(start, start + wait):
            if max(abs(v) for v in left) > 0.01:
                last = at + len(left) / RATE - start
        return last

    def stop(self):
        self.proc.kill()
        self.proc.wait()


class Player:
    def __init__(self, env=None):
        self.proc = subprocess.Popen([PLAYER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)

    def send(self, line):
        """Sends one command; returns (ok, milliseconds, detail) and the time it was sent."""
        sent = time.monotonic()
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().rstrip("\n").split(" ", 2)
        return answer[0] == "ok", float(answer[1]), (answer[2] if len(answer) > 2 else ""), sent

    def start_song(self, path, from_ms=None):
        """As the handlers start a song: close, open, play. Returns the time play was sent."""
        self.send("close")
        ok, _, detail, _ = self.send("open " + path)
        check(ok, "open " + os.path.basename(path) + " " + detail)
        ok, took, detail, sent = self.send("play" + ("" if from_ms is None else " %d" % from_ms))
        check(ok and took < COMMAND_MS, "play %s does not wait (%.2f ms) %s" % (os.path.basename(path), took, detail))
        return sent

    def quit(self):
        try:
            self.send("quit")
        except (BrokenPipeError, IndexError):
            pass
        self.proc.wait(timeout=5)


def make_ramp(path, seconds=4):
    """A counting ramp: left k/32768 and right -k/32768 for k = 1, 2, ..., 30000, 1, 2, ..."""
    frames = bytearray()
    for i in range(int(RATE * seconds)):
        k = i % 30000 + 1
        frames += struct.pack("<hh", k, -k)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


FADE_FRAMES = RATE * 5 // 1000  # a fade at the edges of the sound


def ramp_breaks(samples):
    """Places where the recorded ramp skips or repeats a value, silence left out."""
    values = [round(v * 32768) for v in samples if v != 0.0]
    breaks = [(i, a, b) for i, (a, b) in enumerate(zip(values, values[1:])) if not (b == a + 1 or (a == 30000 and b == 1))]
    if breaks:
        print("      ramp breaks (index, before, after):", breaks[:5], "first value", values[:1])
    return len(breaks)


def ramp_ends(samples):
    """The first and last value of the recorded ramp: where it was cut, when it was."""
    values = [round(v * 32768) for v in samples if v != 0.0]
    return "values %s to %s" % (values[0], values[-1]) if values else "nothing heard"


def ramp_in_order(samples):
    """(frames heard, frames out of place, frames faded) of a recorded ramp,
    silence left out: the n-th frame heard must be the ramp's n-th, at its value
    or (where the sound faded out or in) below it. A frame lost or heard twice
    puts every one after it out of place."""
    values = [v for v in samples if v != 0.0]
    out_of_place = faded = 0
    for n, value in enumerate(values):
        expected = n % 30000 + 1
        if round(value * 32768) == expected:
            continue
        if 0 < value * 32768 < expected:
            faded += 1
        else:
            out_of_place += 1
    if out_of_place:
        print("      ramp out of place: first values", [round(v * 32768, 1) for v in values[:3]])
    return len(values), out_of_place, faded


def heard_ms(monitor, start, until):
    """Milliseconds of sound the monitor recorded from `start` to `until`."""
    return sum(sum(1 for v in left if v != 0.0) for at, left in monitor.since(start, until)) * 1000.0 / RATE


def position_follows_the_sound(player, monitor, start):
    """Mid-song, the position moves on as the sound is heard, read twice 400 ms
    apart. The device reads its position somewhere between the asking and the
    answer: it is held against what was heard from the one to the other."""
    time.sleep(0.5)
    readings = []
    for _ in range(2):
        for _ in range(5):  # the narrowest of a few readings, when the machine is busy
            _, _, position, asked = player.send("position")
            answered = time.monotonic()
            if answered - asked < 0.02:
                break
        readings.append((int(position), heard_ms(monitor, start, asked), heard_ms(monitor, start, answered)))
        time.sleep(0.35)
    print("      position, heard when asked and when answered (ms):",
          [(p, round(a), round(b)) for p, a, b in readings])
    (first, first_from, first_to), (second, second_from, second_to) = readings
    moved = second - first
    check(second_from - first_to - 80 <= moved <= second_to - first_from + 80,
          "the position moved %d ms while %.0f ms were heard" % (moved, second_to - first_to))
    check(all(heard_from - 80 <= position <= heard_to + 80 for position, heard_from, heard_to in readings),
          "the position is what was heard: %s" % [(p, round(b)) for p, _, b in readings])


def peak(monitor, start, seconds):
    """The loudest sample the monitor records over `seconds` from `start`."""
    return max((max(abs(v) for v in left) for _, left in monitor.since(start, start + seconds)), default=0.0)


def volume_follows_the_mixer(player, monitor, tone):
    """The stream's volume is the mixer's: set here it shows at the server and in
    what is heard; set at the server it comes back."""
    player.start_song(tone, 90000)
    time.sleep(0.3)
    loud = peak(monitor, time.monotonic() + 0.1, 0.5)
    player.send("setvolume 0.5")
    # The volume moves there in small steps, over a quarter of a second at the most.
    deadline = time.monotonic() + 2
    while "32768 /  50%" not in (listing := sink_inputs()) and time.monotonic() < deadline:
        time.sleep(0.05)
    check("32768 /  50%" in listing, "volume 0.5 is 50%% at the server (%s)"
          % [line.strip() for line in listing.splitlines() if line.strip().startswith("Volume:")])
    quiet = peak(monitor, time.monotonic() + 0.1, 0.5)
    change = 20 * math.log10(quiet / loud) if loud > 0 and quiet > 0 else float("-inf")
    check(abs(change - 20 * math.log10(0.5 ** 3)) <= 1.0,
          "at volume 0.5 the sound is %.1f dB quieter (the mixer's -18.1 dB)" % change)
    _, _, heard, _ = player.send("volume")
    check(abs(float(heard) - 0.5) < 0.001, "the server says back volume 0.5 (%s)" % heard)
    index = stream_indexes()[0]
    subprocess.run(["pactl", "set-sink-input-volume", index, "25%"], check=True)
    time.sleep(0.2)
    _, _, heard, _ = player.send("volume")
    check(abs(float(heard) - 0.25) < 0.001, "a volume set at the server comes back (%s)" % heard)
    player.send("setvolume 1")


def short_song_is_heard_whole(player, monitor, ramp):
    """A song shorter than the server's start threshold is held back until the
    stream is drained: its end may not be told (and the stream stopped) before
    its last frame is heard."""
    start = player.start_song(ramp)
    ok, _, position, _ = player.send("waitend 5000")
    recorded = [v for _, left in monitor.since(start - SEPARATE, time.monotonic() + 0.3) for v in left]
    heard = sum(1 for v in recorded if v != 0.0)
    check(ok and heard == RATE // 5 and ramp_breaks(recorded) == 0,
          "a 0.2 s song alone is heard whole: %d frames of %d (%s ms; %s)"
          % (heard, RATE // 5, position, ramp_ends(recorded)))


def sink_inputs():
    return subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout


def stream_indexes():
    listing = subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True, text=True).stdout
    return [line.split()[0] for line in listing.splitlines()]


def load_sink():
    subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=" + SINK, "format=float32le",
                    "rate=%d" % RATE, "channels=2", "norewinds=1"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["pactl", "set-default-sink", SINK], check=True)


def main():
    load_sink()
    ramp = os.path.join(WORK, "ramp.wav")
    make_ramp(ramp)
    onset = os.path.join(FIXTURES, "onset.mp3")  # silence until 90 s, then a tone

    # Pause and resume lose and repeat nothing.
    monitor = Monitor()
    time.sleep(0.3)
    player = Player()
    start = player.start_song(ramp)
    time.sleep(0.7)
    player.send("pause")
    time.sleep(0.3)
    player.send("pause")
    ok, _, position, _ = player.send("waitend 8000")
    check(ok and position == "4000", "the ramp plays to its end (%s ms)" % position)
    recorded = [v for _, left in monitor.since(start - SEPARATE, time.monotonic() + 0.2) for v in left]
    heard, out_of_place, faded = ramp_in_order(recorded)
    check(out_of_place == 0 and heard == 4 * RATE and faded <= 2 * FADE_FRAMES,
          "the ramp heard whole across a pause, each frame once and in order: %d frames of %d, %d out of place, "
          "%d faded out and in, %s" % (heard, 4 * RATE, out_of_place, faded, ramp_ends(recorded)))

    short_ramp = os.path.join(WORK, "short_ramp.wav")
    make_ramp(short_ramp, 0.2)
    short_song_is_heard_whole(player, monitor, short_ramp)

    # A long pause lets the stream go, and the song goes on at the very sample
    # (a pause of 5 s lets it go; the test waits a second past a grace of 0.5 s).
    player.send("releasepausedafter 500")
    start = player.start_song(ramp)
    time.sleep(0.7)
    player.send("pause")
    player.send("wait 1500")
    streams = stream_indexes()
    player.send("pause")
    ok, _, position, _ = player.send("waitend 8000")
    recorded = [v for _, left in monitor.since(start - SEPARATE, time.monotonic() + 0.2) for v in left]
    heard, out_of_place, faded = ramp_in_order(recorded)
    check(not streams, "after a long pause the stream is gone (%d left)" % len(streams))
    check(ok and out_of_place == 0 and heard == 4 * RATE and faded <= 2 * FADE_FRAMES,
          "the ramp heard whole across a pause that let the stream go, each frame once and in order: %d frames of %d, "
          "%d out of place, %d faded out and in, %s" % (heard, 4 * RATE, out_of_place, faded, ramp_ends(recorded)))
    player.quit()
    monitor.stop()

    monitor = Monitor()
    time.sleep(0.3)
    player = Player()

    # The stream goes to the server itself and names itself there.
    player.send("title A counting ramp")
    start = player.start_song(ramp)
    check(monitor.first_sound(start) is not None, "the ramp sounds")
    check(player.send("native")[0], "the stream is the native PulseAudio one")
    listing = sink_inputs()
    for prop in ('application.name = "Orvatune"', 'media.role = "music"', 'application.icon_name = "orvatune"',
                 'media.name = "A counting ramp"'):
        check(prop in listing, "the stream carries " + prop)
    position_follows_the_sound(player, monitor, start)

    # Pause: silent at once, and sounding again at once.
    time.sleep(0.5)
    ok, took, _, paused = player.send("pause")
    check(ok and took < COMMAND_MS, "pause does not wait (%.2f ms)" % took)
    tail = monitor.last_sound(paused, 0.4)
    check(tail * 1000 <= FOLLOWS_MS, "silence %.0f ms after pause" % (tail * 1000))
    ok, took, _, resumed = player.send("pause")
    first = monitor.first_sound(resumed)
    check(first is not None and first * 1000 <= FOLLOWS_MS,
          "the ramp again %.0f ms after resuming" % (-1 if first is None else first * 1000))

    volume_follows_the_mixer(player, monitor, onset)

    # A song whose tags name an artist names the stream "Artist – Title".
    player.send("title As listed")
    player.start_song(os.path.join(FIXTURES, "id3_tagged.mp3"))
    time.sleep(0.5)
    check('media.name = "Orvatune \u2013 A tone"' in sink_inputs(), "the stream takes the tags' artist and title")

    # A seek, a song change and a rate change: what is heard follows at once.
    player.start_song(onset)
    time.sleep(0.5)
    sent = player.start_song(onset, 90000)
    first = monitor.first_sound(sent)
    check(first is not None and first * 1000 <= FOLLOWS_MS,
          "a seek is heard after %.0f ms" % (-1 if first is None else first * 1000))
    player.start_song(onset)
    time.sleep(0.5)
    streams = stream_indexes()
    sent = player.start_song(os.path.join(FIXTURES, "pcm16.wav"))
    first = monitor.first_sound(sent)
    check(first is not None and first * 1000 <= FOLLOWS_MS,
          "a new song is heard after %.0f ms" % (-1 if first is None else first * 1000))
    check(len(streams) == 1 and stream_indexes() == streams,
          "a song of the same format keeps the stream (%s, then %s)" % (streams, stream_indexes()))
    ok, took, _, stopped = player.send("stop")
    tail = monitor.last_sound(stopped, 0.3)
    check(ok and tail * 1000 <= FOLLOWS_MS, "silence %.0f ms after Stop" % (tail * 1000))
    sent = player.start_song(os.path.join(FIXTURES, "pcm24.wav"))  # 48 kHz
    first = monitor.first_sound(sent)
    check(first is not None, "a 48 kHz song after a 44.1 kHz one is heard after %.0f ms"
          % (-1 if first is None else first * 1000))

    # A suspended sink: no command waits on it.
    player.start_song(onset)
    subprocess.run(["pactl", "suspend-sink", SINK, "1"], check=True)
    slowest = 0.0
    for command in ("pause", "pause", "stop", "close", "open " + ramp, "play", "pause", "close",
                    "open " + os.path.join(FIXTURES, "pcm24.wav"), "play", "stop"):
        _, took, _, _ = player.send(command)
        slowest = max(slowest, took)
    check(slowest < COMMAND_MS, "with the sink suspended the slowest command took %.1f ms" % slowest)
    subprocess.run(["pactl", "suspend-sink", SINK, "0"], check=True)

    # The server killed while a song plays: the device stops and the next
    # "play" fails with a reason, at once; once the server is back, Play works again.
    player.start_song(ramp)
    time.sleep(0.3)
    server = int(os.environ["SOUNDSERVER_PID"])
    os.kill(server, 9)
    time.sleep(0.3)
    _, _, mode, _ = player.send("mode")
    check(mode == "525", "with the server gone the device is stopped (mode %s)" % mode)
    ok, took, _, _ = player.send("play")
    check(ok and took < COMMAND_MS, "play does not wait (%.2f ms)" % took)
    ok, after, reason, _ = player.send("failure 3000")
    check(ok and reason != "" and after < COMMAND_MS, "play fails %.0f ms after it was sent: %s" % (after, reason))
    monitor.stop()
    restarted = subprocess.Popen(os.environ["SOUNDSERVER_COMMAND"].split())
    try:
        for _ in range(100):
            if subprocess.run(["pactl", "info"], capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        load_sink()
        monitor = Monitor()
        time.sleep(0.3)
        ok, _, reason, sent = player.send("play")
        first = monitor.first_sound(sent)
        check(ok and first is not None, "with the server back, play works again %s" % reason)

        # A server that does not answer: a command that needs it fails within the bound.
        os.kill(restarted.pid, 19)  # SIGSTOP
        try:
            player.send("close")
            player.send("open " + os.path.join(FIXTURES, "pcm24.wav"))
            ok, took, _, _ = player.send("play")
            check(ok and took < COMMAND_MS, "with the server stopped play does not wait (%.2f ms)" % took)
            ok, after, reason, _ = player.send("failure 3000")
            check(ok and after < 1500, "with the server stopped play fails %.0f ms after it was sent: %s"
                  % (after, reason))
        finally:
            os.kill(restarted.pid, 18)  # SIGCONT
        player.quit()
        monitor.stop()
    finally:
        restarted.kill()
        restarted.wait()


def sdl_leaves_signals_alone():
    """Playing through SDL2, SIGTERM still ends the process: SDL takes no signal."""
    player = Player(dict(os.environ, SDL_AUDIODRIVER="dummy"))
    player.start_song(os.path.join(FIXTURES, "onset.mp3"))
    player.proc.send_signal(15)
    try:
        code = player.proc.wait(timeout=2)
    except subprocess.TimeoutExpired:
        player.proc.kill()
        code = player.proc.wait()
    check(code == -15, "playing through SDL2, SIGTERM ends the player (exit %s)" % code)


if __name__ == "__main__":
    PLAYER, FIXTURES, WORK = sys.argv[1:4]
    main()
    sdl_leaves_signals_alone()
    print("FAIL: %d checks" % len(failures) if failures else "PASS")
    sys.exit(1 if failures else 0)
