#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes tags of the shapes that cost a tag reader its stack or its memory:
ID3v2 tags (each followed by a few bytes of an MP3 frame) of chapters (CHAP)
nesting sub-frames deep, of compressed frames inside chapters and tables of
contents (CTOC), of many tiny frames, of text frames of many fields, of tables
of contents of many children, of synchronised lyrics, of an APE tag hidden at
their end; a WAV file of many RIFF INFO fields; and a 16 MiB cover.

Usage: tag_shapes.py <folder> [--full]
Small files by default (the fuzzer's seeds, each under 16 KiB); --full writes
them at the sizes that once crashed or took gigabytes (up to 16 MiB each).
"""

import os
import struct
import sys
import zlib

# The start of an MPEG-1 Layer III frame, 128 kbit/s, 44.1 kHz: what follows the tag.
MP3_START = b"\xff\xfb\x90\x64" + bytes(413)


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(version, name, body, flags=b"\0\0"):
    if version == 2:
        return name + struct.pack(">I", len(body))[1:] + body
    size = synchsafe(len(body)) if version == 4 else struct.pack(">I", len(body))
    return name + size + flags + body


def tag(version, frames):
    return b"ID3" + bytes([version, 0, 0]) + synchsafe(len(frames)) + frames


def text(version, name, value):
    return frame(version, name, b"\x00" + value.encode("latin-1"))


def chapter(version, sub_frames, element=b"c"):
    # Element id, start and end time, start and end offset, then the sub-frames.
    return frame(version, b"CHAP", element + b"\0" + struct.pack(">IIII", 0, 1000, 0xFFFFFFFF, 0xFFFFFFFF)
                 + sub_frames)


def table_of_contents(version, sub_frames):
    # Element id, top-level and ordered, one child, then the sub-frames.
    return frame(version, b"CTOC", b"toc\0" + b"\x03\x01" + b"c\0" + sub_frames)


def compressed(version, name, inflated_size):
    """A frame whose zlib stream inflates to `inflated_size` bytes of text."""
    # Compressed a block at a time: the inflated text is never held whole.
    packer = zlib.compressobj(9)
    stream = packer.compress(b"\x00")
    block = bytes(1 << 20)
    left = inflated_size - 1
    while left > 0:
        stream += packer.compress(block[:min(left, len(block))])
        left -= len(block)
    stream += packer.flush()
    if version == 4:
        # Compressed, with the data length indicator the standard asks for.
        return frame(version, name, synchsafe(inflated_size) + stream, b"\x00\x09")
    return frame(version, name, struct.pack(">I", inflated_size) + stream, b"\x00\x80")


def nested_chapters(version, depth):
    # Made from the inside out, the heads joined once: each chapter's size counts
    # all the chapters inside it.
    innermost = text(version, b"TIT2", "innermost")
    heads, size = [], len(innermost)
    for _ in range(depth):
        head = chapter(version, b"")
        head = head[:4] + (synchsafe if version == 4 else lambda n: struct.pack(">I", n))(len(head) - 10 + size) \
            + head[8:]
        heads.append(head)
        size += len(head)
    return b"".join(reversed(heads)) + innermost


def shapes(full):
    title = text(3, b"TIT2", "Hostile")
    title4 = text(4, b"TIT2", "Hostile")
    deep = [20000, 50000, 300000] if full else [500]
    for depth in deep:
        yield f"chap_nested_{depth}.mp3", tag(3, title + nested_chapters(3, depth))
    yield f"chap_nested_v24_{deep[0]}.mp3", tag(4, title4 + nested_chapters(4, deep[0]))
    # One sub-frame inflating to 110 MiB or 700 MiB (112 KB and 700 KB of tag),
    # and a dozen of 8 MiB each; in a seed, three of 64 KiB.
    inflated = 8 << 20 if full else 64 << 10
    for mib in ([110, 700] if full else []):
        bomb = compressed(3, b"TXXX", mib << 20)
        yield f"chap_compressed_{mib}mib.mp3", tag(3, title + chapter(3, bomb))
        yield f"ctoc_compressed_{mib}mib.mp3", tag(3, title + table_of_contents(3, bomb))
    bombs = b"".join(compressed(3, b"TXXX", inflated) for _ in range(12 if full else 3))
    yield "chap_compressed_many.mp3", tag(3, title + chapter(3, bombs))
    bombs4 = b"".join(compressed(4, b"TXXX", inflated) for _ in range(12 if full else 3))
    yield "chap_compressed_v24.mp3", tag(4, title4 + chapter(4, bombs4))
    # A compressed frame two levels down, under a chapter inside a chapter.
    yield "chap_compressed_nested.mp3", tag(3, title + chapter(3, chapter(3, compressed(3, b"TXXX", inflated))))
    # 16 MiB of 12-byte frames (1.4 million); 10,001 frames, just past the bound,
    # with the title the last of them (1,001 in a seed).
    if full:
        count = ((16 << 20) - 64) // 12
        yield "tiny_frames.mp3", tag(3, title + text(3, b"TPE3", "a") * count)
    tiny = frame(2, b"TP3", b"\x00")
    count = 10000 if full else 1000
    yield f"tiny_frames_{count + 1}.mp3", tag(2, tiny * count + frame(2, b"TT2", b"\x00Past the bound"))
    # Lists that TagLib makes an object of each item of: the fields of a text frame
    # ("a" and its end), the children of tables of contents, the lines of
    # synchronised lyrics (a time each).
    size = (16 << 20) - 4096 if full else 8 << 10
    yield "text_fields.mp3", tag(3, title + frame(3, b"TPE1", b"\x00" + b"a\x00" * (size // 2)))
    toc = b"toc\0\x03\xff" + b"".join(b"%02x\0" % (i % 100) for i in range(255))
    yield "ctoc_children.mp3", tag(3, title + frame(3, b"CTOC", toc) * (size // (len(toc) + 10)))
    yield "sylt_lines.mp3", tag(3, title + frame(3, b"SYLT", b"\x00eng\x02\x01" + b"\x00\x00\x00\x00\x01" * (size // 5)))
    # Text that TagLib holds at four bytes a character: one long text frame, a
    # private frame's owner that never ends, a picture's MIME type.
    yield "text_long.mp3", tag(3, title + frame(3, b"TPE1", b"\x00" + b"a" * size))
    yield "private_owner.mp3", tag(3, title + frame(3, b"PRIV", b"o" * size))
    yield "picture_mime.mp3", tag(3, title + frame(3, b"APIC", b"\x00" + b"m" * size + b"\x00\x03\x00\xff\xd8\xff\xe0"))
    yield "ape_inside.mp3", ape_inside(title, size)
    yield "info_fields.wav", info_fields(size)
    yield "info_long.wav", wave(b"INFO" + b"INAM" + struct.pack("<I", size) + b"a" * size)
    if full:
        # A cover as large as a tag is read: what any tag may cost at most.
        picture = b"\xff\xd8\xff\xe0" + bytes(range(256)) * (((16 << 20) - 4096) // 256)
        yield "picture_16mib.mp3", tag(3, title + frame(3, b"APIC", b"\x00image/jpeg\x00\x03\x00" + picture))
        unsynchronised = picture.replace(b"\xff", b"\xff\x00")[: (16 << 20) - 4096]
        yield "picture_16mib_v24_unsynchronised.mp3", tag(4, title4 + frame(
            4, b"APIC", b"\x00image/jpeg\x00\x03\x00" + unsynchronised, b"\x00\x02"))


def ape_inside(title, size):
    """An APE tag of items of distinct keys, hidden in the last bytes of an ID3v2
    tag, where an MPEG reader looks for one."""
    items = bytearray()
    count = 0
    while len(items) < size - 64:
        items += struct.pack("<II", 0, 0) + b"k%06d\0" % count
        count += 1
    footer = b"APETAGEX" + struct.pack("<IIII", 2000, len(items) + 32, count, 0) + bytes(8)
    return tag(3, title + frame(3, b"PRIV", b"x\0" + bytes(items) + footer))


def info_fields(size):
    """A LIST INFO chunk of `size` bytes of empty fields, each of its own name."""
    info = bytearray(b"INFO")
    printable = range(0x21, 0x7F)
    names = (bytes([a, b, c, d]) for a in printable for b in printable for c in printable for d in printable)
    while len(info) < size:
        info += next(names) + bytes(4)
    info += b"INAM" + struct.pack("<I", 6) + b"Fields"
    return wave(bytes(info))


def wave(info):
    """A WAV file of a short silence and the LIST chunk of `info`."""
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16)
    data = b"data" + struct.pack("<I", 1600) + bytes(1600)
    body = b"WAVE" + fmt + data + b"LIST" + struct.pack("<I", len(info)) + info
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--full"):
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in shapes(len(sys.argv) == 3):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data if name.endswith(".wav") else data + MP3_START)


if __name__ == "__main__":
    main()
