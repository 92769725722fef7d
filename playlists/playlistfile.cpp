// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistfile.h"

#include "engine/regularfile.h"
#include "playlists/playlisttext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

QByteArrayView trimmedSpaces(QByteArrayView bytes)
{
    qsizetype begin = 0, end = bytes.size();
    while (begin < end && bytes[begin] == ' ')
        ++begin;
    while (end > begin && bytes[end - 1] == ' ')
        --end;
    return bytes.sliced(begin, end - begin);
}

class Reader
{
public:
    explicit Reader(QList<Song> &songs)
        : m_songs(songs)
    {
    }

    // ascii: whether every byte of line is below 0x80, found while the line was sought.
    void readLine(QByteArrayView line, bool ascii)
    {
        if (line.size() > MaxPlaylistLine) {
            // A path too long for any file system: the song keeps none.
            if (m_wantPath)
                addSong({}, true, true);
            return;
        }
        m_ascii = ascii;
        m_utf8 = m_ascii || PlaylistText::isUtf8(line);
        qsizetype i = 0;
        const qsizetype n = line.size();
        for (;;) {
            while (i < n && line[i] == ' ')
                ++i;
            if (i >= n)
                return;
            if (line[i] == '"') {
                qsizetype close = line.indexOf('"', i + 1);
                if (close < 0)
                    close = n;
                field(line.sliced(i + 1, close - i - 1));
                return; // the rest of a line behind a quoted field is passed over
            }
            qsizetype comma = line.indexOf(',', i);
            const qsizetype stop = comma < 0 ? n : comma;
            field(trimmedSpaces(line.sliced(i, stop - i)));
            if (comma < 0)
                return;
            i = comma + 1;
        }
    }

    // A title that is the last field of the file keeps an empty path.
    void finish()
    {
        if (m_wantPath)
            addSong({}, true, true);
    }

private:
    void field(QByteArrayView bytes)
    {
        if (m_wantPath) {
            addSong(trimmedSpaces(bytes), m_ascii, m_utf8);
        } else if (!bytes.isEmpty() && bytes.front() == ' ') {
            m_title = bytes;
            m_titleAscii = m_ascii;
            m_titleUtf8 = m_utf8;
            m_wantPath = true;
        }
    }

    // The song of the title field waiting for its path; each line keeps the
    // encoding found for it.
    void addSong(QByteArrayView path, bool pathAscii, bool pathUtf8)
    {
        m_wantPath = false;
        if (m_titleAscii && pathAscii) {
            // Straight from the bytes: most of a big playlist's load.
            m_songs.append(Song::fromAsciiTitleField(m_title, path));
            return;
        }
        const auto decode = [this](QByteArrayView bytes, bool ascii, bool utf8) {
            return ascii ? QString::fromLatin1(bytes) : m_text.decode(bytes, utf8);
        };
        m_songs.append(Song::fromTitleField(
            decode(m_title, m_titleAscii, m_titleUtf8), decode(path, pathAscii, pathUtf8)));
    }

    QList<Song> &m_songs;
    PlaylistText m_text;
    bool m_ascii = true; // of the line being read
    bool m_utf8 = true;
    bool m_wantPath = false;
    QByteArrayView m_title; // the title field waiting for its path, in the bytes read
    bool m_titleAscii = true;
    bool m_titleUtf8 = true;
};

void setError(QString *errorString, const QString &text)
{
    if (errorString)
        *errorString = text;
}

// A device may take part of the bytes at a time; it has failed when it takes
// none, and only then does its error string hold the reason.
bool writeAll(QIODevice &device, const QByteArray &bytes, QString *errorString)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = device.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            setError(errorString, device.errorString());
            return false;
        }
        done += written;
    }
    return true;
}

// Reads up to `most` bytes, a file in one call of its size, a stream in growing
// pieces; false when a read fails, with what was read before.
bool readAtMost(QIODevice &device, qsizetype most, QByteArray &data)
{
    const qint64 left = device.isSequential() ? 0 : device.size() - device.pos();
    // One byte beyond the size, so that the first read already meets the end.
    data.resize(qsizetype(std::clamp<qint64>(left > 0 ? left + 1 : 64 * 1024, 1, most)));
    qsizetype have = 0;
    bool ok = true;
    while (have < most) {
        if (have == data.size())
            data.resize(std::min(most, 2 * data.size()));
        const qint64 got = device.read(data.data() + have, data.size() - have);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        have += qsizetype(got);
    }
    data.truncate(have);
    return ok;
}

// Why a folder is missing: the data folder is made at start, and what stopped
// that is the folder above it that does not let it be made.
QString missingFolder(const QString &folder)
{
    QString above = folder;
    while (!QFileInfo::exists(above) && above != QFileInfo(above).absolutePath())
        above = QFileInfo(above).absolutePath();
    const QFileInfo info(above);
    if (info.isDir() && !info.isWritable()) {
        return QCoreApplication::translate(
            "PlaylistFile", "the folder \"%1\" is missing and cannot be made in \"%2\": %3")
            .arg(folder, above, qt_error_string(EACCES));
    }
    return QCoreApplication::translate("PlaylistFile", "the folder \"%1\" is missing").arg(folder);
}

} // namespace

QList<Song> ParsePlaylist(QByteArrayView data)
{
    QList<Song> songs;
    // Two lines a song; bounded, so that a file of empty lines reserves little.
    songs.reserve(std::min<qsizetype>(std::count(data.begin(), data.end(), '\n') / 2 + 1, 1 << 20));
    Reader reader(songs);
    const char *p = data.data();
    const char *const end = p + data.size();
    while (p < end) {
        const char *lineEnd = p;
        unsigned char high = 0;
        for (; lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r'; ++lineEnd)
            high |= static_cast<unsigned char>(*lineEnd);
        reader.readLine(QByteArrayView(p, lineEnd - p), high < 0x80);
        if (lineEnd < end && *lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n')
            ++lineEnd;
        p = lineEnd + 1;
    }
    reader.finish();
    return songs;
}

QList<Song> LoadPlaylist(QIODevice &device)
{
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly))
        return {};
    if (!device.isReadable())
        return {};
    QByteArray data;
    readAtMost(device, MaxPlaylistReadBytes, data);
    return ParsePlaylist(data);
}

PlaylistRead OpenRegularFile(const QString &path, QFile &file, QString *errorString)
{
    RegularFile regular = RegularFile::open(path);
    switch (regular.failure()) {
    case RegularFile::Failure::None:
        break;
    case RegularFile::Failure::Missing:
        return PlaylistRead::Missing;
    case RegularFile::Failure::NotRegular:
        setError(errorString, QCoreApplication::translate("PlaylistFile", "it is not a regular file"));
        return PlaylistRead::Unreadable;
    case RegularFile::Failure::System:
        setError(errorString, qt_error_string(regular.systemError()));
        return PlaylistRead::Unreadable;
    }
    const int descriptor = regular.take();
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        setError(errorString, file.errorString());
        ::close(descriptor);
        return PlaylistRead::Unreadable;
    }
    return PlaylistRead::Read;
}

PlaylistRead ReadRegularFile(const QString &path, qsizetype most, QByteArray &bytes, QString *errorString)
{
    bytes.clear();
    QFile file;
    if (const PlaylistRead opened = OpenRegularFile(path, file, errorString); opened != PlaylistRead::Read)
        return opened;
    if (!readAtMost(file, most, bytes)) {
        // Part of a file is not its playlist: a save of it would drop the rest.
        setError(errorString, file.errorString());
        bytes.clear();
        return PlaylistRead::Unreadable;
    }
    return PlaylistRead::Read;
}

PlaylistRead ReadPlaylist(const QString &path, QList<Song> &songs, QString *errorString)
{
    songs.clear();
    QByteArray data;
    const PlaylistRead read = ReadRegularFile(path, MaxPlaylistReadBytes, data, errorString);
    if (read == PlaylistRead::Read)
        songs = ParsePlaylist(data);
    return read;
}

QList<Song> LoadPlaylist(const QString &path)
{
    QList<Song> songs;
    ReadPlaylist(path, songs);
    return songs;
}

void RemoveStaleSaves(const QString &folder)
{
    // QSaveFile writes an unnamed file where the system allows it, and names it
    // only to rename it over the old one; its name adds six letters or digits.
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-60);
    const QDir dir(
        folder, QStringLiteral("*.mku.??????"), QDir::NoSort, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : dir.entryInfoList()) {
        const QString suffix = entry.fileName().right(6);
        const bool saveName = std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        });
        if (saveName && entry.isFile() && entry.lastModified() < stale)
            QFile::remove(entry.filePath());
    }
}

bool FitsPlaylist(QStringView text)
{
    // Three vectorised searches beat one loop over the characters.
    return !text.contains(u'"') && !text.contains(u'\r') && !text.contains(u'\n');
}

bool EncodePlaylist(const QList<Song> &songs, QByteArray &bytes, QString *errorString)
{
    bytes.clear();
    // A UTF-16 unit takes at most 3 bytes of UTF-8; pages never written cost nothing.
    qsizetype most = 0;
    for (const Song &song : songs)
        most += 9 + 3 * (song.text().size() + song.path().size());
    QByteArray out(most, Qt::Uninitialized);
    char *p = out.data();
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    for (const Song &song : songs) {
        if (!FitsPlaylist(song.text()) || !FitsPlaylist(song.path())) {
            setError(errorString,
                QCoreApplication::translate("PlaylistFile",
                    "the song \"%1\" holds a double quote or a line break, which a "
                    "playlist cannot store")
                    .arg(song.text().left(80)));
            return false;
        }
        *p++ = '"';
        *p++ = ' ';
        char *const title = p;
        p = utf8.appendToBuffer(p, song.text());
        *p++ = '"';
        *p++ = '\r';
        *p++ = '\n';
        *p++ = '"';
        char *const path = p;
        p = utf8.appendToBuffer(p, song.path());
        // The reader passes over longer lines; the quotes and the title's space count too.
        if (path - title - 1 > MaxPlaylistLine || p - path + 2 > MaxPlaylistLine) {
            setError(errorString,
                QCoreApplication::translate(
                    "PlaylistFile", "the song \"%1\" has a title or path too long for a playlist line")
                    .arg(song.text().left(80)));
            return false;
        }
        *p++ = '"';
        *p++ = '\r';
        *p++ = '\n';
    }
    out.truncate(p - out.data());
    bytes = std::move(out);
    return true;
}

bool SavePlaylist(QIODevice &device, const QList<Song> &songs, QString *errorString)
{
    QByteArray bytes;
    if (!EncodePlaylist(songs, bytes, errorString))
        return false;
    if (!device.isOpen() && !device.open(QIODevice::WriteOnly)) {
        setError(errorString, device.errorString());
        return false;
    }
    return writeAll(device, bytes, errorString);
}

bool SavePlaylist(const QString &path, const QList<Song> &songs, QString *errorString)
{
    // The new text goes to a file beside the old one and replaces it only when
    // all of it is on disk, so a failure at any point leaves the old file whole.
    // Unbuffered, so that a write that fails is seen here: QSaveFile::commit()
    // does not notice a failure of the last flush of its buffer and would
    // replace the old file with a cut-off one.
    //
    // QSaveFile would write a link's target, wherever it lies; a playlist that
    // is a link is refused instead, so that nothing outside the folder is ever
    // written and the link stays what whoever made it meant.
    if (QFileInfo(path).isSymLink()) {
        setError(errorString,
            QCoreApplication::translate(
                "PlaylistFile", "it is a link to another file, and links are not written through"));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setError(errorString, file.errorString());
        return false;
    }
    if (!SavePlaylist(file, songs, errorString)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(errorString, file.errorString());
        return false;
    }
    return true;
}

bool CreatePlaylist(const QString &path, QString *errorString)
{
    QFile file(path);
    // NewOnly creates exclusively: an existing file (or link) of that name stays untouched.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString folder = QFileInfo(path).absolutePath();
        setError(errorString, QFileInfo(folder).isDir() ? file.errorString() : missingFolder(folder));
        return false;
    }
    file.close();
    return true;
}
