// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/droppedfiles.h"

#include "engine/decoding/filekind.h"
#include "playlists/playlistfile.h"
#include "playlists/playlisttext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// The largest M3U or PLS file that is imported: no list worth importing comes
// near it, and a bigger file is not read.
constexpr qsizetype MaxImportedListBytes = 16 * 1024 * 1024;

// The clean absolute path, without the /.. that the root's own parent adds.
QString withoutClimbs(const QString &path)
{
    QString clean = QDir::cleanPath(path);
    while (clean == u"/.." || clean.startsWith(QLatin1String("/../")))
        clean.remove(0, 3);
    return clean.isEmpty() ? QStringLiteral("/") : clean;
}

// A name the system gave that is no UTF-8: it reads with U+FFFD for its odd
// bytes, and no file has the name as read.
bool unstorableName(const QString &path)
{
    return path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path);
}

// The full path that an entry of an imported list names, or empty when it
// names no local file.
QString entryPath(const QString &entry, const QDir &folder)
{
    if (entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return localPath(QUrl(entry));
    if (entry.contains(QLatin1String("://")))
        return {};
    // A drive (C:\, D:/) or a share or root of a drive (\\server, \Music) of Windows.
    if ((entry.size() >= 2 && entry.at(1) == u':' && entry.at(0).isLetter()) || entry.startsWith(u'\\'))
        return {};
    const QString literal = withoutClimbs(folder.absoluteFilePath(entry));
    if (!entry.contains(u'\\') || QFileInfo::exists(literal))
        return literal;
    return withoutClimbs(folder.absoluteFilePath(QString(entry).replace(u'\\', u'/')));
}

// The title an #EXTINF line gives the entry after it; empty when it gives none
// that a playlist can hold.
QString extinfTitle(const QString &line)
{
    const qsizetype comma = line.indexOf(u',');
    const QString title = comma < 0 ? QString() : line.mid(comma + 1).trimmed();
    return FitsPlaylist(title) ? title : QString();
}

// Every file below folder that is not hidden, links to files included; links
// to folders are not followed, so a loop of links ends. Qt's own listing
// leaves out names that are no UTF-8: they go to unstorable, as shown.
void listFiles(const QByteArray &folder, QStringList &files, QStringList &unstorable)
{
    DIR *const dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat status = {};
        if (::lstat(path.constData(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            listFiles(path, files, unstorable);
            continue;
        }
        if (S_ISLNK(status.st_mode) && ::stat(path.constData(), &status) != 0)
            continue;
        if (!S_ISREG(status.st_mode))
            continue;
        if (name.isValidUtf8())
            files << QFile::decodeName(path);
        else
            unstorable << QString::fromUtf8(name);
    }
    ::closedir(dir);
}

} // namespace

QString localPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return {};
    QUrl here = url;
    here.setHost({});
    return withoutClimbs(here.toLocalFile());
}

DroppedSongs sortDroppedSongs(const QList<QUrl> &urls)
{
    DroppedSongs sorted;
    QStringList files;
    for (const QUrl &url : urls) {
        const QString path = localPath(url);
        if (path.isEmpty())
            continue;
        if (unstorableName(path)) {
            sorted.unstorable << QFileInfo(path).fileName();
        } else if (!QFileInfo(path).isDir()) {
            files << path;
        } else {
            QStringList below;
            listFiles(QFile::encodeName(path), below, sorted.unstorable);
            std::sort(below.begin(), below.end());
            files << below;
        }
    }
    for (const QString &file : files) {
        if (isMp3OrWavFile(file))
            sorted.songs << file;
        else
            ++sorted.notMp3OrWav;
    }
    return sorted;
}

bool isPlaylistToImport(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"m3u" || suffix == u"m3u8" || suffix == u"pls";
}

ImportedPlaylist readImportedPlaylist(const QString &path)
{
    ImportedPlaylist imported;
    QByteArray bytes;
    // One byte more than the most, to tell a bigger file.
    switch (ReadRegularFile(path, MaxImportedListBytes + 1, bytes, &imported.refusal)) {
    case PlaylistRead::Read:
        break;
    case PlaylistRead::Missing:
        imported.refusal = QCoreApplication::translate("Library", "it is no longer there");
        return imported;
    case PlaylistRead::Unreadable:
        return imported;
    }
    if (bytes.size() > MaxImportedListBytes) {
        imported.refusal = QCoreApplication::translate("Library", "it is larger than %1 MB")
                               .arg(MaxImportedListBytes / (1024 * 1024));
        return imported;
    }
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const bool pls = suffix == u"pls";
    // An M3U8 is UTF-8 by its kind, whatever its bytes.
    const QString text = PlaylistText().decode(bytes, suffix == u"m3u8" || PlaylistText::isUtf8(bytes));
    const QDir folder = info.absoluteDir();
    static const QRegularExpression plsEntry(
        QStringLiteral("^File\\d+=(.*)$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));

    QString title; // of the next entry, from #EXTINF
    for (QString line : text.split(lineEnd)) {
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        line = line.trimmed();
        if (pls) {
            const QRegularExpressionMatch match = plsEntry.match(line);
            if (!match.hasMatch())
                continue;
            line = match.captured(1).trimmed();
        } else if (line.startsWith(QLatin1String("#EXTINF:"), Qt::CaseInsensitive)) {
            title = extinfTitle(line);
            continue;
        } else if (line.startsWith(u'#')) {
            continue;
        }
        if (line.isEmpty())
            continue;
        const QString song = entryPath(line, folder);
        if (!song.isEmpty() && FitsPlaylist(song) && QFileInfo(song).isFile() && isMp3OrWavFile(song))
            imported.songs.append(Song(title.isEmpty() ? QFileInfo(song).fileName() : title, song));
        else
            ++imported.passedOver;
        title.clear();
    }
    return imported;
}
