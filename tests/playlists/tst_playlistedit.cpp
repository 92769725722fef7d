// SPDX-License-Identifier: GPL-3.0-or-later
// The edit rules on their own, without a widget: the file read again before a
// write, the songs compared, one edit made, and the bytes on disk afterwards.
#include "playlists/playlistedit.h"
#include "playlists/playlistfile.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using Result = PlaylistEdit::Result;
using Show = PlaylistEdit::Show;

Q_DECLARE_METATYPE(PlaylistEdit::Result)
Q_DECLARE_METATYPE(PlaylistEdit::Show)

namespace {

// The songs named, "a b" for a.mp3 and b.mp3 in /m, and the bytes of their playlist.
QList<Song> songsOf(const QString &names)
{
    QList<Song> songs;
    for (const QString &name : names.split(u' ', Qt::SkipEmptyParts))
        songs.append(Song(QString(name + QStringLiteral(".mp3")),
            QString(QStringLiteral("/m/") + name + QStringLiteral(".mp3"))));
    return songs;
}

QByteArray playlistOf(const QString &names)
{
    QByteArray bytes;
    for (const Song &song : songsOf(names))
        bytes += mkuEntry(song.text().toString(), song.path().toString());
    return bytes;
}

QString namesOf(const QList<Song> &songs)
{
    QStringList names;
    for (const Song &song : songs) {
        names << QFileInfo(song.text().toString()).completeBaseName();
        if (song.path() != QString(QStringLiteral("/m/") + song.text()))
            names.last() += QStringLiteral("(path ") + song.path() + u')';
    }
    return names.join(u' ');
}

} // namespace

class TestPlaylistEdit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void editsKeepTheUsersSongs_data();
    void editsKeepTheUsersSongs();
    void songsAppendedElsewhereMeanwhileAreKept_data();
    void songsAppendedElsewhereMeanwhileAreKept();
    void aWriterThatStaysIsTold();
};

void TestPlaylistEdit::editsKeepTheUsersSongs_data()
{
    QTest::addColumn<QString>("shown"); // the song list, as read from the file
    QTest::addColumn<int>("selected"); // its selected row; Delete Song removes it
    QTest::addColumn<QString>("disk"); // what the file is at the edit: a playlist of these songs, or
                                       // "<gone>", "<unreadable>", "<link>" (a link, not written through)
    QTest::addColumn<QByteArray>("bytes"); // the file's bytes at the edit, where it has them
    QTest::addColumn<bool>("adding"); // Add Song "new", or Delete Song of the selected row
    QTest::addColumn<Result>("result");
    QTest::addColumn<Show>("show");
    QTest::addColumn<QString>("after"); // the song list afterwards
    QTest::addColumn<int>("selectedAfter"); // for Replaced
    QTest::addColumn<QByteArray>("bytesAfter"); // the file's bytes afterwards; "<missing>" when there is none

    const QByteArray ab = playlistOf("a b"), abc = playlistOf("a b c");
    const QByteArray lf = QByteArray(ab).replace("\r\n", "\n");
    QTest::newRow("unchanged, Add Song") << "a b" << 2 << "" << ab << true << Result::Saved << Show::Edited
                                         << "a b new" << 0 << playlistOf("a b new");
    QTest::newRow("unchanged, Delete Song") << "a b c" << 2 << "" << abc << false << Result::Saved
                                            << Show::Edited << "a c" << 0 << playlistOf("a c");
    // Songs, not bytes, are compared.
    QTest::newRow("the same songs in other line ends, Add Song")
        << "a b" << 1 << "" << lf << true << Result::Saved << Show::Edited << "a b new" << 0
        << playlistOf("a b new");
    QTest::newRow("added elsewhere, Add Song")
        << "a b" << 2 << "" << abc << true << Result::Saved << Show::Replaced << "a b c new" << 2
        << playlistOf("a b c new");
    QTest::newRow("added elsewhere, Delete Song") << "a b" << 1 << "" << abc << false << Result::Saved
                                                  << Show::Replaced << "b c" << 0 << playlistOf("b c");
    QTest::newRow("a row ahead removed elsewhere, Delete Song")
        << "a b c" << 3 << "" << playlistOf("b c") << false << Result::Saved << Show::Replaced << "b" << 0
        << playlistOf("b");
    QTest::newRow("the second copy, Delete Song")
        << "x y x" << 3 << "" << playlistOf("z x y x") << false << Result::Saved << Show::Replaced << "z x y"
        << 0 << playlistOf("z x y");
    QTest::newRow("the row removed elsewhere, Delete Song")
        << "a b c" << 2 << "" << playlistOf("a c") << false << Result::NotHeld << Show::Replaced << "a c" << 0
        << playlistOf("a c");
    // Deleted elsewhere: made again with the songs shown and the edit, so that
    // nothing the user sees is lost.
    QTest::newRow("gone, Add Song") << "a b" << 1 << "<gone>" << QByteArray() << true << Result::Saved
                                    << Show::Edited << "a b new" << 0 << playlistOf("a b new");
    QTest::newRow("gone, Delete Song") << "a b" << 1 << "<gone>" << QByteArray() << false << Result::Saved
                                       << Show::Edited << "b" << 0 << playlistOf("b");
    QTest::newRow("unreadable, Add Song") << "a b" << 1 << "<unreadable>" << QByteArray() << true
                                          << Result::Unreadable << Show::Replaced << "" << 0 << QByteArray();
    QTest::newRow("unreadable, Delete Song")
        << "a b" << 1 << "<unreadable>" << QByteArray() << false << Result::Unreadable << Show::Replaced << ""
        << 0 << QByteArray();
    // A write refused: the list shows what the file holds, the chosen row kept.
    QTest::newRow("not written, Add Song")
        << "a b" << 2 << "<link>" << ab << true << Result::NotSaved << Show::AsItIs << "a b" << 0 << ab;
    QTest::newRow("not written, Delete Song")
        << "a b" << 2 << "<link>" << ab << false << Result::NotSaved << Show::AsItIs << "a b" << 0 << ab;
    QTest::newRow("added elsewhere, not written, Add Song")
        << "a b" << 2 << "<link>" << abc << true << Result::NotSaved << Show::Replaced << "a b c" << 2 << abc;
    QTest::newRow("added elsewhere, not written, Delete Song")
        << "a b" << 2 << "<link>" << abc << false << Result::NotSaved << Show::Replaced << "a b c" << 2
        << abc;
}

void TestPlaylistEdit::editsKeepTheUsersSongs()
{
    QFETCH(QString, shown);
    QFETCH(int, selected);
    QFETCH(QString, disk);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, adding);
    QFETCH(Result, result);
    QFETCH(Show, show);
    QFETCH(QString, after);
    QFETCH(int, selectedAfter);
    QFETCH(QByteArray, bytesAfter);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mku"));
    const QString target = dir.filePath(QStringLiteral("target.mku")); // of a link
    if (disk == u"<unreadable>")
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));
    else if (disk == u"<link>")
        QVERIFY(writeFile(target, bytes) && QFile::link(target, path));
    else if (disk != u"<gone>")
        QVERIFY(writeFile(path, bytes));

    const PlaylistEdit::Shown before { path, songsOf(shown), selected };
    const QList<Song> added { Song(u"new.mp3", u"/m/new.mp3") };
    const PlaylistEdit::Outcome outcome
        = adding ? PlaylistEdit::add(before, added) : PlaylistEdit::remove(before, selected);

    QCOMPARE(outcome.result, result);
    QCOMPARE(outcome.show, show);
    QCOMPARE(namesOf(outcome.songs), after);
    if (show == Show::Replaced)
        QCOMPARE(outcome.selected, selectedAfter);
    QCOMPARE(outcome.reason.isEmpty(), result != Result::NotSaved && result != Result::Unreadable);
    if (disk == u"<unreadable>") {
        QCOMPARE(QFileInfo(path).symLinkTarget(), QStringLiteral("/proc/self/mem"));
    } else if (disk == u"<link>") {
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);
        QCOMPARE(readAll(target), bytesAfter);
    } else {
        QCOMPARE(readAll(path), bytesAfter);
    }
    // Nothing but the playlist (and a link's target) is left in the folder.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size() <= 2);
}

namespace {

// The titles of songs whose titles begin with prefix, in their order.
QStringList titlesOf(const QList<Song> &songs, QStringView prefix)
{
    QStringList titles;
    for (const Song &song : songs) {
        if (song.text().startsWith(prefix))
            titles << song.text().toString();
    }
    return titles;
}

Song songNamed(const QString &name)
{
    return Song(QString(name + QStringLiteral(".mp3")), QString(QStringLiteral("/m/") + name + u".mp3"));
}

} // namespace

void TestPlaylistEdit::songsAppendedElsewhereMeanwhileAreKept_data()
{
    QTest::addColumn<int>("pause"); // between two songs appended, in microseconds
    QTest::addColumn<int>("edits");
    QTest::newRow("a song every millisecond") << 1000 << 60;
    // The file changes at nearly every try: edits are refused, and nothing is lost.
    QTest::newRow("songs without a pause") << 0 << 6;
}

// Another program appends songs to the playlist, as a shell's >> or a script
// would, while the user here removes and adds songs as fast as the edits go:
// every song it appended is in the file afterwards, once and in its order, and
// so is every edit made here that was saved, and no other.
void TestPlaylistEdit::songsAppendedElsewhereMeanwhileAreKept()
{
    QFETCH(int, pause);
    QFETCH(int, edits);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mku"));
    QList<Song> songs;
    QByteArray bytes;
    for (int i = 0; i < edits; ++i) {
        songs << songNamed(QStringLiteral("k%1").arg(i));
        bytes += mkuEntry(songs.last().text().toString(), songs.last().path().toString());
    }
    QVERIFY(writeFile(path, bytes));

    std::atomic<int> appended = 0;
    std::jthread appender([&](std::stop_token stop) {
        const QByteArray name = QFile::encodeName(path);
        while (!stop.stop_requested()) {
            const Song song = songNamed(QStringLiteral("out%1").arg(appended.load()));
            const QByteArray entry = mkuEntry(song.text().toString(), song.path().toString());
            const int descriptor = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (descriptor >= 0) {
                if (::write(descriptor, entry.constData(), size_t(entry.size())) == entry.size())
                    ++appended;
                ::close(descriptor);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(pause));
        }
    });

    PlaylistEdit::Shown shown { path, songs, 0 };
    QStringList keptAfter = titlesOf(songs, u"k");
    QStringList addedAfter;
    int saved = 0;
    for (int i = 0; i < edits; ++i) {
        const bool adding = i % 2 == 1;
        const Song one = adding ? songNamed(QStringLiteral("new%1").arg(i)) : shown.songs.first();
        const PlaylistEdit::Outcome outcome
            = adding ? PlaylistEdit::add(shown, { one }) : PlaylistEdit::remove(shown, 1);
        // A file that grows as it is read is no file too large to read.
        QVERIFY2(outcome.result == Result::Saved || outcome.result == Result::Changing,
            qPrintable(QStringLiteral("%1 %2").arg(int(outcome.result)).arg(outcome.reason)));
        if (outcome.result == Result::Saved) {
            ++saved;
            if (adding)
                addedAfter << one.text().toString();
            else
                keptAfter.removeOne(one.text().toString());
        }
        shown.songs = outcome.songs;
    }
    appender.request_stop();
    appender.join();

    const QList<Song> after = LoadPlaylist(path);
    QStringList appendedTitles;
    for (int i = 0; i < appended; ++i)
        appendedTitles << QStringLiteral("out%1.mp3").arg(i);
    // Each once; those that came as the file was replaced come a little later.
    QStringList outs = titlesOf(after, u"out");
    std::sort(outs.begin(), outs.end());
    std::sort(appendedTitles.begin(), appendedTitles.end());
    QStringList lost;
    std::set_difference(
        appendedTitles.begin(), appendedTitles.end(), outs.begin(), outs.end(), std::back_inserter(lost));
    QVERIFY2(lost.isEmpty(),
        qPrintable(QStringLiteral("%1 of %2 appended songs lost").arg(lost.size()).arg(appended)));
    QCOMPARE(outs, appendedTitles);
    QCOMPARE(titlesOf(after, u"k"), keptAfter);
    QCOMPARE(titlesOf(after, u"new"), addedAfter);
    if (pause > 0)
        QVERIFY(saved > 0);
}

// A program that has the file open for writing from before the edit, and keeps
// it open, writes to the file replaced: the edit is saved, and the outcome says
// that what the other program writes may be lost.
void TestPlaylistEdit::aWriterThatStaysIsTold()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mku"));
    const QList<Song> songs { songNamed(QStringLiteral("a")), songNamed(QStringLiteral("b")) };
    QByteArray bytes;
    for (const Song &song : songs)
        bytes += mkuEntry(song.text().toString(), song.path().toString());
    QVERIFY(writeFile(path, bytes));
    const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    QVERIFY(writer >= 0);
    const PlaylistEdit::Outcome outcome = PlaylistEdit::remove({ path, songs, 0 }, 1);
    ::close(writer);
    QCOMPARE(int(outcome.result), int(Result::Overtaken));
    QCOMPARE(titlesOf(LoadPlaylist(path), u""), QStringList { QStringLiteral("b.mp3") });
}

QTEST_GUILESS_MAIN(TestPlaylistEdit)
#include "tst_playlistedit.moc"
