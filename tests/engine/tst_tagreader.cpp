// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles/memorysource.h"
#include "engine/tags/tagreader.h"
#include "enginefixtures.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace EngineFixtures;

namespace {

QByteArray bigEndian(quint32 value)
{
    const char bytes[] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    return QByteArray(bytes, 4);
}

QByteArray synchsafe(quint32 value)
{
    const char bytes[] = { char((value >> 21) & 0x7F), char((value >> 14) & 0x7F), char((value >> 7) & 0x7F),
        char(value & 0x7F) };
    return QByteArray(bytes, 4);
}

// An ID3v2.3 (plain size) or 2.4 (synchsafe size) frame.
QByteArray frame(int version, const QByteArray &id, const QByteArray &body)
{
    return id + (version == 4 ? synchsafe(quint32(body.size())) : bigEndian(quint32(body.size())))
        + QByteArray(2, '\0') + body;
}

QByteArray utf16(const QString &text)
{
    QByteArray bytes("\x01\xFF\xFE", 3);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

QByteArray utf8(const QString &text)
{
    return '\x03' + text.toUtf8();
}

QByteArray id3v1(
    const QByteArray &title, const QByteArray &artist, const QByteArray &album, int track, int genre)
{
    QByteArray tag = "TAG" + title.leftJustified(30, '\0', true) + artist.leftJustified(30, '\0', true)
        + album.leftJustified(30, '\0', true) + QByteArray("2001") + QByteArray(28, '\0');
    tag += '\0';
    tag += char(track);
    tag += char(genre);
    return tag;
}

// A picture's worth of bytes that start as a JPEG does.
QByteArray jpeg(int size, char fill = 'j')
{
    return QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(size - 4, fill);
}

QByteArray apic(int version, const QByteArray &picture, char type)
{
    return frame(
        version, "APIC", QByteArray("\x00image/jpeg\x00", 12) + type + QByteArray("\0", 1) + picture);
}

// Readable and writable by its owner, and nothing for anyone else.
bool ownerOnly(QFileDevice::Permissions permissions)
{
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (permissions & QFileDevice::ReadOwner) && (permissions & QFileDevice::WriteOwner)
        && !(permissions & others);
}

} // namespace

// Tags of MP3 and WAV files, the cover, and what hostile tags cost.
class TestTagReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsTheTags_data();
    void readsTheTags();
    void embeddedCoverIsWrittenOnce();
    void oldCoversGoBeyondTheCap();
    void coverBesideTheSong();
    void neverOpensWhatIsNoFile();
};

void TestTagReader::readsTheTags_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<SongTags>("expected");
    QTest::addColumn<QByteArray>("cover"); // the embedded picture the cover file must hold
    const QByteArray mp3 = bytes(QStringLiteral("cbr_untagged.mp3"));
    const QByteArray wav = bytes(QStringLiteral("pcm16.wav"));
    QVERIFY(!mp3.isEmpty() && !wav.isEmpty());

    SongTags v1;
    v1.title = QStringLiteral("Tone One");
    v1.artist = QStringLiteral("The Band");
    v1.album = QStringLiteral("First Album");
    v1.trackNumber = 7;
    v1.genre = QStringLiteral("Jazz");
    QTest::newRow("id3v1 only") << (mp3 + id3v1("Tone One", "The Band", "First Album", 7, 8)) << v1
                                << QByteArray();

    const QString title = QStringLiteral("Ünïcödé — 日本の歌");
    SongTags v23;
    v23.title = title;
    v23.artist = QStringLiteral("Ärtist");
    v23.album = QStringLiteral("Ålbum");
    v23.albumArtist = QStringLiteral("Various Ärtists");
    v23.trackNumber = 3;
    v23.genre = QStringLiteral("Rock");
    const QByteArray frames23 = frame(3, "TIT2", utf16(title)) + frame(3, "TPE1", utf16(v23.artist))
        + frame(3, "TALB", utf16(v23.album)) + frame(3, "TPE2", utf16(v23.albumArtist))
        + frame(3, "TRCK", utf16(QStringLiteral("3/12"))) + frame(3, "TCON", utf16(QStringLiteral("(17)")));
    QTest::newRow("id3v2.3 utf-16") << (id3v2(3, frames23) + mp3) << v23 << QByteArray();
    // ID3v2 goes before ID3v1 where both are there.
    QTest::newRow("id3v2.3 and id3v1")
        << (id3v2(3, frames23) + mp3 + id3v1("Other", "Other", "Other", 9, 0)) << v23 << QByteArray();

    SongTags v24;
    v24.title = QStringLiteral("Pictured");
    v24.artist = QStringLiteral("Ünder Cover");
    v24.trackNumber = 12;
    const QByteArray front = jpeg(3000);
    const QByteArray frames24 = frame(4, "TIT2", utf8(v24.title)) + frame(4, "TPE1", utf8(v24.artist))
        + frame(4, "TRCK", utf8(QStringLiteral("12"))) + apic(4, jpeg(500, 'b'), '\x04')
        + apic(4, front, '\x03');
    QTest::newRow("id3v2.4 utf-8 with a front cover") << (id3v2(4, frames24) + mp3) << v24 << front;
    SongTags v22;
    v22.title = QStringLiteral("Older");
    QTest::newRow("id3v2.2") << (id3v2(2, QByteArray("TT2\0\0\x06\0Older", 13)) + mp3) << v22 << QByteArray();

    SongTags info;
    info.title = QStringLiteral("A WAV");
    info.artist = QStringLiteral("Recorder");
    info.album = QStringLiteral("Takes");
    info.genre = QStringLiteral("Speech");
    info.trackNumber = 2;
    const QByteArray infoChunk = riffChunk("LIST",
        "INFO" + riffChunk("INAM", "A WAV") + riffChunk("IART", "Recorder") + riffChunk("IPRD", "Takes")
            + riffChunk("IGNR", "Speech") + riffChunk("ITRK", "2"));
    QTest::newRow("wav with info") << riffWave(wav.mid(12) + infoChunk) << info << QByteArray();
    SongTags id3Chunk = v24;
    QTest::newRow("wav with an id3 chunk and info")
        << riffWave(wav.mid(12) + infoChunk + riffChunk("id3 ", id3v2(4, frames24))) <<
        [&] {
            SongTags both = id3Chunk;
            both.album = info.album;
            both.genre = info.genre;
            return both;
        }()
        << front;

    QTest::newRow("no tags") << mp3 << SongTags {} << QByteArray();
    QTest::newRow("wav without tags") << wav << SongTags {} << QByteArray();
    // Broken tags: what can be read is, nothing else, and nothing breaks.
    QTest::newRow("id3v2 claiming more than the file")
        << (id3v2(3, frame(3, "TIT2", utf8(QStringLiteral("Cut")))).left(10) + mp3.left(2000)) << SongTags {}
        << QByteArray();
    QByteArray badFrame = frame(3, "TIT2", QByteArray("\0Fine", 5)) + frame(3, "TPE1", QByteArray("\0x", 2));
    badFrame.replace(badFrame.indexOf("TPE1") + 4, 4, bigEndian(0x7FFFFFFF));
    SongTags fine;
    fine.title = QStringLiteral("Fine");
    QTest::newRow("a frame whose size is absurd") << (id3v2(3, badFrame) + mp3) << fine << QByteArray();
    QTest::newRow("utf-16 without a byte order mark, odd length")
        << (id3v2(3, frame(3, "TIT2", QByteArray("\x01\x41\x00\x42", 4))) + mp3) << SongTags {}
        << QByteArray();
    // A compressed frame is not inflated (TagLib would inflate it without bound):
    // a kilobyte of zlib here would make a megabyte of title.
    const QByteArray inflated(1024 * 1024, 'A');
    const QByteArray zlib = qCompress(QByteArray('\0' + inflated), 9).mid(4);
    QTest::newRow("a compressed frame")
        << (id3v2(3,
                QByteArray("TIT2") + bigEndian(quint32(zlib.size() + 4)) + QByteArray("\0\x80", 2)
                    + bigEndian(quint32(inflated.size() + 1)) + zlib
                    + frame(3, "TPE1", QByteArray("\0After", 6)))
               + mp3)
        <<
        [] {
            SongTags after;
            after.artist = QStringLiteral("After");
            return after;
        }()
        << QByteArray();
    // A picture larger than a tag may be: the text before it stays, the picture goes.
    SongTags huge;
    huge.title = QStringLiteral("Huge");
    QTest::newRow("a 40 MB picture") << (id3v2(3,
                                             frame(3, "TIT2", QByteArray("\0Huge", 5))
                                                 + apic(3, jpeg(40 * 1024 * 1024), '\x03'))
        + mp3) << huge << QByteArray();
}

void TestTagReader::readsTheTags()
{
    QFETCH(QByteArray, content);
    QFETCH(SongTags, expected);
    QFETCH(QByteArray, cover);
    QTemporaryDir dir;
    const TagReader reader(dir.filePath(QStringLiteral("covers")));
    MemorySource source(content);
    SongTags tags = reader.read(source, dir.filePath(QStringLiteral("song.mp3")));
    if (!cover.isEmpty()) {
        QFile file(tags.coverFile);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(tags.coverFile));
        QVERIFY(file.readAll() == cover);
        QVERIFY(tags.coverFile.startsWith(dir.filePath(QStringLiteral("covers/"))));
        QVERIFY(tags.coverFile.endsWith(u".jpg"));
        QVERIFY(ownerOnly(file.permissions()));
        QVERIFY(!(file.permissions() & QFile::ExeOwner));
        tags.coverFile.clear();
    }
    QCOMPARE(tags.title, expected.title);
    QCOMPARE(tags.artist, expected.artist);
    QCOMPARE(tags.album, expected.album);
    QCOMPARE(tags.albumArtist, expected.albumArtist);
    QCOMPARE(tags.genre, expected.genre);
    QCOMPARE(tags.trackNumber, expected.trackNumber);
    QCOMPARE(tags.coverFile, QString());
}

void TestTagReader::embeddedCoverIsWrittenOnce()
{
    QTemporaryDir dir;
    const QString covers = dir.filePath(QStringLiteral("covers"));
    const TagReader reader(covers);
    const QByteArray song = id3v2(3, apic(3, jpeg(2000), '\x03')) + bytes(QStringLiteral("cbr_untagged.mp3"));
    MemorySource first(song);
    const QString written = reader.read(first, {}).coverFile;
    QVERIFY(!written.isEmpty());
    const QDateTime past = QDateTime::currentDateTime().addDays(-3);
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
    file.close();
    MemorySource again(song);
    QCOMPARE(reader.read(again, {}).coverFile, written);
    // Not written anew, but marked as used.
    QCOMPARE(QDir(covers).entryList(QDir::Files).size(), 1);
    QVERIFY(QFileInfo(written).lastModified() > past.addDays(1));
    QVERIFY(ownerOnly(QFileInfo(covers).permissions()));
}

void TestTagReader::oldCoversGoBeyondTheCap()
{
    QTemporaryDir dir;
    const QString covers = dir.filePath(QStringLiteral("covers"));
    QVERIFY(QDir().mkpath(covers));
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < TagReader::MaxCovers; ++i) {
        QFile old(QStringLiteral("%1/old%2.jpg").arg(covers).arg(i));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("x");
        QVERIFY(old.flush());
        QVERIFY(old.setFileTime(now.addSecs(-1000 + i), QFileDevice::FileModificationTime));
    }
    const TagReader reader(covers);
    MemorySource song(id3v2(3, apic(3, jpeg(100), '\x03')) + bytes(QStringLiteral("cbr_untagged.mp3")));
    const QString written = reader.read(song, {}).coverFile;
    QVERIFY(QFile::exists(written));
    const QStringList left = QDir(covers).entryList(QDir::Files);
    QCOMPARE(left.size(), TagReader::MaxCovers);
    QVERIFY(!left.contains(QStringLiteral("old0.jpg")));
    QVERIFY(left.contains(QStringLiteral("old1.jpg")));
}

void TestTagReader::coverBesideTheSong()
{
    QTemporaryDir dir;
    const TagReader reader(dir.filePath(QStringLiteral("covers")));
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QFile::copy(path(QStringLiteral("cbr_untagged.mp3")), song);
    QCOMPARE(reader.read(song).coverFile, QString());
    for (const QString &name : { QStringLiteral("Front.png"), QStringLiteral("Folder.jpg") }) {
        QFile picture(dir.filePath(name));
        QVERIFY(picture.open(QIODevice::WriteOnly));
    }
    // folder.jpg before front.png, in any letter case.
    QCOMPARE(reader.read(song).coverFile, dir.filePath(QStringLiteral("Folder.jpg")));
    // An embedded cover goes first.
    QFile tagged(song);
    QVERIFY(tagged.open(QIODevice::WriteOnly));
    tagged.write(id3v2(3, apic(3, jpeg(100), '\x03')) + bytes(QStringLiteral("cbr_untagged.mp3")));
    tagged.close();
    QVERIFY(reader.read(song).coverFile.startsWith(dir.filePath(QStringLiteral("covers/"))));
}

void TestTagReader::neverOpensWhatIsNoFile()
{
    QTemporaryDir dir;
    const TagReader reader(dir.filePath(QStringLiteral("covers")));
    const QString fifo = dir.filePath(QStringLiteral("fifo.mp3"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(reader.read(fifo), SongTags {});
    QCOMPARE(reader.read(QStringLiteral("/dev/zero")), SongTags {});
    QCOMPARE(reader.read(dir.filePath(QStringLiteral("missing.mp3"))), SongTags {});
}

QTEST_GUILESS_MAIN(TestTagReader)
#include "tst_tagreader.moc"
