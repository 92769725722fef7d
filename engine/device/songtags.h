// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

// What a song's tags say of it; a field the file does not hold is empty (0 for
// the track number). coverFile is a picture of its front cover on disk: the
// embedded one, written to the cover cache, or one that lies beside the song.
struct SongTags
{
    QString title;
    QString artist;
    QString album;
    QString albumArtist;
    QString genre;
    int trackNumber = 0;
    QString coverFile;

    friend bool operator==(const SongTags &, const SongTags &) = default;
};

Q_DECLARE_METATYPE(SongTags)
