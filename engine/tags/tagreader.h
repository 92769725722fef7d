// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/songtags.h"

#include <QString>

class ByteSource;

// Reads what a song's tags say, through TagLib: ID3v2.2 to 2.4 at the start of an
// MP3 file and ID3v1 at its end; in a WAV file its LIST INFO chunk and an `id3 `
// chunk (ID3v2 before INFO, ID3v1 last). Only the tags' own bytes are read, and at
// most MaxTagBytes of each, so a tag that claims gigabytes or holds a 100 MB
// picture costs no more than that; what cannot be parsed is left empty.
//
// The front cover: the embedded one (an ID3v2 picture, the front cover if one
// says so, else the first) is written once to the cover folder as
// <SHA-1 of its bytes>.<jpg|png>, mode 0600, the oldest removed beyond MaxCovers;
// without one, a cover.jpg, folder.jpg or front.png beside the song (in any
// letter case) is named.
//
// Threads: any thread but the UI thread (it reads the song's file and writes the
// cover folder); one read at a time per reader.
class TagReader
{
public:
    static constexpr qint64 MaxTagBytes = 16 * 1024 * 1024;
    static constexpr int MaxCovers = 200;

    // `coverFolder` empty: $XDG_CACHE_HOME/orvatune/covers (~/.cache/... by default).
    explicit TagReader(QString coverFolder = {});

    // Reads the file at `path` (a regular file only; never a FIFO or a device).
    SongTags read(const QString &path) const;
    // Reads the bytes of `source`; `path` names the song, for a cover beside it.
    SongTags read(ByteSource &source, const QString &path) const;

    static QString defaultCoverFolder();

private:
    QString writeCover(const QByteArray &picture, const QString &mimeType) const;

    QString m_coverFolder;
};
