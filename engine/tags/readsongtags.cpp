// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/readsongtags.h"

#include "engine/sources/filesource.h"
#include "engine/tags/coverbeside.h"
#include "engine/tags/covercache.h"
#include "engine/tags/tagreader.h"

// Opens a song, reads its tags and names its cover file in them; a song that cannot be opened
// gives default tags.
SongTags readSongTags(const QString &path, CoverCache &covers)
{
    QString error;
    const std::unique_ptr<FileSource> source = FileSource::open(path, &error);
    if (!source)
        return {};
    TagReader::Result read = TagReader().read(*source);
    SongTags tags = std::move(read.tags);
    nameCover(&tags, read.frontCover, path, covers);
    return tags;
}

void nameCover(SongTags *tags, const QByteArray &frontCover, const QString &songPath, CoverCache &covers)
{
    if (!frontCover.isEmpty())
        tags->coverFile = covers.store(frontCover);
    // Also reached when store() returned an empty name, so an embedded picture that was not kept
    // gives way to one beside the song.
    if (tags->coverFile.isEmpty())
        tags->coverFile = coverBeside(songPath);
}
