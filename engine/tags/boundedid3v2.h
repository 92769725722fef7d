// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// Most frames kept of one tag, sub-frames counted: enough for any tag written by
// people, and a bound on what a tag of a million tiny frames costs.
constexpr int MaxId3v2Frames = 10000;
// Most items kept of the lists frames hold, in all: the fields of text frames
// past each one's first, and the children of tables of contents. TagLib makes
// an object of some 200 bytes of each, from as little as one byte of a frame.
constexpr int MaxId3v2ListItems = 10000;
// Most bytes kept of frames, in all, but for attached pictures (of which no more
// than a MIME type is kept besides the picture): TagLib holds the text in them at
// four bytes a character. A text frame is cut short at this bound, any other
// frame past it left out.
constexpr qsizetype MaxId3v2TextBytes = 1024 * 1024;

// The ID3v2 tag `tag` (v2.2, v2.3 or v2.4, its header and as much of the rest as
// was read), rebuilt so that what TagLib makes of it is bounded whatever the tag
// holds. Its frames are walked here, unsynchronisation undone and the extended
// header passed over, and each frame kept is written plainly: no format flags
// (grouping, data length, unsynchronisation), no extended header, footer or
// padding; an attached picture with its MIME type (when short) and picture type,
// without its description. Left out are compressed and encrypted frames (TagLib
// inflates to whatever a zlib stream yields), sub-frames of a chapter or table of
// contents nested in another (TagLib's recursion over them has no bound: its
// stack overflows), synchronised lyrics and event timing codes (a list entry per
// five bytes), what lies past the bounds above, and whatever follows a frame that
// does not fit or does not parse. Never larger than `tag`.
//
// Empty when `tag` is no ID3v2 tag this reader knows.
//
// Threads: any.
QByteArray boundedId3v2(const QByteArray &tag);
