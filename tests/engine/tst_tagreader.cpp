// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles/memorysource.h"
#include "engine/tags/tagreader.h"
#include "enginefixtures.h"
#include "tagfixtures.h"

#include <QTest>

using namespace EngineFixtures;
using namespace TagFixtures;

// Tags of MP3 and WAV files, the cover, and what hostile tags cost.
class TestTagReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsTheTags_data();
    void readsTheTags();
};

void TestTagReader::readsTheTags_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<SongTags>("expected");
    QTest::addColumn<QByteArray>("cover"); // the embedded front cover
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
    MemorySource source(content);
    const TagReader::Result read = TagReader().read(source);
    QCOMPARE(read.tags.title, expected.title);
    QCOMPARE(read.tags.artist, expected.artist);
    QCOMPARE(read.tags.album, expected.album);
    QCOMPARE(read.tags.albumArtist, expected.albumArtist);
    QCOMPARE(read.tags.genre, expected.genre);
    QCOMPARE(read.tags.trackNumber, expected.trackNumber);
    QCOMPARE(read.tags.coverFile, QString());
    QVERIFY(read.frontCover == cover);
}

QTEST_GUILESS_MAIN(TestTagReader)
#include "tst_tagreader.moc"
