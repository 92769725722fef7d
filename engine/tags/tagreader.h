// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/songtags.h"

#include <QByteArray>

class ByteSource;

// Reads what a song's tags say, through TagLib: ID3v2.2 to 2.4 at the start of an
// MP3 file and ID3v1 at its end; in a WAV file its first `id3 ` chunk (ID3v2)
// and its LIST INFO chunk (ID3v2 goes first). Only the tags' own bytes are read,
// and at most MaxTagBytes of each, so a tag that claims gigabytes or holds a
// 100 MB picture costs no more than that; what cannot be parsed is left empty.
//
// TagLib is given only what it parses within bounds: an ID3v2 tag rebuilt by
// boundedId3v2() (no compressed frame, sub-frames one level deep, at most 10,000
// frames), no tag it was not asked for, and of an INFO chunk the fields read.
// Reading any tag so costs at most some 64 MiB, and never the stack.
//
// It only parses the bytes it is given: it opens, writes and lists nothing.
//
// Threads: any; one read at a time per reader.
class TagReader
{
public:
    static constexpr qint64 MaxTagBytes = 16 * 1024 * 1024;

    struct Result
    {
        // coverFile stays empty: where a cover is kept is not the reader's to say.
        SongTags tags;
        // The embedded front cover (an ID3v2 picture, the front cover if one says
        // so, else the first), a JPEG or PNG by its bytes; empty when there is none.
        QByteArray frontCover;
    };

    TagReader();

    Result read(ByteSource &source) const;
};
