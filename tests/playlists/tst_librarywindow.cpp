// SPDX-License-Identifier: GPL-3.0-or-later
// A playlist made, filled, emptied and deleted through the main window, with the
// bytes on disk checked after each step.
#include "fakelibraryservices.h"
#include "playlists/form2.h"
#include "playlists/library.h"
#include "playlists/playlistlist.h"
#include "playlists/playlistworker.h"
#include "shell/form1.h"
#include "support/clicks.h"
#include "support/modal.h"
#include "support/scripteddevice.h"
#include "support/testfiles.h"
#include "ui/songlist.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The main window on a Playlist folder, with messages recorded and the file
// dialog answered from `answers`.
struct Window
{
    // The form is handed the addresses of the members below, so it may use them for as long as it
    // lives; a Window therefore must not outlive or lose any of them before the form.
    explicit Window(const QString &folder)
        : form(
            &device, folder, { .messenger = &messenger, .songChooser = &chooser, .playlistWorker = &worker })
    {
        form.show();
    }

    ScriptedDevice device;
    // Comes before the messenger, which is built on it; the test reads this list to learn what
    // messages there were.
    QList<ShownMessage> shown;
    QStringList answers;
    RecordingMessenger messenger { shown };
    ScriptedChooser chooser { answers };
    PlaylistWorker worker { PlaylistWorker::UntilDone };
    // Declared last because members are built in order and destroyed in reverse: all that the
    // constructor passes in exists before the form does and is still there while it is torn down.
    Form1 form;
};

} // namespace

class TestLibraryWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void makeFillEmptyAndDeleteAPlaylist();
    void typedLettersChooseAsClicksDo();
};

void TestLibraryWindow::makeFillEmptyAndDeleteAPlaylist()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Playlist"));
    QVERIFY(QDir().mkpath(folder));
    const QString mine = folder + QStringLiteral("/Mine.mku");
    Window window(folder);
    Form1 &form = window.form;
    QList<ShownMessage> &shown = window.shown;
    QStringList &answers = window.answers;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const Form1::Controls &c = form.controls();
    // Hidden first, so that the visibility checks after Add Playlist show that adding a playlist
    // brings the panel back.
    form.hidePlaylistPanel();

    // Make it: File > Add Playlist, type the name, OK.
    whenModalOpens<Form2>([](Form2 &dialog) {
        QTest::keyClicks(dialog.Text1, QStringLiteral("Mine"));
        QTest::mouseClick(dialog.Command1, Qt::LeftButton);
    });
    // The handler above has to be set before this, since the dialog opens inside the trigger and
    // the test gets control back once it has closed.
    c.AddPls->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    // readAll gives other bytes for a missing file, so an empty result means the file exists and
    // holds nothing.
    QCOMPARE(readAll(mine), QByteArray());
    QVERIFY(c.CmdHide->isVisible());
    QVERIFY(!c.CmdShow->isVisible());
    QCOMPARE(c.File1->listCount(), 1);
    // The new playlist is listed but not chosen; -1 stands for no choice, as rows here count from
    // 0.
    QCOMPARE(c.File1->listIndex(), -1);

    // Choose it and fill it.
    clickPlaylistEntry(c.File1, 0);
    QVERIFY(c.CmdAdd->isEnabled());
    // One answer is used up per click on Add Song: after the first click the file holds the first
    // song alone.
    answers = { QStringLiteral("/music/First Song.mp3"), QStringLiteral("/music/Second, Take 2.WAV") };
    QTest::mouseClick(c.CmdAdd, Qt::LeftButton);
    QCOMPARE(readAll(mine), QByteArray("\" First Song.mp3\"\r\n\"/music/First Song.mp3\"\r\n"));
    QTest::mouseClick(c.CmdAdd, Qt::LeftButton);
    const QByteArray second("\" Second, Take 2.WAV\"\r\n\"/music/Second, Take 2.WAV\"\r\n");
    QCOMPARE(readAll(mine), QByteArray("\" First Song.mp3\"\r\n\"/music/First Song.mp3\"\r\n") + second);
    QCOMPARE(c.ListView1->count(), 2);

    // Empty it, one song at a time.
    const auto removeRow = [&](int index) {
        // Song rows count from 1, unlike those of the playlist list. Delete Song acts on the
        // selected row, so the click has to come first.
        clickSongRow(c.ListView1, index);
        QCOMPARE(c.ListView1->selectedIndex(), index);
        QVERIFY(c.CmdDel->isEnabled());
        QTest::mouseClick(c.CmdDel, Qt::LeftButton);
    };
    removeRow(1);
    QCOMPARE(readAll(mine), second);
    // Row 1 again: with the first song gone, the second has moved up from row 2.
    removeRow(1);
    // Removing the last song leaves the playlist as an empty file; the file goes away with Delete
    // Playlist further down.
    QCOMPARE(readAll(mine), QByteArray());
    QVERIFY(!c.CmdDel->isEnabled());
    QVERIFY(!c.CmdPlay->isEnabled());

    // Delete it.
    clickPlaylistEntry(c.File1, 0);
    QCOMPARE(c.File1->listIndex(), 0);
    c.DelPls->trigger();
    QVERIFY(!QFile::exists(mine));
    QCOMPARE(c.File1->listCount(), 0);
    // Hidden and System entries count too, so a leftover temporary file or a dangling link would
    // make this fail.
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QVERIFY(shown.isEmpty());
}

// Letters typed in the playlist list choose a playlist, and in the song list a
// song, as a click on them does: its songs shown, Add Song on; Play on.
void TestLibraryWindow::typedLettersChooseAsClicksDo()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Playlist"));
    QVERIFY(QDir().mkpath(folder));
    // Jazz sorts ahead of Rock and has no songs, so R must pass over the first entry, and a count
    // of 2 can come from Rock alone.
    QVERIFY(writeFile(folder + QStringLiteral("/Jazz.mku"), {}));
    QVERIFY(writeFile(folder + QStringLiteral("/Rock.mku"),
        mkuEntry(QStringLiteral("Anthem.mp3"), QStringLiteral("/m/Anthem.mp3"))
            + mkuEntry(QStringLiteral("Ballad.mp3"), QStringLiteral("/m/Ballad.mp3"))));
    Window window(folder);
    Form1 &form = window.form;
    QList<ShownMessage> &shown = window.shown;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const Form1::Controls &c = form.controls();

    c.File1->setFocus();
    QTest::keyClick(c.File1, Qt::Key_R);
    QCOMPARE(c.File1->list(c.File1->listIndex()), QStringLiteral("Rock.mku"));
    QCOMPARE(c.ListView1->count(), 2);
    QVERIFY(c.CmdAdd->isEnabled());

    // Songs are shown but none is selected yet, so there is nothing to play.
    QVERIFY(!c.CmdPlay->isEnabled());
    c.ListView1->setFocus();
    QTest::keyClick(c.ListView1, Qt::Key_B);
    QCOMPARE(c.ListView1->selectedIndex(), 2);
    QVERIFY(c.CmdPlay->isEnabled());
    QVERIFY(c.CmdNext->isEnabled());
    QVERIFY(shown.isEmpty());
}

QTEST_MAIN(TestLibraryWindow)
#include "tst_librarywindow.moc"
