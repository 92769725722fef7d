// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the .mku reader. Whatever it reads, the writer must
// write it so that reading it again gives the same songs and writing those the
// same bytes; where the writer refuses, the format must be unable to hold a
// song. Any crash, sanitizer report or broken promise ends the run.
#include "playlists/playlistfile.h"
#include "tests/support/trickle.h"

#include <QIODevice>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool trimmed(QStringView text)
{
    return !text.startsWith(u' ') && !text.endsWith(u' ');
}

// What EncodePlaylist refuses: a quote or a line break, or a line the reader would pass over.
bool cannotBeStored(const Song &song)
{
    return !FitsPlaylist(song.text()) || !FitsPlaylist(song.path())
        || song.text().toUtf8().size() + 3 > MaxPlaylistLine
        || song.path().toUtf8().size() + 2 > MaxPlaylistLine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<Song> songs = ParsePlaylist(QByteArrayView(data, qsizetype(size)));
    // Read in pieces that end anywhere (their size from the first byte), the same songs.
    Trickle trickle(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)),
        size > 0 ? (data[0] % 16 + 1) * 37 : 1);
    check(LoadPlaylist(trickle) == songs);
    bool storable = true;
    for (const Song &song : songs) {
        check(song.key().startsWith(u' '));
        check(trimmed(song.text()) && trimmed(song.path()));
        check(!song.text().contains(u'\r') && !song.text().contains(u'\n') && !song.text().contains(u'"'));
        check(!song.path().contains(u'\r') && !song.path().contains(u'\n'));
        storable = storable && !cannotBeStored(song);
    }

    QByteArray bytes;
    const bool encoded = EncodePlaylist(songs, bytes);
    check(encoded == storable);
    if (!encoded)
        return 0;
    const QList<Song> again = ParsePlaylist(bytes);
    check(again.size() == songs.size());
    for (qsizetype i = 0; i < songs.size(); ++i)
        check(again[i].text() == songs[i].text() && again[i].path() == songs[i].path());
    QByteArray twice;
    check(EncodePlaylist(again, twice) && twice == bytes);
    return 0;
}
