// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistfile.h"

#include "engine/sources/regularfile.h"
#include "playlists/filestate.h"
#include "playlists/playlisttext.h"
#include "ui/songarena.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

    // The bytes read so far go: a title still waiting for its path is kept.
    void keepPending()
    {
        if (m_wantPath && m_title.data() != m_titleCopy.constData()) {
            m_titleCopy = m_title.toByteArray();
            m_title = m_titleCopy;
        }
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
            m_songs.append(m_arena.fromAsciiTitleField(m_title, path));
            return;
        }
        const auto decode = [this](QByteArrayView bytes, bool ascii, bool utf8) {
            return ascii ? QString::fromLatin1(bytes) : m_text.decode(bytes, utf8);
        };
        m_songs.append(m_arena.fromTitleField(
            decode(m_title, m_titleAscii, m_titleUtf8), decode(path, pathAscii, pathUtf8)));
    }

    QList<Song> &m_songs;
    SongArena m_arena; // holds the text of every song read
    PlaylistText m_text;
    bool m_ascii = true; // of the line being read
    bool m_utf8 = true;
    bool m_wantPath = false;
    QByteArrayView m_title; // the title field waiting for its path, in the bytes read
    QByteArray m_titleCopy; // or here, when those are gone
    bool m_titleAscii = true;
    bool m_titleUtf8 = true;
};

bool isAscii(const char *p, qsizetype size)
{
    quint64 high = 0;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        high |= word;
    }
    for (; i < size; ++i)
        high |= static_cast<unsigned char>(p[i]);
    return (high & 0x8080808080808080u) == 0;
}

// The first CR or LF from p on, or end; *ascii tells whether the bytes before
// it are all below 0x80. Sixteen bytes a step where the processor has SSE2
// (lines of a playlist are mostly a hundred bytes or so).
const char *lineEnd(const char *p, const char *end, bool *ascii)
{
    const char *const start = p;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    int high = 0;
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int stops
            = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        const int highs = _mm_movemask_epi8(bytes);
        if (stops != 0) {
            const int at = __builtin_ctz(unsigned(stops));
            *ascii = (high | (highs & ((1 << at) - 1))) == 0;
            return p + at;
        }
        high |= highs;
    }
    for (; p < end && *p != '\r' && *p != '\n'; ++p)
        high |= static_cast<unsigned char>(*p) & 0x80;
    *ascii = high == 0;
#else
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    *ascii = isAscii(start, p - start);
#endif
    Q_UNUSED(start);
    return p;
}

// Splits the bytes of a playlist into lines, as they come, a piece at a time:
// a line is ended by LF, CR LF or a lone CR, and may run on from one piece
// into the next.
class Parser
{
public:
    explicit Parser(QList<Song> &songs)
        : m_reader(songs)
        , m_songs(songs)
    {
    }

    void feed(QByteArrayView piece)
    {
        const char *p = piece.data();
        const char *const end = p + piece.size();
        if (m_skipLf && p < end && *p == '\n')
            ++p; // the LF of a CR LF split between two pieces
        m_skipLf = false;
        bool ascii = true;
        if (!m_carry.isEmpty() && p < end) {
            const char *stop = lineEnd(p, end, &ascii);
            carry(p, stop);
            if (stop == end)
                return;
            m_reader.readLine(m_carry, isAscii(m_carry.constData(), m_carry.size()));
            m_reader.keepPending(); // before the carried bytes go
            m_carry.clear();
            p = afterLineEnd(stop, end);
        }
        while (p < end) {
            const char *stop = lineEnd(p, end, &ascii);
            if (stop == end) {
                carry(p, end);
                break;
            }
            m_reader.readLine(QByteArrayView(p, stop - p), ascii);
            p = afterLineEnd(stop, end);
        }
        m_reader.keepPending();
        reserveFor(piece.size());
    }

    // The file holds this many bytes in all: the list of songs is made room
    // for once, from what the first piece held.
    void expect(qsizetype bytes) { m_expected = bytes; }

    void finish()
    {
        if (!m_carry.isEmpty())
            m_reader.readLine(m_carry, isAscii(m_carry.constData(), m_carry.size()));
        m_reader.finish();
        m_carry.clear();
        if (m_songs.capacity() > m_songs.size() + m_songs.size() / 8 + 64)
            m_songs.squeeze(); // a guess that missed by much
    }

private:
    void reserveFor(qsizetype fed)
    {
        m_fed += fed;
        if (m_expected <= m_fed || m_songs.isEmpty() || m_songs.capacity() > m_songs.size() + 64)
            return;
        // A few more than the rate so far gives, that the last need not grow it.
        const double rate = double(m_songs.size()) / double(m_fed);
        m_songs.reserve(qsizetype(rate * double(m_expected) * 1.02) + 64);
        m_expected = 0;
    }

    const char *afterLineEnd(const char *stop, const char *end)
    {
        if (*stop == '\r') {
            if (stop + 1 == end)
                m_skipLf = true;
            else if (stop[1] == '\n')
                ++stop;
        }
        return stop + 1;
    }

    // A line longer than the reader takes is kept only so far, to be passed over.
    void carry(const char *p, const char *stop)
    {
        const qsizetype room = MaxPlaylistLine + 1 - m_carry.size();
        m_carry.append(p, std::min<qsizetype>(room, stop - p));
    }

    Reader m_reader;
    QList<Song> &m_songs;
    QByteArray m_carry; // the start of a line that the last piece ended in
    bool m_skipLf = false;
    qsizetype m_expected = 0; // bytes in all, while the list is not made room for
    qsizetype m_fed = 0;
};

// The pieces in which a playlist is read: small enough to stay in the cache
// while they are split, big enough to be read in few calls.
constexpr qsizetype ReadPiece = 64 * 1024;

// Reads the device piece by piece into the parser, up to `most` bytes; the
// bytes read, or -1 when a read fails.
qint64 parseFrom(QIODevice &device, qsizetype most, Parser &parser)
{
    QByteArray piece(std::min(ReadPiece, most), Qt::Uninitialized);
    qsizetype have = 0;
    while (have < most) {
        const qint64 got = device.read(piece.data(), std::min(piece.size(), most - have));
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        parser.feed(QByteArrayView(piece.constData(), got));
        have += got;
    }
    return have;
}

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
    Parser parser(songs);
    // The first part tells how many songs the whole will hold.
    const qsizetype first = std::min<qsizetype>(data.size(), 64 * 1024);
    parser.expect(data.size());
    parser.feed(data.first(first));
    parser.feed(data.sliced(first));
    parser.finish();
    return songs;
}

QList<Song> LoadPlaylist(QIODevice &device)
{
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly))
        return {};
    if (!device.isReadable())
        return {};
    QList<Song> songs;
    Parser parser(songs);
    parseFrom(device, MaxPlaylistReadBytes, parser);
    parser.finish();
    return songs;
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
    QFile file;
    if (const PlaylistRead opened = OpenRegularFile(path, file, errorString); opened != PlaylistRead::Read)
        return opened;
    return ReadPlaylist(file, songs, errorString);
}

PlaylistRead ReadPlaylist(QFile &file, QList<Song> &songs, QString *errorString)
{
    songs.clear();
    if (!file.seek(0)) {
        setError(errorString, file.errorString());
        return PlaylistRead::Unreadable;
    }
    // Part of a file is not its playlist: a save of it would drop the rest. So
    // a file larger than what is read whole is not read, as one that fails.
    const auto tooLarge = [&] {
        setError(errorString,
            QCoreApplication::translate(
                "PlaylistFile", "it is larger than %1 MiB, the most a playlist can hold")
                .arg(MaxPlaylistReadBytes / (1024 * 1024)));
        songs.clear();
        return PlaylistRead::Unreadable;
    };
    if (file.size() > MaxPlaylistReadBytes)
        return tooLarge();
    Parser parser(songs);
    parser.expect(file.size());
    const qint64 read = parseFrom(file, MaxPlaylistReadBytes, parser);
    if (read < 0) {
        setError(errorString, file.errorString());
        songs.clear();
        return PlaylistRead::Unreadable;
    }
    // It grew past the most while it was read. Bytes that come after the end
    // was met are another program's append under way: what was read is the
    // file as it was a moment before.
    if (char more = 0; read == MaxPlaylistReadBytes && file.read(&more, 1) == 1)
        return tooLarge();
    parser.finish();
    return PlaylistRead::Read;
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

namespace {

// The save of SavePlaylist and SavePlaylistOver: over whatever the file is, or
// only over the state `expected` of it.
PlaylistSave savePlaylist(
    const QString &path, const QList<Song> &songs, const FileState *expected, QString *errorString)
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
        return PlaylistSave::NotSaved;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setError(errorString, file.errorString());
        return PlaylistSave::NotSaved;
    }
    if (!SavePlaylist(file, songs, errorString)) {
        file.cancelWriting();
        return PlaylistSave::NotSaved;
    }
    if (expected) {
        // On disk first, as commit() would have it, so that as little time as
        // can be passes between the look and the rename.
        ::fsync(file.handle());
        if (FileState::of(path) != *expected) {
            file.cancelWriting();
            return PlaylistSave::Changed;
        }
    }
    if (!file.commit()) {
        setError(errorString, file.errorString());
        return PlaylistSave::NotSaved;
    }
    return PlaylistSave::Saved;
}

} // namespace

bool SavePlaylist(const QString &path, const QList<Song> &songs, QString *errorString)
{
    return savePlaylist(path, songs, nullptr, errorString) == PlaylistSave::Saved;
}

PlaylistSave SavePlaylistOver(
    const QString &path, const QList<Song> &songs, const FileState &expected, QString *errorString)
{
    return savePlaylist(path, songs, &expected, errorString);
}

bool AppendToPlaylist(const QString &path, const QList<Song> &songs, QString *errorString)
{
    QByteArray bytes;
    if (!EncodePlaylist(songs, bytes, errorString))
        return false;
    // Not made when it is gone, never through a link, and never waiting on a FIFO.
    const int descriptor = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        setError(errorString, qt_error_string(errno));
        return false;
    }
    QFile file;
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        setError(errorString, QCoreApplication::translate("PlaylistFile", "it is not a regular file"));
        ::close(descriptor);
        return false;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
            QFileDevice::AutoCloseHandle)) {
        setError(errorString, file.errorString());
        ::close(descriptor);
        return false;
    }
    return writeAll(file, bytes, errorString);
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

bool PlaylistNameTaken(const QString &path)
{
    const QFileInfo existing(path);
    return existing.exists() || existing.isSymLink();
}
