// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the tag reader as an MP3 or WAV file's. Any crash,
// sanitizer report, or a field or cover larger than a tag may be, ends the run.
#include "doubles/memorysource.h"
#include "engine/tags/coverimage.h"
#include "engine/tags/tagreader.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const TagReader reader;
    MemorySource source(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    const TagReader::Result read = reader.read(source);
    const SongTags &tags = read.tags;
    for (const QString *field : { &tags.title, &tags.artist, &tags.album, &tags.albumArtist, &tags.genre })
        check(field->size() <= TagReader::MaxTagBytes);
    check(tags.trackNumber >= 0);
    check(tags.coverFile.isEmpty());
    check(read.frontCover.isEmpty() || coverImageOf(read.frontCover) != CoverImage::None);
    return 0;
}
