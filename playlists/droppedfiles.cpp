// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/droppedfiles.h"

#include "engine/opendecoder.h"
#include "playlists/playlistfile.h"
#include "playlists/playlisttext.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace {

// The largest M3U or PLS file that is imported: no list worth importing comes
// near it, and a bigger file is not read.
constexpr qsizetype MaxImportedListBytes = 16 * 1024 * 1024;

// The full path that an entry names, or empty when it names no local file.
QString entryPath(const QString &entry, const QDir &folder)
{
    if (entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(entry).toLocalFile();
    if (entry.contains(QLatin1String("://")))
        return {};
    return QDir::cleanPath(folder.absoluteFilePath(entry));
}

} // namespace

QStringList droppedSongFiles(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!QFileInfo(path).isDir()) {
            files << path;
            continue;
        }
        // Name filters match in any letter case; links to folders are not
        // followed, so a loop of links ends.
        QStringList below;
        QDirIterator it(path, { QStringLiteral("*.mp3"), QStringLiteral("*.wav") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            below << it.next();
        std::sort(below.begin(), below.end());
        files << below;
    }
    return files;
}

bool isPlaylistToImport(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"m3u" || suffix == u"m3u8" || suffix == u"pls";
}

QStringList importedPlaylistSongs(const QString &path)
{
    QByteArray bytes;
    // One byte more than the most, to tell a bigger file.
    if (ReadRegularFile(path, MaxImportedListBytes + 1, bytes) != PlaylistRead::Read
        || bytes.size() > MaxImportedListBytes)
        return {};
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const bool pls = suffix == u"pls";
    // An M3U8 is UTF-8 by its kind, whatever its bytes.
    const QString text = PlaylistText().decode(bytes, suffix == u"m3u8" || PlaylistText::isUtf8(bytes));
    const QDir folder = info.absoluteDir();
    static const QRegularExpression plsEntry(
        QStringLiteral("^File\\d+=(.*)$"), QRegularExpression::CaseInsensitiveOption);

    QStringList songs;
    for (QString line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        line = line.trimmed();
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (pls) {
            const QRegularExpressionMatch match = plsEntry.match(line);
            if (!match.hasMatch())
                continue;
            line = match.captured(1).trimmed();
        } else if (line.startsWith(u'#')) {
            continue;
        }
        if (line.isEmpty())
            continue;
        const QString song = entryPath(line, folder);
        if (!song.isEmpty() && QFileInfo(song).isFile() && isMp3OrWavFile(song))
            songs << song;
    }
    return songs;
}
