// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles/memorysource.h"
#include "engine/tags/boundedid3v2.h"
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
    // Qt Test finds the table of a test by the _data ending, so the two names must change
    // together.
    void readsTheTags_data();
    void readsTheTags();
    void boundsTheTagTagLibIsGiven_data();
    void boundsTheTagTagLibIsGiven();
};

namespace {

// As a writer unsynchronises bytes: a zero after each 0xFF.
QByteArray unsynchronised(const QByteArray &bytes)
{
    QByteArray encoded;
    for (const char c : bytes) {
        encoded += c;
        // The cast matters where char is signed: c would then be -1 and never equal a plain 0xFF.
        if (c == char(0xFF))
            encoded += '\0';
    }
    return encoded;
}

// A table of contents' fields before its sub-frames: its element id, its flags
// and `children` element ids.
QByteArray contentsFields(int children)
{
    // The length 5 is given because the literal holds a zero byte, which ends the element id. The
    // count takes a single byte, so children must not go past 255.
    QByteArray fields = QByteArray("toc\0\x03", 5) + char(children);
    // Child ids are the numbers as text, each ended by a zero: two children give "0", zero, "1",
    // zero.
    for (int i = 0; i < children; ++i)
        fields += QByteArray::number(i) + '\0';
    return fields;
}

QByteArray repeated(const QByteArray &bytes, int times)
{
    QByteArray all;
    for (int i = 0; i < times; ++i)
        all += bytes;
    return all;
}

} // namespace

void TestTagReader::readsTheTags_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<SongTags>("expected");
    QTest::addColumn<QByteArray>("cover"); // the embedded front cover
    // The MP3 carries no tags of its own, so whatever a row reads comes from the bytes put around
    // it.
    const QByteArray mp3 = bytes(QStringLiteral("cbr_untagged.mp3"));
    const QByteArray wav = bytes(QStringLiteral("pcm16.wav"));
    // Ends the table at once if a fixture is missing; rows built on empty files would say nothing
    // of the reader.
    QVERIFY(!mp3.isEmpty() && !wav.isEmpty());

    // Fields left unset are compared as well: albumArtist must come back empty here. Genre 8 in
    // ID3v1 is the number for Jazz.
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
    // Two values need parsing: "3/12" is track 3 of 12 and must give 3, and "(17)" is a reference
    // to ID3v1 genre 17, Rock.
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
    // The back cover (type 4) stands before the front cover (type 3), so a reader that took the
    // first picture would give the wrong one.
    const QByteArray frames24 = frame(4, "TIT2", utf8(v24.title)) + frame(4, "TPE1", utf8(v24.artist))
        + frame(4, "TRCK", utf8(QStringLiteral("12"))) + apic(4, jpeg(500, 'b'), '\x04')
        + apic(4, front, '\x03');
    QTest::newRow("id3v2.4 utf-8 with a front cover") << (id3v2(4, frames24) + mp3) << v24 << front;
    SongTags v22;
    v22.title = QStringLiteral("Older");
    // ID3v2.2 has three-letter ids, three-byte sizes and no frame flags. The size 6 counts the
    // encoding byte and the five letters.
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
    // The first 12 bytes of a WAV file are "RIFF", a size and "WAVE". They are cut off so that
    // riffWave gets only the chunks.
    QTest::newRow("wav with info") << riffWave(wav.mid(12) + infoChunk) << info << QByteArray();
    SongTags id3Chunk = v24;
    QTest::newRow("wav with an id3 chunk and info")
        << riffWave(wav.mid(12) + infoChunk + riffChunk("id3 ", id3v2(4, frames24))) <<
        [&] {
            // The two sources are merged field by field: title, artist and track 12 come from the
            // id3 chunk, though INFO has its own, and INFO fills in only the album and genre that
            // the chunk lacks.
            SongTags both = id3Chunk;
            both.album = info.album;
            both.genre = info.genre;
            return both;
        }()
        << front;
    // As TagLib reads a WAV file: its first id3 chunk, the last of a field repeated.
    SongTags firstChunk;
    firstChunk.artist = QStringLiteral("First");
    // The second chunk has a title, a track and a cover that the first lacks; none of them may
    // fill the gaps.
    QTest::newRow("wav with two id3 chunks")
        << riffWave(wav.mid(12) + riffChunk("id3 ", id3v2(3, frame(3, "TPE1", utf8(firstChunk.artist))))
               + riffChunk("id3 ", id3v2(4, frames24)))
        << firstChunk << QByteArray();
    // This local hides the helper function of the same name for the rest of the function.
    SongTags repeated;
    repeated.title = QStringLiteral("Last");
    repeated.artist = QStringLiteral("Recorder");
    QTest::newRow("wav with info fields repeated, among others") << riffWave(wav.mid(12)
        + riffChunk("LIST",
            "INFO" + riffChunk("INAM", "First") + riffChunk("ICMT", "Other") + riffChunk("IART", "Recorder")
                + riffChunk("INAM", "Last") + riffChunk("ISFT", "Other")))
                                                                 << repeated << QByteArray();
    // A LIST chunk may hold other things than INFO; one of type adtl must be passed over and the
    // search go on to the next.
    QTest::newRow("wav with another list first")
        << riffWave(wav.mid(12) + riffChunk("LIST", "adtl" + riffChunk("labl", "xxxx")) + infoChunk) << info
        << QByteArray();

    QTest::newRow("no tags") << mp3 << SongTags {} << QByteArray();
    QTest::newRow("wav without tags") << wav << SongTags {} << QByteArray();
    // Broken tags: what can be read is, nothing else, and nothing breaks.
    QTest::newRow("id3v2 claiming more than the file")
        << (id3v2(3, frame(3, "TIT2", utf8(QStringLiteral("Cut")))).left(10) + mp3.left(2000)) << SongTags {}
        << QByteArray();
    QByteArray badFrame = frame(3, "TIT2", QByteArray("\0Fine", 5)) + frame(3, "TPE1", QByteArray("\0x", 2));
    // The size follows the four-letter id, hence the + 4. The title stands before the broken frame
    // and must still be read, while the artist is lost.
    badFrame.replace(badFrame.indexOf("TPE1") + 4, 4, bigEndian(0x7FFFFFFF));
    SongTags fine;
    fine.title = QStringLiteral("Fine");
    QTest::newRow("a frame whose size is absurd") << (id3v2(3, badFrame) + mp3) << fine << QByteArray();
    // Encoding byte 1 promises UTF-16 with a byte order mark, but only three bytes follow, none of
    // them a mark.
    QTest::newRow("utf-16 without a byte order mark, odd length")
        << (id3v2(3, frame(3, "TIT2", QByteArray("\x01\x41\x00\x42", 4))) + mp3) << SongTags {}
        << QByteArray();
    // A compressed frame is not inflated (TagLib would inflate it without bound):
    // a kilobyte of zlib here would make a megabyte of title.
    const QByteArray inflated(1024 * 1024, 'A');
    // qCompress puts a four-byte length before the zlib data, which ID3 does not expect there, so
    // it is cut off. The zero in front of the text is its encoding byte.
    const QByteArray zlib = qCompress(QByteArray('\0' + inflated), 9).mid(4);
    // In v2.3 the flag 0x80 marks compression, and the inflated size stands before the zlib data:
    // its four bytes count in the frame size. The artist after it shows that the frame is stepped
    // over by its stored size.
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
    // Tags that once crashed the reader or cost it gigabytes: what is past the
    // bounds is not read, the rest is.
    SongTags hostile;
    hostile.title = QStringLiteral("Hostile");
    // Both versions are run because their frame sizes are coded differently. The title before the
    // chapters must survive, and the artist at the bottom must not be found.
    for (const int version : { 3, 4 })
        QTest::newRow(qPrintable(QStringLiteral("v2.%1 chapters nested 20,000 deep").arg(version)))
            << (id3v2(version,
                    frame(version, "TIT2", utf8(hostile.title))
                        + nestedChapters(
                            version, 20000, frame(version, "TPE1", utf8(QStringLiteral("Deep")))))
                   + mp3)
            << hostile << QByteArray();
    QByteArray tiny;
    for (int i = 0; i < 10000; ++i)
        tiny += frame(3, "TPE3", QByteArray("\0a", 2));
    // The 10,000 small frames use up the bound, so the title, as frame 10,001, is not read.
    QTest::newRow("10,001 frames, the title the last")
        << (id3v2(3, tiny + frame(3, "TIT2", utf8(QStringLiteral("Past the bound")))) + mp3) << SongTags {}
        << QByteArray();
    // mid(12) takes one small frame off (ten bytes of header, two of body). The chapter and its
    // 9,999 sub-frames make 10,000, and the title is again one too many.
    QTest::newRow("10,001 frames counting the sub-frames of a chapter")
        << (id3v2(3,
                frame(3, "CHAP", chapterFields() + tiny.mid(12))
                    + frame(3, "TIT2", utf8(QStringLiteral("Past the bound"))))
               + mp3)
        << SongTags {} << QByteArray();
    // The bound itself is still allowed: 9,999 small frames and the title make 10,000.
    QTest::newRow("10,000 frames, the title the last")
        << (id3v2(3, tiny.mid(12) + frame(3, "TIT2", utf8(hostile.title))) + mp3) << hostile << QByteArray();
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
    // An embedded picture is handed over as bytes in frontCover; no row may yield a cover file.
    QCOMPARE(read.tags.coverFile, QString());
    // An empty cover column means that no picture may be found, as in the row with two id3 chunks.
    QVERIFY(read.frontCover == cover);
}

// The tag TagLib is given: what a tag holds past the bounds is left out, the rest
// is written plainly (no unsynchronisation, format flags or extended header), and
// what is written so is given as it is.
void TestTagReader::boundsTheTagTagLibIsGiven_data()
{
    // Both columns are whole tags, header included, and are compared byte for byte, so sizes and
    // flags in the output count as much as the frames kept.
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray title = frame(3, "TIT2", utf8(QStringLiteral("Title")));
    const QByteArray artist = frame(3, "TPE1", utf8(QStringLiteral("Artist")));
    // Frames are built for each version because v2.4 codes sizes with seven bits to a byte. Below
    // 128 the two codings look the same; the 300-byte picture is where they part.
    const QByteArray title4 = frame(4, "TIT2", utf8(QStringLiteral("Title")));
    const QByteArray artist4 = frame(4, "TPE1", utf8(QStringLiteral("Artist")));
    const QByteArray cover = apic(3, jpeg(300), '\x03');
    const QByteArray cover4 = apic(4, jpeg(300), '\x03');

    QTest::newRow("v2.3, padding left out")
        << id3v2(3, title + artist + cover + QByteArray(100, '\0')) << id3v2(3, title + artist + cover);
    // In v2.3 the tag's flag 0x80 covers everything after the tag header, frame headers included,
    // so the frames are joined first and encoded as one. A JPEG starts with 0xFF, so there is
    // something to undo.
    QTest::newRow("v2.3 unsynchronised")
        << id3v2(3, unsynchronised(title + cover), '\x80') << id3v2(3, title + cover);
    // The v2.3 extended header gives a size of 6 that leaves out its own four bytes, so ten bytes
    // must be skipped to reach the title.
    QTest::newRow("v2.3 extended header")
        << id3v2(3, QByteArray("\0\0\0\x06\0\0\0\0\0\0", 10) + title, '\x40') << id3v2(3, title);
    // In v2.4 the size counts itself: the same 6 now means six bytes in all. Treating it as v2.3
    // would skip four bytes of the title frame.
    QTest::newRow("v2.4 extended header")
        << id3v2(4, QByteArray("\0\0\0\x06\x01\0", 6) + title4, '\x40') << id3v2(4, title4);
    // Here a single frame is encoded, marked by its own flag 0x02. mid(10) takes the body without
    // its header, and the title after it is plain.
    QTest::newRow("v2.4 unsynchronised")
        << id3v2(4, frame(4, "APIC", unsynchronised(cover4.mid(10)), QByteArray("\0\x02", 2)) + title4)
        << id3v2(4, cover4 + title4);
    // With the flag on a v2.4 tag only the frame bodies are encoded: the header is written as it
    // is, and its size counts the encoded bytes.
    QTest::newRow("v2.4 unsynchronised tag") << id3v2(4,
        frameHeader(4, "APIC", unsynchronised(cover4.mid(10)).size()) + unsynchronised(cover4.mid(10)),
        '\x80') << id3v2(4, cover4);
    // Flags 0x41 are a group (0x40) and a data length (0x01). The group byte and the four-byte
    // length, 6 for the encoding byte and "Title", must go from the body along with the flags.
    QTest::newRow("v2.4 group and data length") << id3v2(
        4, frame(4, "TIT2", "\x07" + synchsafe(6) + utf8(QStringLiteral("Title")), QByteArray("\0\x41", 2)))
                                                << id3v2(4, title4);
    QTest::newRow("v2.3 group") << id3v2(
        3, frame(3, "TIT2", "\x07" + utf8(QStringLiteral("Title")), QByteArray("\0\x20", 2)))
                                << id3v2(3, title);
    // Some writers put plain sizes in v2.4 frames: 300 read as synchsafe is 172.
    const QByteArray long4 = frame(4, "TIT2", utf8(QString(299, u'x')));
    // The body is an encoding byte and 299 letters, 300 bytes. The plain size is 00 00 01 2C,
    // which read as synchsafe is 128 + 44 = 172, in the midst of the letters; at 300 the artist
    // frame begins. The output has the size in proper synchsafe form.
    QTest::newRow("v2.4 with a plain size")
        << id3v2(4, QByteArray("TIT2") + bigEndian(300) + long4.mid(8) + artist4)
        << id3v2(4, long4 + artist4);

    // Compressed and encrypted frames, at any level.
    const QByteArray packed = QByteArray("\0\0\x10\0", 4) + qCompress(QByteArray(4096, 'A')).mid(4);
    // The first four bytes of the body are the inflated size, 0x1000 = 4096, as v2.3 has it.
    QTest::newRow("v2.3 compressed") << id3v2(3, frame(3, "TIT2", packed, QByteArray("\0\x80", 2)) + artist)
                                     << id3v2(3, artist);
    // v2.4 marks compression with 0x08 and the data length with 0x01, together 0x09, and writes
    // that length synchsafe, so it replaces the first four bytes of packed.
    QTest::newRow("v2.4 compressed") << id3v2(
        4, frame(4, "TIT2", synchsafe(4096) + packed.mid(4), QByteArray("\0\x09", 2)) + artist4)
                                     << id3v2(4, artist4);
    // 0x40 marks encryption in v2.3, but a group in v2.4, where encryption is 0x04. Flags must be
    // read by version.
    QTest::newRow("v2.3 encrypted") << id3v2(
        3, frame(3, "TIT2", "\x80" + title, QByteArray("\0\x40", 2)) + artist)
                                    << id3v2(3, artist);
    QTest::newRow("v2.4 encrypted") << id3v2(
        4, frame(4, "TIT2", "\x80" + title, QByteArray("\0\x04", 2)) + artist4)
                                    << id3v2(4, artist4);
    const QByteArray compressedTitle = frame(3, "TIT2", packed, QByteArray("\0\x80", 2));
    // Dropping a sub-frame makes the chapter shorter, so its own size, and the tag's, have to be
    // written anew.
    QTest::newRow("compressed in a chapter")
        << id3v2(3, frame(3, "CHAP", chapterFields() + compressedTitle + artist))
        << id3v2(3, frame(3, "CHAP", chapterFields() + artist));
    // The list of child ids is kept as it was; only the sub-frame behind it goes.
    QTest::newRow("compressed in a table of contents")
        << id3v2(3, frame(3, "CTOC", contentsFields(2) + compressedTitle + artist))
        << id3v2(3, frame(3, "CTOC", contentsFields(2) + artist));
    QTest::newRow("v2.4 compressed in a chapter") << id3v2(4,
        frame(4, "CHAP",
            chapterFields() + frame(4, "TIT2", synchsafe(4096) + packed.mid(4), QByteArray("\0\x09", 2))
                + artist4)) << id3v2(4, frame(4, "CHAP", chapterFields() + artist4));

    // Sub-frames one level deep.
    QTest::newRow("a chapter in a chapter")
        << id3v2(3, frame(3, "CHAP", chapterFields() + frame(3, "CHAP", chapterFields("d") + artist) + title))
        << id3v2(3, frame(3, "CHAP", chapterFields() + frame(3, "CHAP", chapterFields("d")) + title));
    // The inner table of contents is kept with its own fields but loses all its sub-frames, even
    // the plain artist frame.
    QTest::newRow("a table of contents in a chapter")
        << id3v2(3,
               frame(3, "CHAP",
                   chapterFields() + frame(3, "CTOC", contentsFields(1) + compressedTitle + artist)))
        << id3v2(3, frame(3, "CHAP", chapterFields() + frame(3, "CTOC", contentsFields(1))));
    // Two levels are left of the 20,000, the inner one without sub-frames, and the title behind
    // the whole nest is still reached.
    QTest::newRow("chapters nested 20,000 deep")
        << id3v2(3, nestedChapters(3, 20000, artist) + title)
        << id3v2(3, frame(3, "CHAP", chapterFields() + frame(3, "CHAP", chapterFields())) + title);
    // After its id and the ending zero a chapter has four numbers of four bytes each, 16 bytes;
    // here one byte follows. The frame is left out, and the tag goes on after it.
    QTest::newRow("a chapter too short")
        << id3v2(3, frame(3, "CHAP", QByteArray("c\0\x01", 3)) + title) << id3v2(3, title);
    QTest::newRow("a chapter without an end to its id")
        << id3v2(3, frame(3, "CHAP", QByteArray(40, 'c')) + title) << id3v2(3, title);

    // At most 10,000 frames, sub-frames counted.
    const QByteArray tiny = frame(3, "TPE3", QByteArray("\0a", 2));
    QTest::newRow("10,001 frames") << id3v2(3, repeated(tiny, 10001)) << id3v2(3, repeated(tiny, 10000));
    // The chapter is itself a frame, so only 9,999 of its 10,000 sub-frames fit.
    QTest::newRow("10,001 frames with sub-frames")
        << id3v2(3, frame(3, "CHAP", chapterFields() + repeated(tiny, 10000)))
        << id3v2(3, frame(3, "CHAP", chapterFields() + repeated(tiny, 9999)));
    // At most 10,000 list items: fields of text frames past each one's first,
    // children of tables of contents.
    QTest::newRow("10,001 fields") << id3v2(3,
        frame(3, "TXXX", '\0' + repeated(QByteArray("a\0", 2), 10001) + "end")
            + frame(3, "TPE1", QByteArray("\0a\0b", 5)) + artist)
                                   << id3v2(3,
                                          frame(3, "TXXX", '\0' + repeated(QByteArray("a\0", 2), 10000) + "a")
                                              + frame(3, "TPE1", QByteArray("\0a", 2)) + artist);
    // In UTF-16, the field "a" and the end of a field, over and over.
    const QByteArray field16("\xFF\xFE\x61\0", 4);
    // There are 10,002 fields, of which the first is free and 10,000 more are allowed. The last
    // one kept is cut after its byte 0x61: the letter's own zero and the two that end the field
    // make a run of three, and the cut falls where that run starts.
    QTest::newRow("10,001 fields in utf-16")
        << id3v2(3, frame(3, "TPE1", '\x01' + repeated(field16 + QByteArray(2, '\0'), 10001) + field16))
        << id3v2(3,
               frame(
                   3, "TPE1", '\x01' + repeated(field16 + QByteArray(2, '\0'), 10000) + field16.chopped(1)));
    const QByteArray contents = frame(3, "CTOC", contentsFields(250));
    // 40 tables of 250 children make exactly 10,000. The next is left out whole, not cut to fit,
    // and the title, which has no such items, still follows.
    QTest::newRow("10,001 children of tables of contents")
        << id3v2(3, repeated(contents, 41) + title) << id3v2(3, repeated(contents, 40) + title);
    // These two kinds of frame are left out whatever their length: 100 entries each are far from
    // any bound tested here.
    QTest::newRow("synchronised lyrics and event timing codes") << id3v2(3,
        frame(3, "SYLT", QByteArray("\0eng\x02\x01", 6) + repeated(QByteArray("\0\0\0\0\x01", 5), 100))
            + frame(3, "ETCO", '\x02' + repeated(QByteArray("\x03\0\0\0\x01", 5), 100)) + title)
                                                                << id3v2(3, title);

    // At most 1 MiB of frames but for pictures: a text frame is cut short there,
    // others past it are left out, and pictures kept.
    const QByteArray threeQuarters = frame(3, "TXXX", '\0' + QByteArray(768 * 1024, 'a'));
    // The bodies are counted, encoding bytes included, but not the headers: 768 KiB + 1 for the
    // first frame, then 1 + 256 KiB - 2 for the artist, make 1 MiB exactly. Nothing is left for
    // the comment, while the picture does not count.
    QTest::newRow("1 MiB of text")
        << id3v2(3,
               threeQuarters + frame(3, "TPE1", '\0' + QByteArray(512 * 1024, 'b'))
                   + frame(3, "COMM", QByteArray("\0engx\0y", 8)) + cover)
        << id3v2(3, threeQuarters + frame(3, "TPE1", '\0' + QByteArray(256 * 1024 - 2, 'b')) + cover);
    // Only text frames are cut short. This one is a byte too long, goes as a whole and uses up
    // nothing, so the title fits.
    QTest::newRow("a frame past 1 MiB of text")
        << id3v2(3, frame(3, "PRIV", QByteArray(1024 * 1024 + 1, 'o')) + title) << id3v2(3, title);
    // The id alone fills the mebibyte, so the chapter goes and takes its title along; the artist
    // outside it stays.
    QTest::newRow("a chapter past 1 MiB of text")
        << id3v2(3, frame(3, "CHAP", chapterFields(QByteArray(1024 * 1024, 'c')) + title) + artist)
        << id3v2(3, artist);

    // Pictures: a short MIME type and the picture type kept, the description not.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(100, 'p');
    // mid(1) drops the encoding byte that utf16 puts first, as the frame has its own. In the
    // output the encoding is 0 and the description a lone zero byte, but picture type 4 is kept.
    QTest::newRow("a picture described in utf-16") << id3v2(4,
        frame(4, "APIC",
            QByteArray("\x01image/png\0\x04", 12) + utf16(QStringLiteral("Back")).mid(1) + QByteArray(2, '\0')
                + png)) << id3v2(4, frame(4, "APIC", QByteArray("\0image/png\0\x04\0", 13) + png));
    // The 65-letter type is emptied, not cut, and the picture stays: the four bytes are the
    // encoding, an empty MIME type, picture type 3 and an empty description.
    QTest::newRow("a picture whose MIME type is long")
        << id3v2(3, frame(3, "APIC", '\0' + QByteArray(65, 'm') + QByteArray("\0\x03\0", 3) + png))
        << id3v2(3, frame(3, "APIC", QByteArray("\0\0\x03\0", 4) + png));
    QTest::newRow("a picture whose MIME type never ends")
        << id3v2(3, frame(3, "APIC", '\0' + QByteArray(1000, 'm')) + title) << id3v2(3, title);
    // Encoding 1 is UTF-16, whose text ends with two zero bytes; there are none, so the start of
    // the picture cannot be found.
    QTest::newRow("a picture whose description never ends")
        << id3v2(3, frame(3, "APIC", QByteArray("\x01image/png\0\x03", 12) + QByteArray(999, 'd')) + title)
        << id3v2(3, title);
    QTest::newRow("a picture without a picture")
        << id3v2(3, frame(3, "APIC", QByteArray("\0image/png\0\x03", 12)) + title) << id3v2(3, title);
    // The literal is split because F is a hex digit: "\x03Front" in one piece would be read as the
    // byte 0x3F and "ront".
    QTest::newRow("a picture without a picture, described") << id3v2(3,
        frame(3, "APIC",
            QByteArray("\0image/png\0\x03"
                       "Front\0",
                18))
            + title) << id3v2(3, title);
    // v2.2 has a three-letter image format in place of the MIME type, with no zero to end it, so
    // the picture type follows at once.
    QTest::newRow("v2.2 picture") << id3v2(2,
        frame(2, "PIC",
            QByteArray("\0PNG\x03"
                       "Front\0",
                11)
                + png)) << id3v2(2, frame(2, "PIC", QByteArray("\0PNG\x03\0", 6) + png));

    // Where a tag ends early.
    QTest::newRow("a frame that does not fit")
        << id3v2(3, title + QByteArray("TPE1") + bigEndian(1000) + QByteArray("\0\0\0x", 4))
        << id3v2(3, title);
    // An empty frame ends the tag: the artist after it is lost as well, unlike after a chapter or
    // picture that is left out. The same holds for an id that is not one, below.
    QTest::newRow("an empty frame") << id3v2(3, title + frame(3, "TPE1", {}) + artist) << id3v2(3, title);
    QTest::newRow("a frame id that is none")
        << id3v2(3, title + frame(3, "tpe1", QByteArray("\0a", 2)) + artist) << id3v2(3, title);
    // The cut keeps the ten-byte tag header, the title and five bytes of the next frame's header.
    // The size in the new tag header covers the title alone.
    QTest::newRow("a tag cut short") << id3v2(3, title + artist).left(10 + title.size() + 5)
                                     << id3v2(3, title);

    QTest::newRow("v2.2") << id3v2(2,
        frame(2, "TT2", QByteArray("\0Title", 6)) + frame(2, "PIC", QByteArray("\0JPG\x03\0", 6) + jpeg(100)))
                          << id3v2(2,
                                 frame(2, "TT2", QByteArray("\0Title", 6))
                                     + frame(2, "PIC", QByteArray("\0JPG\x03\0", 6) + jpeg(100)));
    // In v2.2 the flag 0x40 means that the whole tag is compressed, not that an extended header
    // follows, so no tag at all is given.
    QTest::newRow("v2.2 compressed") << id3v2(2, frame(2, "TT2", QByteArray("\0Title", 6)), '\x40')
                                     << QByteArray();
    QTest::newRow("v2.5") << id3v2(5, title) << QByteArray();
    // An ID3v1 block does not begin with "ID3", so it is no tag here and the result is empty.
    QTest::newRow("no tag") << id3v1("Title", "Artist", "Album", 1, 1) << QByteArray();
}

void TestTagReader::boundsTheTagTagLibIsGiven()
{
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, expected);
    const QByteArray bounded = boundedId3v2(tag);
    if (bounded != expected) {
        // This form of mismatch stops at the end of the shorter array. If one is the start of the
        // other, at is the shorter length, and the message shows no bytes for that one.
        const qsizetype at
            = std::mismatch(bounded.begin(), bounded.end(), expected.begin(), expected.end()).first
            - bounded.begin();
        QFAIL(qPrintable(QStringLiteral("%1 bytes, not %2; from byte %3: %4, not %5")
                             .arg(bounded.size())
                             .arg(expected.size())
                             .arg(at)
                             .arg(QString::fromLatin1(bounded.mid(at, 16).toHex(' ')),
                                 QString::fromLatin1(expected.mid(at, 16).toHex(' ')))));
    }
    // Bounding a bounded tag must change nothing, for every row, the empty results included. QFAIL
    // returns, so this is reached only when the first pass gave what was expected.
    QCOMPARE(boundedId3v2(bounded), bounded);
}

// Gives the tests a QCoreApplication but no GUI. The moc file has to be included below because the
// Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestTagReader)
#include "tst_tagreader.moc"
