#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the desktop learns of a song, and the volume it sets: the real program on
a private session bus and sound server, asked with playerctl and pactl as a panel
applet and the desktop's mixer ask.

A playlist of songs tagged in different ways, made here (ID3v1 only, ID3v2.3 in
UTF-16, ID3v2.4 in UTF-8 with an embedded front cover, a WAV with RIFF INFO and a
cover.jpg beside it, no tags at all, a tag broken half-way, chapters nested
20,000 deep), is played song by
song with `playerctl next`; for each, `playerctl metadata` holds the tag's fields
(the song list's title where the tag has none), the length and the cover, and the
sound server's stream is named after it. Then `playerctl volume 0.5` shows as
50 % at the server and is heard about 18 dB quieter, and a volume set with
`pactl set-sink-input-volume` comes back through `playerctl volume`. About 18 s.

Usage: tags_and_volume.py --program <built orvatune> --artefacts <folder>
"""

import hashlib
import math
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import orvadesk as od  # noqa: E402
from orvawindow import MainWindow  # noqa: E402

SECONDS = 3
LAST_SECONDS = 8  # the last song is the one whose volume is changed
COVER = "cover"  # stands for the embedded cover, written to the cover cache


# ---- tags, written byte by byte ------------------------------------------------
def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(version, frames):
    """An ID3v2.3 or 2.4 tag of (frame id, body) pairs; a pair may carry the size
    its header claims as a third item (a broken frame)."""
    blob = b""
    for frame in frames:
        name, body = frame[0], frame[1]
        size = frame[2] if len(frame) > 2 else len(body)
        blob += name + (synchsafe(size) if version == 4 else struct.pack(">I", size)) + b"\0\0" + body
    return b"ID3" + bytes([version, 0, 0]) + synchsafe(len(blob)) + blob


def nested_chapters(depth, innermost):
    """A CHAP frame (id, body) whose one sub-frame is a chapter, and so on
    `depth` deep, the frame `innermost` (id, body) in the last."""
    name, body = innermost
    fields = b"c\0" + struct.pack(">IIII", 0, 1000, 0xFFFFFFFF, 0xFFFFFFFF)
    # Made from the inside out, the heads joined once.
    inside = name + struct.pack(">I", len(body)) + b"\0\0" + body
    heads, size = [], len(inside)
    for _ in range(depth - 1):
        heads.append(b"CHAP" + struct.pack(">I", len(fields) + size) + b"\0\0" + fields)
        size += len(heads[-1])
    return (b"CHAP", fields + b"".join(reversed(heads)) + inside)


def utf16(text):
    return b"\x01\xff\xfe" + text.encode("utf-16-le")


def utf8(text):
    return b"\x03" + text.encode()


def apic(picture):
    # Latin-1 description, "image/jpeg", picture type 3: the front cover.
    return b"\x00image/jpeg\x00\x03\x00" + picture


def riff_info(fields):
    """A LIST INFO chunk of (four-letter id, text) pairs."""
    body = b"INFO"
    for name, text in fields:
        value = text.encode() + b"\0"
        body += name + struct.pack("<I", len(value)) + value + (b"\0" if len(value) % 2 else b"")
    return b"LIST" + struct.pack("<I", len(body)) + body


def tagged_mp3(path, tone, seconds, tag=b"", lame=()):
    od.make_tone(path, tone, seconds, lame=("-b", "128", *lame))
    with open(path, "rb") as f:
        audio = f.read()
    with open(path, "wb") as f:
        f.write(tag + audio)


def tagged_wav(path, tone, seconds, chunk):
    od.make_tone(path, tone, seconds)
    with open(path, "rb") as f:
        wav = bytearray(f.read())
    wav += chunk
    wav[4:8] = struct.pack("<I", len(wav) - 8)
    with open(path, "wb") as f:
        f.write(wav)


def make_fixtures(folder):
    """The songs as (list title, path, tone, seconds, metadata playerctl shows
    beyond its URL and length, the stream's name at the server), and the picture
    embedded in one of them."""
    plain, album = os.path.join(folder, "plain"), os.path.join(folder, "album")
    os.makedirs(plain)
    os.makedirs(album)
    picture = os.path.join(folder, "picture.jpg")
    subprocess.run(["convert", "-size", "16x16", "xc:#3366cc", picture], check=True)
    with open(picture, "rb") as f:
        jpeg = f.read()
    shutil.copy(picture, os.path.join(album, "cover.jpg"))
    songs = []

    def song(title, path, tone, metadata, stream, seconds=SECONDS):
        songs.append((title, path, tone, seconds, metadata, stream))
        return path

    tagged_mp3(song("List one", os.path.join(plain, "v1.mp3"), 500,
                    {"xesam:title": "Version One", "xesam:artist": "Old Artist", "xesam:album": "Old Album",
                     "xesam:trackNumber": "7", "xesam:genre": "Jazz"},
                    "Old Artist \u2013 Version One"),
               500, SECONDS, lame=("--id3v1-only", "--tt", "Version One", "--ta", "Old Artist", "--tl",
                                   "Old Album", "--tn", "7", "--tg", "Jazz"))
    tagged_mp3(song("List two", os.path.join(plain, "v23.mp3"), 560,
                    {"xesam:title": "Grüße ☃ zwei", "xesam:artist": "Žofie Ärtist", "xesam:album": "Ω Album",
                     "xesam:albumArtist": "Various Ärtists", "xesam:trackNumber": "3", "xesam:genre": "Pop"},
                    "Žofie Ärtist \u2013 Grüße ☃ zwei"),
               560, SECONDS, id3v2(3, [(b"TIT2", utf16("Grüße ☃ zwei")), (b"TPE1", utf16("Žofie Ärtist")),
                                       (b"TALB", utf16("Ω Album")), (b"TPE2", utf16("Various Ärtists")),
                                       (b"TRCK", utf16("3/12")), (b"TCON", utf16("(13)"))]))
    # The embedded cover is shown, not the cover.jpg beside the song.
    tagged_mp3(song("List three", os.path.join(album, "v24.mp3"), 620,
                    {"xesam:title": "Vier – 四", "xesam:artist": "Künstlerin", "xesam:album": "Ünf",
                     "xesam:albumArtist": "Künstlerin", "xesam:trackNumber": "12", "xesam:genre": "Ambient",
                     "mpris:artUrl": COVER},
                    "Künstlerin \u2013 Vier – 四"),
               620, SECONDS, id3v2(4, [(b"TIT2", utf8("Vier – 四")), (b"TPE1", utf8("Künstlerin")),
                                       (b"TALB", utf8("Ünf")), (b"TPE2", utf8("Künstlerin")),
                                       (b"TRCK", utf8("12")), (b"TCON", utf8("Ambient")),
                                       (b"APIC", apic(jpeg))]))
    tagged_wav(song("List four", os.path.join(album, "info.wav"), 680,
                    {"xesam:title": "Wave Title", "xesam:artist": "Wave Artist", "xesam:album": "Wave Album",
                     "xesam:trackNumber": "2", "xesam:genre": "Field Recording",
                     "mpris:artUrl": "file://" + os.path.join(album, "cover.jpg")},
                    "Wave Artist \u2013 Wave Title"),
               680, SECONDS, riff_info([(b"INAM", "Wave Title"), (b"IART", "Wave Artist"),
                                        (b"IPRD", "Wave Album"), (b"IGNR", "Field Recording"),
                                        (b"ITRK", "2")]))
    # What comes before the break is read; the frame claiming 256 MB is not, and
    # the song plays whole.
    tagged_mp3(song("List five", os.path.join(plain, "broken.mp3"), 740,
                    {"xesam:title": "Before the break"}, "List five"),
               740, SECONDS, id3v2(3, [(b"TIT2", utf16("Before the break")),
                                       (b"TPE1", utf16("Never read"), 0x0FFFFFFF)]))
    # Chapters nested 20,000 deep once overflowed the tag reader's stack: now
    # what lies past one level is not read, and the song keeps its list title.
    tagged_mp3(song("List seven", os.path.join(plain, "chapters.mp3"), 860, {"xesam:title": "List seven"},
                    "List seven"),
               860, SECONDS, id3v2(3, [nested_chapters(20000, (b"TIT2", utf16("Never read")))]))
    od.make_tone(song("List six", os.path.join(plain, "untagged.wav"), 800,
                      {"xesam:title": "List six"}, "List six", LAST_SECONDS), 800, LAST_SECONDS)
    return songs, jpeg


class Walk(od.Checks):
    def __init__(self, program, artefacts):
        super().__init__()
        self.program = program
        self.artefacts = artefacts
        self.work = tempfile.mkdtemp(prefix="orvatune-tags-")

    def run_tool(self, *argv):
        return subprocess.run(argv, env=self.d.env(), capture_output=True, text=True, timeout=10).stdout.strip()

    def playerctl(self, *args):
        return self.run_tool("playerctl", "-p", "orvatune", *args)

    def volume_call(self, method, *args):
        return self.run_tool("dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.orvatune",
                             "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties." + method,
                             "string:org.mpris.MediaPlayer2.Player", "string:Volume", *args)

    def set_volume(self, value):
        self.volume_call("Set", "variant:double:" + value)

    def get_volume(self):
        """The Volume property as dbus-send prints it (%g: "0", "1e-320", "-0")."""
        return self.volume_call("Get").rsplit("double", 1)[-1].strip()

    def metadata(self):
        """What `playerctl metadata` lists, key by key (lists joined by ", ")."""
        shown = {}
        for line in self.playerctl("metadata").splitlines():
            words = line.split(None, 2)
            if len(words) >= 2:
                shown[words[1]] = words[2] if len(words) > 2 else ""
        return shown

    def stream(self):
        """(index, media name, volume line) of our one sink input, or None."""
        found = None
        for block in self.run_tool("pactl", "list", "sink-inputs").split("Sink Input #")[1:]:
            lines = [line.strip() for line in block.splitlines()]
            name = next((line.split("=", 1)[1].strip().strip('"') for line in lines
                         if line.startswith("media.name =")), None)
            volume = next((line for line in lines if line.startswith("Volume:")), "")
            found = (lines[0], name, volume)
        return found

    def prepare(self):
        self.songs, self.jpeg = make_fixtures(os.path.join(self.work, "songs"))
        app = os.path.join(self.work, "app")
        os.makedirs(os.path.join(app, "Playlist"))
        od.write_playlist(os.path.join(app, "Playlist", "Tagged.mku"),
                          [(title, path) for title, path, *_ in self.songs])
        self.binary = os.path.join(app, "orvatune")
        od.copy_program(self.program, self.binary)

    def run(self):
        return self.run_recorded()

    def walk(self):
        d = self.d
        self.monitor = d._spawn("monitor", ["dbus-monitor", "--session",
                                            "type='signal',path='/org/mpris/MediaPlayer2'"], env=d.env(),
                                stdout=open(os.path.join(self.work, "monitor.log"), "wb"))
        with open(os.path.join(self.work, "orvatune.log"), "ab") as log:
            self.proc = subprocess.Popen([self.binary], cwd=self.work, env=d.app_env(), stdout=log,
                                         stderr=subprocess.STDOUT, preexec_fn=od.die_with_parent)
        win = MainWindow(d, d.wait_window("^Orvatune$", timeout=20, proc=self.proc))
        deadline = time.monotonic() + 5
        while "orvatune" not in self.playerctl("-l").split() and time.monotonic() < deadline:
            time.sleep(0.1)
        d.click(win.rect("File1")[0] + 40, win.wait_rows(win.playlist_rows, 1)[0])
        d.click(win.rect("ListView1")[0] + 40, win.wait_rows(win.song_rows, len(self.songs))[0])
        time.sleep(0.2)
        for index, song in enumerate(self.songs):
            self.playerctl("play" if index == 0 else "next")
            self.song_shown(*song)
        self.volume()

    def song_shown(self, _title, path, tone, seconds, metadata, stream_name):
        name = os.path.basename(path)
        took, heard = self.rec.wait_for(tone, 2.0, chunk=0.2)
        self.check(f"{name} plays", took is not None, od.said(heard))
        want = dict(metadata, **{"xesam:url": "file://" + path})
        cover = want.get("mpris:artUrl") == COVER
        if cover:
            want["mpris:artUrl"] = "file://" + os.path.join(self.cover_folder(),
                                                            hashlib.sha1(self.jpeg).hexdigest() + ".jpg")
        # The tags come once the song plays, the length once it is read.
        deadline = time.monotonic() + 2
        while True:
            shown = self.metadata()
            got = {k: v for k, v in shown.items() if k not in ("mpris:trackid", "mpris:length")}
            if (got == want and "mpris:length" in shown) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.check(f"{name}: playerctl metadata shows its tags", got == want,
                   "differs: " + str({k: (got.get(k), want.get(k)) for k in set(got) | set(want)
                                      if got.get(k) != want.get(k)}))
        length = shown.get("mpris:length", "")
        self.check(f"{name}: and its length", length.isdigit() and abs(int(length) - seconds * 1e6) <= 60000,
                   length)
        if cover:
            self.cover_cached(shown.get("mpris:artUrl", ""))
        deadline = time.monotonic() + 1
        while (found := self.stream()) is None or found[1] != stream_name:
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.check(f"{name}: the stream is named {stream_name!r}", found is not None and found[1] == stream_name,
                   str(found and found[1]))

    def cover_folder(self):
        return os.path.join(self.d.home, ".cache", "orvatune", "covers")

    def cover_cached(self, url):
        path = url[len("file://"):] if url.startswith("file://") else ""
        try:
            info = os.stat(path)
            with open(path, "rb") as f:
                same = f.read() == self.jpeg
        except OSError:
            info, same = None, False
        self.check("the embedded cover is written to the cover cache, owner-only",
                   same and info is not None and stat.S_IMODE(info.st_mode) == 0o600,
                   f"{url}, mode {oct(stat.S_IMODE(info.st_mode)) if info else None}, same bytes {same}")

    def volume(self):
        time.sleep(0.2)
        loud = od.rms(self.rec.listen(0.6))
        self.playerctl("volume", "0.5")
        time.sleep(0.3)
        quiet = od.rms(self.rec.listen(0.6))
        found = self.stream()
        self.check("playerctl volume 0.5 is 50 % at the sound server",
                   found is not None and "32768 /  50%" in found[2], str(found and found[2]))
        change = 20 * math.log10(quiet / loud) if quiet > 0 and loud > 0 else -math.inf
        self.check("and is heard about 18 dB quieter (the mixer's -18.1 dB)",
                   abs(change - 20 * math.log10(0.5 ** 3)) <= 1.0, f"{change:.1f} dB, rms {loud:.4f} → {quiet:.4f}")
        shown = self.playerctl("volume")
        self.check("playerctl volume says 0.5", _near(shown, 0.5), shown)
        if found:
            self.run_tool("pactl", "set-sink-input-volume", found[0], "25%")
        deadline = time.monotonic() + 2
        while not _near(shown := self.playerctl("volume"), 0.25) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.check("a volume set in the mixer shows in playerctl volume", _near(shown, 0.25), shown)
        # Read back as the server holds it: silence is 0, not a volume below its
        # first step, nor one with a sign; a boost in the mixer is the top of the scale.
        for value in ("1e-320", "-0.0"):
            self.set_volume(value)
            # The server's volume moves there in small steps (a ramp of at most 250 ms).
            deadline = time.monotonic() + 2
            while True:
                said, found = self.get_volume(), self.stream()
                if said == "0" and found is not None and "0 /   0%" in found[2] or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            self.check(f"Volume {value} over the interface is 0 % at the server and reads back as 0",
                       said == "0" and found is not None and "0 /   0%" in found[2],
                       f"reads {said}, {found and found[2]}")
        if found:
            self.run_tool("pactl", "set-sink-input-volume", found[0], "150%")
        deadline = time.monotonic() + 2
        while (said := self.get_volume()) != "1" and time.monotonic() < deadline:
            time.sleep(0.1)
        self.check("a volume boosted to 150 % in the mixer reads as 1", said == "1", said)
        with open(os.path.join(self.work, "monitor.log"), errors="replace") as f:
            seen = f.read()
        told = seen.count('string "Volume"')
        self.check("PropertiesChanged told of the volumes", told >= 2, f"{told} times")


def _near(text, value):
    try:
        return abs(float(text) - value) < 0.001
    except ValueError:
        return False


def main():
    od.walk_main(lambda args: Walk(args.program, args.artefacts), 45)


if __name__ == "__main__":
    main()
