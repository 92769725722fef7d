// SPDX-License-Identifier: GPL-3.0-or-later
// The .mku reader and writer: exact bytes, round trips, hand-made files, and
// saves that fail without touching the old file.
#include "filesizelimit.h"
#include "playlists/droppedfiles.h"
#include "playlists/playlistedit.h"
#include "playlists/playlistfile.h"
#include "playlists/playlisttext.h"
#include "shell/filesizesignal.h"
#include "support/permissions.h"
#include "support/testfiles.h"
#include "support/trickle.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using Songs = QList<Song>;

namespace {

// Builds the expected songs from title and path alone, giving no key; songs from the reader carry
// one made from their title field.
Song song(const QString &text, const QString &path)
{
    return Song(text, path);
}

// Takes the list by value, so the caller's songs keep their keys. Rebuilding each song from its
// text and path lets loaded songs be compared with those of song(), whatever key the reader gave
// them.
Songs withoutKeys(Songs songs)
{
    for (Song &s : songs)
        s = Song(s.text(), s.path());
    return songs;
}

// The songs of bytes read in pieces of 1, 2, 3 and 7 bytes and whole; empty
// when they all agree, else what differed.
QString piecesAgree(const QByteArray &bytes)
{
    const Songs whole = ParsePlaylist(bytes);
    // Pieces of one byte part each CR from its LF and split every multi-byte character, so the
    // reader must carry its state from one read to the next. The keys are compared here too, as
    // both sides come from the reader.
    for (const qint64 piece : { 1, 2, 3, 7, 4096 }) {
        Trickle trickle(bytes, piece);
        if (LoadPlaylist(trickle) != whole)
            return QStringLiteral("read %1 bytes at a time, it gives other songs").arg(piece);
    }
    return {};
}

// A device that takes the first few bytes and then refuses to take more, as a
// full disk does.
class FailingDevice : public QIODevice
{
public:
    // Opens itself, so a save is handed a device that is already open; elsewhere a save gets a
    // closed QBuffer and has to open it. The room is the total over all writes, not per write.
    explicit FailingDevice(qint64 room)
        : m_room(room)
    {
        open(QIODevice::WriteOnly);
    }
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // Takes what still fits and returns that shorter count. With room for 10 bytes, a write of
        // 15 takes 10 and returns 10; the next finds 10 - 10 = 0 left, sets the error and returns
        // -1. A caller must therefore go on after a short write to learn the reason.
        const qint64 n = std::min(size, m_room - qint64(taken.size()));
        if (n <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        taken.append(data, n);
        return n;
    }

private:
    qint64 m_room;
};

} // namespace

// Qt Test calls a slot ending in _data first and then runs its partner once per row, with QFETCH
// picking the columns by name and type. The tests that need files make their own temporary folder,
// so they do not depend on one another.
class TestPlaylistFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // As the program does at start, so that a write beyond the file-size limit fails instead of ending the
    // test.
    void initTestCase() { ignoreFileSizeSignal(); }
    void writesExactBytes_data();
    void writesExactBytes();
    void refusesWhatTheFormatCannotHold();
    void roundTrips_data();
    void roundTrips();
    void readsHandMadeFiles_data();
    void readsHandMadeFiles();
    void textIsDecodedOneWay_data();
    void textIsDecodedOneWay();
    void longLinesArePassedOver_data();
    void longLinesArePassedOver();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void readingStopsAtTheSizeLimit();
    void aFileLargerThanIsReadIsNeitherReadNorEdited();
    void repeatedTitlesKeepEverySongThroughTheSongList();
    void savingReplacesTheFile();
    void failedSaveLeavesTheOldFile_data();
    void failedSaveLeavesTheOldFile();
    void failingDeviceReportsItsReason();
    void createNeverReplaces();
    void createNamesAFolderThatCannotBeMade();
};

void TestPlaylistFile::writesExactBytes_data()
{
    QTest::addColumn<Songs>("songs");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty list") << Songs {} << QByteArray();
    // A song is two lines, each ended by CR LF: the title in quotes with one space put before it,
    // then the path in quotes without that space. The space is how the reader tells a title from a
    // path.
    QTest::newRow("one song") << Songs { song("Song.mp3", "/music/Song.mp3") }
                              << QByteArray("\" Song.mp3\"\r\n\"/music/Song.mp3\"\r\n");
    QTest::newRow("two songs in order")
        << Songs { song("b.wav", "/m/b.wav"), song("a.mp3", "/m/a.mp3") }
        << QByteArray("\" b.wav\"\r\n\"/m/b.wav\"\r\n\" a.mp3\"\r\n\"/m/a.mp3\"\r\n");
    // The writer trims nothing: the title's own leading space follows the added one, which gives
    // two. Trimming is done by the reader.
    QTest::newRow("commas and spaces as they are")
        << Songs { song(" a, b  c ", " /x, y/ ") } << QByteArray("\"  a, b  c \"\r\n\" /x, y/ \"\r\n");
    // Even an empty title keeps its added space, so the line is still recognised as a title when
    // read back.
    QTest::newRow("empty title and path") << Songs { song("", "") } << QByteArray("\" \"\r\n\"\"\r\n");
    QTest::newRow("UTF-8") << Songs {
        song(QString::fromUtf8("Café ♫ 🎵"), QString::fromUtf8("/mü/é"))
    } << QByteArray("\" Caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5\"\r\n\"/m\xc3\xbc/\xc3\xa9\"\r\n");
}

void TestPlaylistFile::writesExactBytes()
{
    QFETCH(Songs, songs);
    QFETCH(QByteArray, bytes);

    // The same bytes are expected from both forms of SavePlaylist, the one that writes to a device
    // and the one that replaces a file by its path.
    QBuffer buffer;
    QVERIFY(SavePlaylist(buffer, songs));
    QCOMPARE(buffer.data(), bytes);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.mku"));
    QString error;
    QVERIFY2(SavePlaylist(path, songs, &error), qPrintable(error));
    QCOMPARE(readAll(path), bytes);
}

void TestPlaylistFile::refusesWhatTheFormatCannotHold()
{
    // Nothing is written that could not be read back; the old file stays.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.mku"));
    QVERIFY(writeFile(path, "\" a\"\r\n\"/a\"\r\n"));
    // A double quote would end the field early, and a CR or LF would end the line, so either would
    // come back as a different song. Title and path are both tried.
    for (const Song &bad :
        { song("a\"b", "/p"), song("a", "/p\"q"), song("a\nb", "/p"), song("a", "/p\r") }) {
        QString error;
        // The good song comes first, so a writer that wrote songs out before checking them all
        // would have changed the file by the time it reached the bad one.
        QVERIFY(!SavePlaylist(path, Songs { song("ok", "/ok"), bad }, &error));
        QVERIFY(error.contains(QStringLiteral("double quote")));
        QCOMPARE(readAll(path), QByteArray("\" a\"\r\n\"/a\"\r\n"));
    }
    // Lines longer than the reader takes: a title of n bytes makes a line of n + 3.
    const QString longest(MaxPlaylistLine - 3, u'x');
    QByteArray bytes;
    // Both lines are exactly at the limit. The title has MaxPlaylistLine - 3 letters plus two
    // quotes and a space; the path is a slash and as many letters plus two quotes. One more letter
    // in either, as in the loop below, is refused.
    QVERIFY(EncodePlaylist(Songs { song(longest, u'/' + longest.left(MaxPlaylistLine - 3)) }, bytes));
    QCOMPARE(ParsePlaylist(bytes).size(), 1);
    for (const Song &bad : { song(longest + u'x', "/p"), song("a", u'/' + longest + u'x') }) {
        QString error;
        QVERIFY(!SavePlaylist(path, Songs { song("ok", "/ok"), bad }, &error));
        QVERIFY2(error.contains(QStringLiteral("too long")), qPrintable(error));
        QCOMPARE(readAll(path), QByteArray("\" a\"\r\n\"/a\"\r\n"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("x.mku") });
}

void TestPlaylistFile::roundTrips_data()
{
    QTest::addColumn<Songs>("songs");
    QTest::addColumn<Songs>("loaded"); // text and path as read back

    const Songs commas { song("Hello, World, again.mp3", "/m/a, b/c.mp3") };
    QTest::newRow("commas") << commas << commas;
    // The writer keeps the outer spaces and the reader drops them, so the loaded song differs from
    // the saved one. The two spaces inside the title stay.
    QTest::newRow("inner and outer spaces")
        << Songs { song("  two  inner  ", "  /m/x y.mp3  ") } << Songs { song("two  inner", "/m/x y.mp3") };
    // The titles differ at most in case, and the first and third songs are equal in path as well.
    // All three must come back, in order: the reader may not merge songs.
    const Songs repeated { song("a.mp3", "/one/a.mp3"), song("A.MP3", "/two/A.MP3"),
        song("a.mp3", "/one/a.mp3") };
    QTest::newRow("repeated titles") << repeated << repeated;
    const Songs unicode { song(
        QString::fromUtf8("Ünïcødé ♫ 日本 🎵.mp3"), QString::fromUtf8("/m/Ü/日本.mp3")) };
    QTest::newRow("non-ASCII") << unicode << unicode;
    // Each of these letters has a one-byte form in Windows-1252, but the writer uses UTF-8.
    // Reading them back must find valid UTF-8 and not fall back to one letter per byte.
    const Songs windows { song(
        QString::fromUtf8("€‚ƒ„…†‡ˆ‰Š‹Ž‘’“”•–—˜™š›œžŸ"), QString::fromUtf8("C:\\Müsic\\x.mp3")) };
    QTest::newRow("Windows-1252 letters") << windows << windows;
    QTest::newRow("empty list") << Songs {} << Songs {};
}

void TestPlaylistFile::roundTrips()
{
    QFETCH(Songs, songs);
    QFETCH(Songs, loaded);

    QBuffer buffer;
    QVERIFY(SavePlaylist(buffer, songs));
    // Closed so that the load opens it anew for reading and starts at the first byte, not at the
    // end where the writer stopped.
    buffer.close();
    QCOMPARE(withoutKeys(LoadPlaylist(buffer)), loaded);
}

void TestPlaylistFile::readsHandMadeFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Songs>("songs");

    // A title needs a quote followed by a space. A leading space without the quote does not make
    // one, so both lines are passed over.
    QTest::newRow("no quotes: never a title") << QByteArray(" a.mp3\r\n/m/a.mp3\r\n") << Songs {};
    QTest::newRow("unquoted path") << QByteArray("\" a\"\r\n  /m/a b.mp3  \r\n")
                                   << Songs { song("a", "/m/a b.mp3") };
    // While a title is awaited, any field without quote and space is skipped, quoted or not. After
    // a title the next field is its path, whatever it looks like.
    QTest::newRow("stray fields before and between")
        << QByteArray("junk\r\n\"no space\"\r\n\" a\"\r\n\"/a\"\r\n\"stray\"\r\n\" b\"\r\n\"/b\"\r\n")
        << Songs { song("a", "/a"), song("b", "/b") };
    // What follows a closing quote on the same line is dropped, so the second field of the first
    // line does not become the path; that is taken from the next line.
    QTest::newRow("rest of a line behind a quoted field")
        << QByteArray("\" a\",\"/junk\"\r\n\"/a\" x, y\r\n") << Songs { song("a", "/a") };
    // An unquoted field ends at a comma: /p1 becomes the path, and /p2 then stands where a title
    // is awaited and is skipped.
    QTest::newRow("commas outside quotes split fields") << QByteArray(
        "\" a\"\r\n/p1 , /p2\r\n\" b\"\r\n\"/b\"\r\n") << Songs { song("a", "/p1"), song("b", "/b") };
    // The nothing before the comma counts as a field and becomes the path, and /p is skipped. An
    // empty line, by contrast, gives no field, as a later row shows.
    QTest::newRow("empty unquoted field between commas")
        << QByteArray("\" a\"\r\n,/p\r\n") << Songs { song("a", "") };
    QTest::newRow("last title without path")
        << QByteArray("\" a\"\r\n\"/a\"\r\n\" b\"\r\n") << Songs { song("a", "/a"), song("b", "") };
    QTest::newRow("LF-only lines") << QByteArray("\" a\"\n\"/a\"\n\" b\"\n\"/b\"\n")
                                   << Songs { song("a", "/a"), song("b", "/b") };
    QTest::newRow("CR-only lines") << QByteArray("\" a\"\r\"/a\"\r") << Songs { song("a", "/a") };
    QTest::newRow("no line end at the end") << QByteArray("\" a\"\r\n\"/a\"") << Songs { song("a", "/a") };
    QTest::newRow("empty lines carry no field")
        << QByteArray("\r\n\" a\"\r\n\r\n\n\"/a\"\r\n\r\n") << Songs { song("a", "/a") };
    QTest::newRow("unclosed quotes end at the line end")
        << QByteArray("\" a\r\n\"/a\r\n") << Songs { song("a", "/a") };
    QTest::newRow("spaces before the opening quote")
        << QByteArray("   \" a\"\r\n  \"/a\"\r\n") << Songs { song("a", "/a") };
    QTest::newRow("only spaces are trimmed")
        << QByteArray("\" \ta\t \"\r\n\" \t/a \"\r\n") << Songs { song("\ta\t", "\t/a") };
    QTest::newRow("empty title") << QByteArray("\" \"\r\n\"\"\r\n") << Songs { song("", "") };
    // The literal is split after \x93 because C is a hex digit and would otherwise be read as part
    // of the escape.
    QTest::newRow("Windows-1252 bytes")
        << QByteArray("\" \x93"
                      "Caf\xe9\x94 \x80\"\r\n\"C:\\M\xfcsic\\a.mp3\"\r\n")
        << Songs { song(QString::fromUtf8("“Café” €"), QString::fromUtf8("C:\\Müsic\\a.mp3")) };
    // The title is valid UTF-8, while the lone E9 in the path is not, so that line alone is read
    // as Windows-1252. One choice for the whole file would spoil one of the two.
    QTest::newRow("encoding decided line by line")
        << QByteArray("\" Caf\xc3\xa9\"\r\n\"/Caf\xe9\"\r\n")
        << Songs { song(QString::fromUtf8("Café"), QString::fromUtf8("/Café")) };
    QTest::newRow("overlong UTF-8 is not UTF-8")
        << QByteArray("\" \xc0\xaf\"\r\n\"/\xed\xa0\x80\"\r\n")
        << Songs { song(QString::fromUtf8("À¯"), QString::fromUtf8("/í\u00a0€")) };
}

void TestPlaylistFile::readsHandMadeFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Songs, songs);

    const Songs loaded = ParsePlaylist(bytes);
    QCOMPARE(withoutKeys(loaded), songs);
    // The key is the title field in upper case with the format's leading space kept, so even an
    // empty title has a key of one space.
    for (const Song &s : loaded)
        QVERIFY2(s.key().startsWith(u' ') && s.key() == s.key().toUpper(), qPrintable(s.key()));
    const QString pieces = piecesAgree(bytes);
    QVERIFY2(pieces.isEmpty(), qPrintable(pieces));
}

void TestPlaylistFile::textIsDecodedOneWay_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("ASCII") << QByteArray("Song 1") << QStringLiteral("Song 1");
    QTest::newRow("UTF-8") << QByteArray("Caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5")
                           << QString::fromUtf8("Café ♫ 🎵");
    QTest::newRow("Windows-1252") << QByteArray("\x93"
                                                "Caf\xe9\x94 \x80\x9f")
                                  << QString::fromUtf8("“Café” €Ÿ");
    // Windows-1252 gives these five bytes no letter; they must become the control characters of
    // the same number, not replacement characters, so that the name is not lost.
    QTest::newRow("Windows-1252's undefined bytes")
        << QByteArray("\x81\x8d\x8f\x90\x9d") << QStringLiteral(u"\u0081\u008d\u008f\u0090\u009d");
    // C0 AF is a two-byte spelling of the slash, which UTF-8 forbids. Taken as UTF-8 it would put
    // a folder separator into a name.
    QTest::newRow("overlong UTF-8") << QByteArray("\xc0\xaf") << QString::fromUtf8("À¯");
    QTest::newRow("a surrogate in UTF-8") << QByteArray("\xed\xa0\x80") << QString::fromUtf8("í\u00a0€");
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QString::fromUtf8("ô\u0090€€");
    // E2 82 lacks its third byte, which makes the whole text invalid UTF-8; every byte is then
    // read as Windows-1252, not just the cut end.
    QTest::newRow("a sequence cut at the end") << QByteArray("ab\xe2\x82") << QString::fromUtf8("abâ‚");
}

// The .mku reader and the M3U importer read names through the same decoding.
void TestPlaylistFile::textIsDecodedOneWay()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // Most rows expect letters from the fallback encoding, so without that codec the row is
    // skipped instead of failing.
    if (!QStringDecoder("windows-1252").isValid())
        QSKIP("this Qt has no Windows-1252");

    QCOMPARE(PlaylistText().decode(bytes), text);
    // The bytes stand in both title and path, so both fields are shown to go through the decoding
    // checked directly above.
    QCOMPARE(withoutKeys(ParsePlaylist(QByteArray("\" " + bytes + "\"\r\n\"/m/" + bytes + "\"\r\n"))),
        Songs { song(text, QStringLiteral("/m/") + text) });

    QTemporaryDir dir;
    // A WAV by its content; its name is the list's last bytes, as a list ends
    // without a line end.
    const QString wav = dir.filePath(text);
    // The length 16 is given because the header holds zero bytes, at the first of which a plain
    // literal would be cut off.
    QVERIFY(writeFile(wav, QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(28, '\0')));
    const QString m3u = dir.filePath(QStringLiteral("list.m3u"));
    QVERIFY(writeFile(m3u, bytes));
    const ImportedPlaylist imported = readImportedPlaylist(m3u);
    QCOMPARE(imported.songs.size(), 1);
    // The importer can give this path only by decoding the bytes to the same name, since the list
    // holds no folder and the file lies beside it.
    QCOMPARE(imported.songs.first().path(), wav);
}

void TestPlaylistFile::longLinesArePassedOver_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Songs>("songs");
    const QByteArray longest(MaxPlaylistLine - 3, 'x'); // with its quotes and space, a whole line
    // One byte more than the longest: with quotes and space its line is MaxPlaylistLine + 1 bytes.
    const QByteArray tooLong(MaxPlaylistLine - 2, 'x');
    const QByteArray b("\" b\"\r\n\"/b\"\r\n");

    QTest::newRow("longest title") << mkuEntry(QString::fromLatin1(longest), "/a") + b
                                   << Songs { song(QString::fromLatin1(longest), "/a"), song("b", "/b") };
    // Its path line then stands in title position and is passed over too.
    QTest::newRow("title too long") << mkuEntry(QString::fromLatin1(tooLong), "/a") + b
                                    << Songs { song("b", "/b") };
    // The long path line is passed over but still ends song a, which is left with an empty path.
    // If it simply vanished, the next title would be taken as that path and b would be lost.
    QTest::newRow("path too long") << QByteArray("\" a\"\r\n\"/" + tooLong + "\"\r\n") + b
                                   << Songs { song("a", ""), song("b", "/b") };
}

void TestPlaylistFile::longLinesArePassedOver()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Songs, songs);
    QCOMPARE(withoutKeys(ParsePlaylist(bytes)), songs);
    const QString pieces = piecesAgree(bytes);
    QVERIFY2(pieces.isEmpty(), qPrintable(pieces));
}

void TestPlaylistFile::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("songs");
    QTest::newRow("file") << "p.mku" << 1;
    QTest::newRow("link to the file") << "link.mku" << 1;
    QTest::newRow("empty file") << "empty.mku" << 0;
    QTest::newRow("missing") << "missing.mku" << 0;
    QTest::newRow("folder") << "folder.mku" << 0;
    // Opening a FIFO for reading normally waits for a writer, so a reader that did not look at the
    // kind of file first would hang here.
    QTest::newRow("FIFO with no writer") << "fifo.mku" << 0;
    QTest::newRow("link to a FIFO") << "fifolink.mku" << 0;
    // Reading a device like this has no end, and its size tells nothing; the reader has to refuse
    // it by its kind, also when reached through a link.
    QTest::newRow("link to /dev/zero") << "zero.mku" << 0;
    QTest::newRow("link to /dev/urandom") << "random.mku" << 0;
}

void TestPlaylistFile::onlyRegularFilesAreRead()
{
    QFETCH(QString, name);
    QFETCH(int, songs);
    QTemporaryDir dir;
    const auto at = [&dir](const char *file) { return dir.filePath(QString::fromLatin1(file)); };
    QVERIFY(writeFile(at("p.mku"), "\"  Mixed Case  \"\r\n\"/m/x.mp3\"\r\n"));
    QVERIFY(writeFile(at("empty.mku"), ""));
    QVERIFY(QFile::link(at("p.mku"), at("link.mku")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.mku")));
    QCOMPARE(mkfifo(QFile::encodeName(at("fifo.mku")).constData(), 0600), 0);
    QVERIFY(QFile::link(at("fifo.mku"), at("fifolink.mku")));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), at("zero.mku")));
    QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), at("random.mku")));

    const Songs loaded = LoadPlaylist(dir.filePath(name));
    QCOMPARE(loaded.size(), songs);
    if (songs == 1) {
        QCOMPARE(loaded.first().text(), QStringLiteral("Mixed Case"));
        QCOMPARE(loaded.first().path(), QStringLiteral("/m/x.mp3"));
        // The key keeps the outer spaces that the text loses: the two spaces before the title in
        // the file and the two behind it are all still here.
        QCOMPARE(loaded.first().key(), QStringLiteral("  MIXED CASE  "));
    }
}

void TestPlaylistFile::readingStopsAtTheSizeLimit()
{
    // A stream without end, as a device file is: the first songs load, the
    // rest is passed over.
    class Endless : public QIODevice
    {
    public:
        Endless() { open(QIODevice::ReadOnly); }
        bool isSequential() const override { return true; }
        qint64 served = 0;

    protected:
        qint64 readData(char *data, qint64 size) override
        {
            // The song is served in the first read, if that has room for its 12 bytes; everything
            // after it is spaces with no line end, one line that never finishes.
            const QByteArray first("\" a\"\r\n\"/a\"\r\n");
            std::memset(data, ' ', size_t(size));
            if (served == 0 && size >= first.size())
                std::memcpy(data, first.constData(), size_t(first.size()));
            served += size;
            return size;
        }
        qint64 writeData(const char *, qint64) override { return -1; }
    } endless;
    QCOMPARE(withoutKeys(LoadPlaylist(endless)), Songs { song("a", "/a") });
    // The lower bound shows that reading went on up to the limit and did not stop at the long
    // line; the upper one allows for a last buffer that runs past it.
    QVERIFY(endless.served >= MaxPlaylistReadBytes);
    QVERIFY(endless.served < 2 * MaxPlaylistReadBytes);
}

void TestPlaylistFile::aFileLargerThanIsReadIsNeitherReadNorEdited()
{
    // A song, then blanks past the size that is read (a sparse file: nothing
    // is written): what was read is not the playlist, and a save of it would
    // drop the rest.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.mku"));
    QVERIFY(writeFile(path, "\" a\"\r\n\"/a\"\r\n"));
    QFile grown(path);
    // One byte over the limit, the smallest size that must be refused. The added part reads as
    // zero bytes.
    QVERIFY(grown.resize(MaxPlaylistReadBytes + 1));
    // Filled beforehand to show that a failed read empties the caller's list, so old songs cannot
    // be mistaken for the file's.
    Songs songs { song(QStringLiteral("left"), QStringLiteral("/left")) };
    QString reason;
    QCOMPARE(ReadPlaylist(path, songs, &reason), PlaylistRead::Unreadable);
    QVERIFY(songs.isEmpty());
    QVERIFY2(reason.contains(QStringLiteral("256 MiB")), qPrintable(reason));

    // The song passed as shown is the one at the start of the file, so comparing songs would find
    // no difference; the refusal has to come from the size.
    const PlaylistEdit::Outcome added = PlaylistEdit::add(
        { .path = path, .songs = { song(QStringLiteral("a"), QStringLiteral("/a")) }, .selected = 0 },
        { song(QStringLiteral("b"), QStringLiteral("/b")) });
    QCOMPARE(added.result, PlaylistEdit::Result::Unreadable);
    // A rewrite with two songs would have shrunk the file to a few dozen bytes.
    QCOMPARE(QFileInfo(path).size(), qint64(MaxPlaylistReadBytes) + 1);
}

void TestPlaylistFile::repeatedTitlesKeepEverySongThroughTheSongList()
{
    const QByteArray bytes("\" a.mp3\"\r\n\"/one/a.mp3\"\r\n\" A.mp3\"\r\n\"/two/A.mp3\"\r\n"
                           "\" a.mp3\"\r\n\"/three/a.mp3\"\r\n");
    QBuffer in;
    in.setData(bytes);
    SongList list;
    list.assign(LoadPlaylist(in));
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.path(2), QStringLiteral("/two/A.mp3"));
    QCOMPARE(list.path(3), QStringLiteral("/three/a.mp3"));
    QCOMPARE(list.key(1), QStringLiteral(" A.MP3"));
    // The second title gives the same upper-case key as the first, so the list leaves this key
    // empty but keeps the song. Code that looks songs up by key cannot count on every row having
    // one.
    QVERIFY(list.key(2).isEmpty()); // keys stay unique in the song list

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mku"));
    // Saved from the list's own songs: the bytes match the original, so neither the lost keys nor
    // the upper-casing reaches the file.
    QVERIFY(SavePlaylist(path, list.songModel()->songs()));
    QCOMPARE(readAll(path), bytes);
}

void TestPlaylistFile::savingReplacesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mku"));
    // Far longer than what is saved next, so that writing over the start without cutting the rest
    // would leave a tail of x.
    QVERIFY(writeFile(path, QByteArray(5000, 'x')));
    QVERIFY(SavePlaylist(path, Songs { song("a", "/a") }));
    QCOMPARE(readAll(path), QByteArray("\" a\"\r\n\"/a\"\r\n"));
    // An empty list still replaces the file, with one of no bytes; it does not remove it.
    QVERIFY(SavePlaylist(path, Songs {}));
    QCOMPARE(readAll(path), QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("p.mku") });
}

void TestPlaylistFile::failedSaveLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("songCount");
    // A small file fails only when its last buffer would be written out.
    QTest::newRow("disk full, small file") << QStringLiteral("full") << 60;
    // The 60 songs come to 2260 bytes and the 2000 to about 80 KB, both above the limit of 1024
    // set in the test, so here the failure comes while songs are still being written.
    QTest::newRow("disk full part way") << QStringLiteral("full") << 2000;
    QTest::newRow("read-only folder") << QStringLiteral("read-only") << 60;
}

void TestPlaylistFile::failedSaveLeavesTheOldFile()
{
    QFETCH(QString, how);
    QFETCH(int, songCount);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mku"));
    const QByteArray old("\" old\"\r\n\"/old\"\r\n");
    QVERIFY(writeFile(path, old));
    Songs songs;
    for (int i = 0; i < songCount; ++i)
        songs.append(song(QStringLiteral("song %1.mp3").arg(i), QStringLiteral("/music/song %1.mp3").arg(i)));

    QString error;
    bool saved = true;
    if (how == u"full") {
        const FileSizeLimit limit(1024);
        saved = SavePlaylist(path, songs, &error);
        QVERIFY2(error.contains(QStringLiteral("too large")), qPrintable(error));
    } else {
        // A process that may override permissions, as root may, would write into the read-only
        // folder all the same and the save would not fail.
        QVERIFY(dropPermissionOverrides());
        // The file itself stays writable; what is forbidden is making or renaming entries in the
        // folder. The save must fail there and not fall back to writing over the old file in
        // place.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        saved = SavePlaylist(path, songs, &error);
        // Write permission is given back before the checks, since a failed check returns at once
        // and the temporary folder could then not be removed.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(!error.isEmpty(), "the system's reason");
    }
    QVERIFY(!saved);
    QCOMPARE(readAll(path), old);
    // Hidden files are listed too, so a half-written temporary file left by the failed save would
    // show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("p.mku") });
}

void TestPlaylistFile::failingDeviceReportsItsReason()
{
    FailingDevice device(10);
    QString error;
    // The title line alone is longer than 10 bytes, so the device fills up within the first song,
    // and its own error text must reach the caller unchanged.
    QVERIFY(!SavePlaylist(device, Songs { song("a long title", "/a/long/path") }, &error));
    QCOMPARE(error, QStringLiteral("No space left on device"));

    QTemporaryDir dir;
    QVERIFY(!SavePlaylist(dir.filePath(QStringLiteral("no/such/folder/p.mku")), Songs {}, &error));
    QVERIFY(!error.isEmpty());
    // Saving does not make missing folders: not even the first one on the way may have appeared.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
}

void TestPlaylistFile::createNeverReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mku"));
    QString error;
    QVERIFY(CreatePlaylist(path, &error));
    QCOMPARE(readAll(path), QByteArray());

    QVERIFY(writeFile(path, "\" a\"\r\n\"/a\"\r\n"));
    // The file now holds a song, so creating it again must fail and leave those bytes alone.
    QVERIFY(!CreatePlaylist(path, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), QByteArray("\" a\"\r\n\"/a\"\r\n"));

    // A link of that name is not followed.
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    // The link's target does not exist, so a plain test for an existing file would find nothing.
    // Creation has to refuse the name itself, or it would make a file wherever the link points.
    QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("link.mku"))));
    QVERIFY(!CreatePlaylist(dir.filePath(QStringLiteral("link.mku")), &error));
    QVERIFY(!QFileInfo::exists(target));
}

// A data folder that could not be made (its parent is read-only): the reason
// given names the folder and the permission, not a missing file.
void TestPlaylistFile::createNamesAFolderThatCannotBeMade()
{
    QVERIFY(dropPermissionOverrides());
    QTemporaryDir dir;
    const QString readOnly = dir.filePath(QStringLiteral("share"));
    QVERIFY(QDir().mkdir(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    // Two levels are missing below the read-only folder. The message must give the whole folder
    // wanted and the nearest one that exists, where the permission is lacking.
    const QString folder = readOnly + QStringLiteral("/orvatune/Playlist");
    QString error;
    QVERIFY(!CreatePlaylist(folder + QStringLiteral("/x.mku"), &error));
    QCOMPARE(error,
        QStringLiteral("the folder \"%1\" is missing and cannot be made in \"%2\": Permission denied")
            .arg(folder, readOnly));
    // Write permission is given back so that the temporary folder can be cleared away.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_MAIN(TestPlaylistFile)
#include "tst_playlistfile.moc"
