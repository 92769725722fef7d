// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the tag reader as an MP3 or WAV file's. Any crash,
// sanitizer report, or a field or cover larger than a tag may be, ends the run.
#include "doubles/memorysource.h"
#include "engine/tags/tagreader.h"

#include <QFileInfo>
#include <QTemporaryDir>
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
    static QTemporaryDir covers;
    static const TagReader reader(covers.path());
    MemorySource source(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    const SongTags tags = reader.read(source, {});
    for (const QString *field : { &tags.title, &tags.artist, &tags.album, &tags.albumArtist, &tags.genre })
        check(field->size() <= TagReader::MaxTagBytes);
    check(tags.trackNumber >= 0);
    if (!tags.coverFile.isEmpty()) {
        const QFileInfo cover(tags.coverFile);
        check(cover.isFile() && cover.size() > 0 && cover.size() <= TagReader::MaxTagBytes);
        check(cover.absolutePath() == QFileInfo(covers.path()).absoluteFilePath());
    }
    return 0;
}
