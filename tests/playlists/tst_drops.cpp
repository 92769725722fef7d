// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped on the two lists, as a file manager drops them: real QMimeData
// with file URLs, through the drag-enter, drag-move and drop events.
#include "fakelibraryservices.h"
#include "filesizelimit.h"
#include "playlists/droppedfiles.h"
#include "playlists/playlistlist.h"
#include "shell/filesizesignal.h"
#include "shell/form1.h"
#include "support/clicks.h"
#include "support/scripteddevice.h"
#include "support/testfiles.h"
#include "ui/songlist.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray wavBytes = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(28, '\0');
const QByteArray mp3Bytes = QByteArray("ID3\x03\0\0\0\0\0\0", 10) + QByteArray(64, '\0');

struct Window
{
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Playlist"));
    ScriptedDevice device;
    QList<ShownMessage> shown;
    QStringList answers;
    RecordingMessenger messenger { shown };
    ScriptedChooser chooser { answers };
    std::unique_ptr<Form1> form;

    // Makes the (empty) playlists in the folder, then the window on it; false,
    // for the caller's QVERIFY, when a playlist cannot be made.
    [[nodiscard]] bool open(const QStringList &playlists)
    {
        QDir().mkpath(folder);
        for (const QString &name : playlists) {
            if (!writeFile(folder + u'/' + name, {}))
                return false;
        }
        form = std::make_unique<Form1>(
            &device, folder, Form1::Services { .messenger = &messenger, .songChooser = &chooser });
        form->show();
        return true;
    }
    const Form1::Controls &c() const { return form->controls(); }
    QString file(const QString &relative, const QByteArray &bytes)
    {
        const QString path = root.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        // An empty path when the file cannot be made: the caller's checks on it fail.
        return writeFile(path, bytes) ? path : QString();
    }
};

QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> list;
    for (const QString &path : paths)
        list << QUrl::fromLocalFile(path);
    return list;
}

// Drags the files onto the widget and lets go; gives whether the widget took
// the drag (false: the no-drop cursor).
bool drop(QWidget *target, const QList<QUrl> &files)
{
    QMimeData mime;
    mime.setUrls(files);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (!enter.isAccepted() || !move.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    QCoreApplication::processEvents(); // what the drop runs comes after it
    return dropped.isAccepted();
}

} // namespace

class TestDrops : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ignoreFileSizeSignal(); }
    void songsAndFoldersAddedAsAddSongAdds();
    void songDropRefused_data();
    void songDropRefused();
    void oneSaveForTheWholeDrop();
    void playlistsImported();
    void aFifoListIsNotWaitedOn();
};

void TestDrops::songsAndFoldersAddedAsAddSongAdds()
{
    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku") }));
    clickPlaylistEntry(w.c().File1, 0);
    const QString b = w.file(QStringLiteral("music/b.MP3"), mp3Bytes);
    const QString a = w.file(QStringLiteral("music/a.wav"), wavBytes);
    const QString c = w.file(QStringLiteral("music/sub/c.mp3"), mp3Bytes);
    w.file(QStringLiteral("music/cover.jpg"), "picture"); // not a song by its name: passed over
    w.file(QStringLiteral("music/fake.mp3"), "not a song"); // a song by its name only: counted
    const QString quoted = w.file(QStringLiteral("say \"hi\".wav"), wavBytes);
    const QString notes = w.file(QStringLiteral("notes.txt"), "notes");
    const QString z = w.file(QStringLiteral("z.wav"), wavBytes);

    QVERIFY(drop(
        w.c().ListView1->viewport(), urls({ w.root.filePath(QStringLiteral("music")), notes, quoted, z })));

    QCOMPARE(readAll(w.folder + QStringLiteral("/Mine.mku")),
        mkuEntry(QStringLiteral("a.wav"), a) + mkuEntry(QStringLiteral("b.MP3"), b)
            + mkuEntry(QStringLiteral("c.mp3"), c) + mkuEntry(QStringLiteral("z.wav"), z));
    QCOMPARE(w.c().ListView1->count(), 4);
    QCOMPARE(w.shown.size(), 2);
    QCOMPARE(w.shown.at(0).title, QStringLiteral("Song Not Added"));
    QVERIFY(w.shown.at(0).text.startsWith(QStringLiteral("\"say \"hi\".wav\" cannot be added")));
    QCOMPARE(w.shown.at(1).text, QStringLiteral("2 files were not added: not MP3 or WAV"));
    for (QPushButton *on : { w.c().CmdDel, w.c().CmdNext, w.c().CmdPrev })
        QVERIFY(on->isEnabled());
}

void TestDrops::songDropRefused_data()
{
    QTest::addColumn<bool>("choose");
    QTest::addColumn<bool>("addSongOn");
    QTest::newRow("Add Song off") << true << false;
    QTest::newRow("no playlist chosen") << false << true;
}

void TestDrops::songDropRefused()
{
    QFETCH(bool, choose);
    QFETCH(bool, addSongOn);

    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku") }));
    if (choose)
        clickPlaylistEntry(w.c().File1, 0);
    w.c().CmdAdd->setEnabled(addSongOn);
    const QString song = w.file(QStringLiteral("a.wav"), wavBytes);

    QVERIFY(!drop(w.c().ListView1->viewport(), urls({ song })));
    QCOMPARE(w.c().ListView1->count(), 0);
    QCOMPARE(readAll(w.folder + QStringLiteral("/Mine.mku")), QByteArray());
    QCOMPARE(w.shown.size(), 0);
}

void TestDrops::oneSaveForTheWholeDrop()
{
    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku") }));
    clickPlaylistEntry(w.c().File1, 0);
    QStringList songs;
    for (int i = 0; i < 20; ++i)
        songs << w.file(QStringLiteral("song%1.wav").arg(i, 2, 10, QLatin1Char('0')), wavBytes);
    {
        const FileSizeLimit full(100); // no room for the whole list
        QVERIFY(drop(w.c().ListView1->viewport(), urls(songs)));
    }
    // One write, one failure, one message; the list stays as the file is.
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().title, QStringLiteral("Playlist Not Saved"));
    QCOMPARE(w.c().ListView1->count(), 0);
    QCOMPARE(readAll(w.folder + QStringLiteral("/Mine.mku")), QByteArray());
}

void TestDrops::playlistsImported()
{
    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku"), QStringLiteral("Taken.mku") }));
    clickPlaylistEntry(w.c().File1, 0);
    w.c().ListView1->add(QStringLiteral("shown"));
    const QString a = w.file(QStringLiteral("lists/a.wav"), wavBytes);
    const QString spaced = w.file(QStringLiteral("far away/b song.mp3"), mp3Bytes);
    w.file(QStringLiteral("lists/notes.txt"), "notes");
    const QString m3u = w.file(QStringLiteral("lists/Road Trip.m3u"),
        "#EXTM3U\r\n#EXTINF:3,A\r\na.wav\r\n" + QUrl::fromLocalFile(spaced).toEncoded()
            + "\r\nmissing.mp3\r\nnotes.txt\r\nhttp://example.com/c.mp3\r\n\r\n");
    const QString pls = w.file(QStringLiteral("mix.PLS"),
        "[playlist]\nFile1=" + spaced.toUtf8() + "\nTitle1=B\nFile2=lists/a.wav\nNumberOfEntries=2\n");
    const QString taken = w.file(QStringLiteral("taken.m3u8"), "lists/a.wav\n");
    const QString notAList = w.file(QStringLiteral("other.txt"), "lists/a.wav\n");

    QVERIFY(!drop(w.c().File1->viewport(), urls({ notAList })));
    QVERIFY(drop(w.c().File1->viewport(), urls({ m3u, pls, taken, notAList })));

    QCOMPARE(readAll(w.folder + QStringLiteral("/Road Trip.mku")),
        mkuEntry(QStringLiteral("a.wav"), a) + mkuEntry(QStringLiteral("b song.mp3"), spaced));
    QCOMPARE(readAll(w.folder + QStringLiteral("/mix.mku")),
        mkuEntry(QStringLiteral("b song.mp3"), spaced) + mkuEntry(QStringLiteral("a.wav"), a));
    QCOMPARE(readAll(w.folder + QStringLiteral("/Taken.mku")), QByteArray());
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().title, QStringLiteral("Playlist Exists."));
    QCOMPARE(w.c().File1->listCount(), 4);
    // The chosen playlist stays chosen and shown.
    QCOMPARE(w.c().File1->list(w.c().File1->listIndex()), QStringLiteral("Mine.mku"));
    QCOMPARE(w.c().ListView1->count(), 1);
}

// A FIFO named like a playlist is never waited on: a drop of it must not hang
// the window until some other program writes to it.
void TestDrops::aFifoListIsNotWaitedOn()
{
    QTemporaryDir root;
    const QString fifo = root.filePath(QStringLiteral("stuck.m3u"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] { return importedPlaylistSongs(fifo); });
    const bool answered = reading.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!answered) {
        // Free the reader with a writer that closes at once, so the test ends.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        ::close(writer);
    }
    QVERIFY(answered);
    QVERIFY(reading.get().isEmpty());
}

QTEST_MAIN(TestDrops)
#include "tst_drops.moc"
