// SPDX-License-Identifier: GPL-3.0-or-later
// The playlist library's handlers driven through real controls: choosing a
// playlist, the playlist-name dialog, Delete Playlist, Add Song and Delete Song.
#include "engine/device/threadstarter.h"
#include "fakelibraryservices.h"
#include "filesizelimit.h"
#include "playlists/form2.h"
#include "playlists/library.h"
#include "playlists/playlistlist.h"
#include "playlists/playlistworker.h"
#include "shell/filesizesignal.h"
#include "support/clicks.h"
#include "support/modal.h"
#include "support/permissions.h"
#include "support/scripteddevice.h"
#include "support/testfiles.h"
#include "support/topbuttons.h"
#include "ui/filedialogchooser.h"
#include "ui/messageboxmessenger.h"
#include "ui/songlist.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <semaphore>

namespace {

// The main window's controls that the library uses, built as the window builds them.
struct Window
{
    // Members are destroyed in the reverse of this order, so the folder on disk goes last, after
    // the library, the worker and the widgets that use files in it.
    QTemporaryDir root;
    // Its initialiser uses root, so it has to stay declared after it. Two tests count on the
    // Playlist folder lying one level below root: a name such as "../outside" would then show up
    // in root, where addPlaylist looks for it.
    QString folder = root.filePath(QStringLiteral("Playlist"));
    QWidget widget;
    LibraryControls c;
    ScriptedDevice device;
    // The messenger fills this list and the chooser takes from answers, so both lists are declared
    // before the members built on them. A test reads shown to see which messages came, and reads
    // what is left in answers to see whether the file dialog was asked.
    QList<ShownMessage> shown;
    QStringList answers;
    RecordingMessenger messenger { shown };
    ScriptedChooser chooser { answers };
    // Counts the calls of the function given to the library in the constructor. The tests expect
    // one after a playlist is made or deleted, and none when the dialog is cancelled or the name
    // refused.
    int panelShown = 0;
    // By default each job is done before the click that made it returns, as
    // on a fast disk.
    PlaylistWorker worker;
    // Declared last, so it is destroyed first, while the worker, messenger, chooser and controls
    // it was given still exist.
    std::unique_ptr<Library> library;

    // Without a folder, as for a user who has no home.
    explicit Window(bool withFolder = true, std::chrono::milliseconds patience = PlaylistWorker::UntilDone)
        : worker(patience)
    {
        // With the folder cleared, mkpath below has nothing to make and fails; its result is not
        // looked at, since an empty folder is the very state addPlaylistWithoutAFolder wants.
        if (!withFolder)
            folder.clear();
        QDir().mkpath(folder);
        makeTopButtons(c, &widget);
        // The controls are made with the widget as parent, which deletes them, so the plain
        // pointers in c need no clean-up. They are all set before the library is built from c.
        c.ListView1 = new SongList(&widget);
        c.ListView1->addColumn(QStringLiteral("Song"), QStringLiteral("Song"), 150);
        c.ListView1->addColumn(QStringLiteral("Path"), QStringLiteral("Path"), 300);
        c.ListView1->setGeometry(0, 40, 450, 300);
        c.File1 = new PlaylistList(&widget);
        c.File1->setGeometry(460, 40, 140, 300);
        // The pattern keeps other files out of the list. aDropGoesToThePlaylistChosenAtTheDrop
        // puts an .mp3 into the same folder and still finds b.mku at entry 1.
        c.File1->setPattern(QStringLiteral("*.mku"));
        c.AddPls = new QAction(QStringLiteral("Add Playlist"), &widget);
        c.DelPls = new QAction(QStringLiteral("Delete Playlist"), &widget);
        c.MMC = &device;
        c.playlistFolder = folder;
        library = std::make_unique<Library>(
            c, messenger, chooser, worker, [this] { ++panelShown; }, &widget);
        widget.resize(610, 350);
    }

    // The helpers below give false when they could not do it, for the
    // caller's QVERIFY.
    [[nodiscard]] bool open()
    {
        // The tests put their playlists on disk before calling open, since the list gets its path
        // here. Waiting for the window to be exposed matters because the clicks that follow are
        // aimed at places in laid-out lists.
        c.File1->setPath(folder);
        widget.show();
        return QTest::qWaitForWindowExposed(&widget);
    }

    QString file(const QString &name) const { return folder + u'/' + name; }
    QStringList files() const
    {
        // Hidden is needed to see ".mku", the file made from an empty name, and System to see
        // links that point at nothing. Without them, leftovers of a failed save or a dangling link
        // could go unnoticed by the tests that compare this whole list.
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Clicks the entry of that name in the playlist list; true when it is then chosen.
    [[nodiscard]] bool choose(const QString &name)
    {
        // Anything but exactly one entry of the name counts as failure, so a playlist that is
        // missing from the list, or in it twice, stops the test here rather than in a later
        // comparison.
        const QList<QListWidgetItem *> found = c.File1->findItems(name, Qt::MatchExactly);
        if (found.size() != 1)
            return false;
        clickPlaylistEntry(c.File1, c.File1->row(found.first()));
        // This checks the selection only, not that the songs were read: in
        // aChoiceWithoutAThreadIsNotRead it gives true although the read fails. Entries count from
        // 0, and -1 means none chosen.
        return c.File1->listIndex() != -1 && c.File1->list(c.File1->listIndex()) == name;
    }

    // Clicks the row; true when it is then the selected one.
    [[nodiscard]] bool clickRow(int index)
    {
        // Song rows count from 1, and a selectedIndex of 0 means no row is selected, unlike the
        // playlist list with its 0 and -1.
        clickSongRow(c.ListView1, index);
        return c.ListView1->selectedIndex() == index;
    }

    QStringList titles() const
    {
        // Each row comes out as "title|path", for example "one.mp3|/m/one.mp3", so one comparison
        // covers both columns and the order of the rows. An empty song list gives an empty
        // QStringList.
        QStringList out;
        for (int i = 1; i <= c.ListView1->count(); ++i)
            out << c.ListView1->text(i) + u'|' + c.ListView1->path(i);
        return out;
    }

    QList<bool> buttons() const
    {
        // The order is fixed, and the Buttons literals in the tests depend on it: { true, true,
        // false, false, false, true, true } reads as Add, Delete, Prev and Next on, with Play,
        // Stop and Pause off.
        return { c.CmdAdd->isEnabled(), c.CmdDel->isEnabled(), c.CmdPlay->isEnabled(), c.CmdStop->isEnabled(),
            c.CmdPause->isEnabled(), c.CmdPrev->isEnabled(), c.CmdNext->isEnabled() };
    }
    void setButtons(bool enabled)
    {
        // Tests turn all seven on before clicking, because a mouse click on a disabled button does
        // nothing and the handler would never run. It also gives a known state, against which any
        // button the library switches off stands out.
        for (QPushButton *b : { c.CmdAdd, c.CmdDel, c.CmdPlay, c.CmdStop, c.CmdPause, c.CmdPrev, c.CmdNext })
            b->setEnabled(enabled);
    }
};

using Buttons = QList<bool>;

// The bytes of a playlist of the songs named, "a b" for a.mp3 and b.mp3 in /m.
QByteArray playlistOf(const QString &names)
{
    // Skipping empty parts makes an empty string give no bytes at all, which is how the tests
    // write down an empty playlist. "a b" gives the entry for a.mp3 at /m/a.mp3 followed by the
    // one for b.mp3 at /m/b.mp3.
    QByteArray bytes;
    for (const QString &name : names.split(u' ', Qt::SkipEmptyParts))
        bytes
            += mkuEntry(name + QStringLiteral(".mp3"), QStringLiteral("/m/") + name + QStringLiteral(".mp3"));
    return bytes;
} // CmdAdd, CmdDel, CmdPlay, CmdStop, CmdPause, CmdPrev, CmdNext

} // namespace

// Tests that need the library build a Window of their own, so no files, messages or selection
// carry over between tests or data rows. Most checks look at three places together: the rows
// shown, the bytes on disk and the state of the buttons, since an edit has to keep them in
// agreement.
class TestLibrary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // As the program does at start, so that a write beyond the file-size limit fails instead of ending the
    // test. Root's overrides of file permissions are given up before any thread
    // starts: a thread keeps the capabilities it was started with.
    void initTestCase()
    {
        ignoreFileSizeSignal();
        // A failure here keeps the tests from running at all. If root kept its overrides, the
        // playlist with mode 0200 in anUnreadablePlaylistIsNotEdited would be readable and that
        // row would fail for the wrong reason.
        QVERIFY(dropPermissionOverrides());
    }
    void choosingAPlaylist();
    void aChoiceWithoutAThreadIsNotRead();
    void onlyAChoiceChangesThePlaylist_data();
    void onlyAChoiceChangesThePlaylist();
    void editsGoOnlyToTheShownPlaylist_data();
    void editsGoOnlyToTheShownPlaylist();
    void dialogLayout();
    void eachAddPlaylistOpensAFreshDialog();
    void addPlaylist_data();
    void addPlaylist();
    void addPlaylistWhilePlayingKeepsTransport();
    void addPlaylistWithoutAFolder();
    void dialogClosedWithoutOk_data();
    void dialogClosedWithoutOk();
    void deletePlaylist();
    void addSong();
    void addSongRefusals();
    void songEditWhenTheSaveFails_data();
    void songEditWhenTheSaveFails();
    void aLinkedPlaylistIsNotWritten_data();
    void aLinkedPlaylistIsNotWritten();
    void anUnreadablePlaylistIsNotEdited_data();
    void anUnreadablePlaylistIsNotEdited();
    void aPlaylistThatStopsReadingIsNotWritten();
    void anEditMadeElsewhereIsKept_data();
    void anEditMadeElsewhereIsKept();
    void deleteSong();
    void deleteSongWithoutSelection();
    void fileDialogMatchesAnyCase();
    void editsWaitForWhatIsUnderWay_data();
    void editsWaitForWhatIsUnderWay();
    void aDropGoesToThePlaylistChosenAtTheDrop();
};

// Follows the song list through a first choice, a change of playlist, a file that has vanished and
// a click with nothing chosen. The device log and the messages are checked at the end, so none of
// these steps may touch the device or speak to the user.
void TestLibrary::choosingAPlaylist()
{
    Window w;
    QVERIFY(writeFile(w.file(QStringLiteral("a.mku")),
        mkuEntry("one.mp3", "/m/one.mp3") + mkuEntry("two.mp3", "/m/two.mp3")));
    QVERIFY(writeFile(w.file(QStringLiteral("b.mku")), mkuEntry("three.mp3", "/m/three.mp3")));
    QVERIFY(w.open());
    // Play is switched on by hand to show that choosing leaves it as it was: Add and Delete come
    // on, Play stays on. In addSong, where Play starts off, the same choice leaves it off.
    w.c.CmdPlay->setEnabled(true);

    QVERIFY(w.choose(QStringLiteral("a.mku")));
    QCOMPARE(w.buttons(), (Buttons { true, true, true, false, false, false, false }));
    QCOMPARE(w.titles(), (QStringList { "one.mp3|/m/one.mp3", "two.mp3|/m/two.mp3" }));
    QVERIFY(w.clickRow(2));
    // The rows are replaced in one model reset, so a big list is laid out once.
    QSignalSpy resets(w.c.ListView1->model(), &QAbstractItemModel::modelReset);
    // The spies are made after the first choice, so they count the signals of the second one
    // alone.
    QSignalSpy removed(w.c.ListView1->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(w.c.ListView1->model(), &QAbstractItemModel::rowsInserted);
    QVERIFY(w.choose(QStringLiteral("b.mku")));
    QCOMPARE(w.titles(), QStringList { "three.mp3|/m/three.mp3" });
    QCOMPARE(resets.size(), 1);
    // Clearing and appending row by row would show the same songs but send these signals; a sum of
    // 0 rules that out.
    QCOMPARE(removed.size() + inserted.size(), 0);
    // Row 2 was selected in a.mku. The selection must not carry over to b.mku, where Delete Song
    // would then act on a row the user never picked.
    QCOMPARE(w.c.ListView1->selectedIndex(), 0);

    // A playlist gone since the folder was read shows as empty.
    QVERIFY(QFile::remove(w.file(QStringLiteral("a.mku"))));
    // The list was not read again, so the entry is still there to click. A missing file counts as
    // an empty playlist and not as a read error, which is why the check for messages at the end
    // still finds none.
    QVERIFY(w.choose(QStringLiteral("a.mku")));
    QCOMPARE(w.titles(), QStringList {});
    QVERIFY(w.choose(QStringLiteral("b.mku")));

    // A click that leaves nothing chosen: the song list stays.
    w.c.File1->setListIndex(-1);
    // There is no entry to click for this state, so the signal is sent by hand. Add and Delete go
    // off because no playlist is chosen, while Play and the rows of b.mku stay.
    Q_EMIT w.c.File1->click();
    QCOMPARE(w.buttons(), (Buttons { false, false, true, false, false, false, false }));
    QCOMPARE(w.titles(), QStringList { "three.mp3|/m/three.mp3" });
    QVERIFY(w.device.log.isEmpty());
    QVERIFY(w.shown.isEmpty());
}

// No thread for the worker (the process limit): the playlist chosen is not
// read, saying why, and the window goes on; chosen again, it is.
void TestLibrary::aChoiceWithoutAThreadIsNotRead()
{
    Window w;
    QVERIFY(writeFile(w.file(QStringLiteral("a.mku")), playlistOf(QStringLiteral("one two"))));
    QVERIFY(w.open());
    {
        // Thread starts are refused for as long as this object lives. The inner block ends it
        // before the second choice below, which must get its thread.
        const ThreadStarter::Refusal refused;
        QVERIFY(w.choose(QStringLiteral("a.mku")));
    }
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().title, QStringLiteral("Playlist Not Read"));
    // Only the start is compared, because the text in the brackets is the system's own reason. The
    // full message is printed when the check fails.
    QVERIFY2(w.shown.first().text.startsWith(QStringLiteral(
                 "The playlist \"a.mku\" cannot be read: no thread could be started for it (")),
        qPrintable(w.shown.first().text));
    QCOMPARE(w.titles(), QStringList {});

    QVERIFY(w.choose(QStringLiteral("a.mku")));
    QCOMPARE(w.titles(), (QStringList { "one.mp3|/m/one.mp3", "two.mp3|/m/two.mp3" }));
    // Still the one message from before, so the second choice read the file without complaint.
    QCOMPARE(w.shown.size(), 1);
}

void TestLibrary::onlyAChoiceChangesThePlaylist_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("shown"); // the playlist selected and shown afterwards
    // A route whose playlist is "a.mku" must not count as a choice, and one with "b.mku" must. The
    // loop below crosses the seven routes with Add Song and Delete Song, which gives fourteen
    // rows.
    const struct
    {
        const char *route;
        const char *shown;
    } routes[] = {
        { "right click", "a.mku" },
        { "middle click", "a.mku" },
        { "right double-click", "a.mku" },
        { "right drag across", "a.mku" },
        { "middle drag across", "a.mku" },
        { "left drag across", "b.mku" },
        { "down key", "b.mku" },
    };
    for (const auto &r : routes) {
        QTest::addRow("%s, Add Song", r.route) << r.route << true << r.shown;
        QTest::addRow("%s, Delete Song", r.route) << r.route << false << r.shown;
    }
}

// Whatever the user does to the playlist list, an edit goes to the playlist
// whose songs are shown, and the other file keeps its bytes.
void TestLibrary::onlyAChoiceChangesThePlaylist()
{
    QFETCH(QString, route);
    QFETCH(bool, adding);
    QFETCH(QString, shown);
    Window w;
    const QByteArray one = mkuEntry("one.mp3", "/m/one.mp3"), two = mkuEntry("two.mp3", "/m/two.mp3");
    const QByteArray three = mkuEntry("three.mp3", "/m/three.mp3");
    const QByteArray four = mkuEntry("four.mp3", "/m/four.mp3");
    const QString a = w.file(QStringLiteral("a.mku")), b = w.file(QStringLiteral("b.mku"));
    QVERIFY(writeFile(a, one + two));
    QVERIFY(writeFile(b, three + four));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("a.mku")));

    // Mouse events go to the viewport, as that is the widget of a scroll area that receives them,
    // while the key press below goes to the list itself. Entry 0 is a.mku and entry 1 is b.mku.
    QWidget *const viewport = w.c.File1->viewport();
    const QPoint onA = playlistEntryCentre(w.c.File1, 0), onB = playlistEntryCentre(w.c.File1, 1);
    if (route == u"right click")
        QTest::mouseClick(viewport, Qt::RightButton, {}, onB);
    else if (route == u"middle click")
        QTest::mouseClick(viewport, Qt::MiddleButton, {}, onB);
    else if (route == u"right double-click")
        QTest::mouseDClick(viewport, Qt::RightButton, {}, onB);
    else if (route == u"right drag across")
        dragWith(viewport, Qt::RightButton, onA, onB);
    else if (route == u"middle drag across")
        dragWith(viewport, Qt::MiddleButton, onA, onB);
    else if (route == u"left drag across")
        dragWith(viewport, Qt::LeftButton, onA, onB);
    else
        QTest::keyClick(w.c.File1, Qt::Key_Down);
    // The selection and the rows are both checked: whichever playlist the route leads to, the
    // selected entry and the songs shown must belong together before the edit is made.
    QCOMPARE(w.c.File1->list(w.c.File1->listIndex()), shown);
    const bool onFirst = shown == u"a.mku";
    QCOMPARE(w.titles().size(), 2);
    QCOMPARE(w.c.ListView1->text(1), onFirst ? QStringLiteral("one.mp3") : QStringLiteral("three.mp3"));

    w.setButtons(true);
    if (adding) {
        w.answers = { QStringLiteral("/m/new.mp3") };
        QTest::mouseClick(w.c.CmdAdd, Qt::LeftButton);
    } else {
        // Deleting the first row leaves the second song, so the expected file is just two.mp3 for
        // a.mku or just four.mp3 for b.mku.
        QVERIFY(w.clickRow(1));
        QTest::mouseClick(w.c.CmdDel, Qt::LeftButton);
    }
    const QByteArray added = mkuEntry("new.mp3", "/m/new.mp3");
    // Both files are compared on every row. For "right click, Add Song", a.mku becomes one, two,
    // new and b.mku keeps three, four; for "down key, Delete Song", a.mku keeps one, two and b.mku
    // is left with four.
    QCOMPARE(readAll(a), onFirst ? (adding ? one + two + added : two) : one + two);
    QCOMPARE(readAll(b), onFirst ? three + four : (adding ? three + four + added : four));
    QVERIFY(w.shown.isEmpty());
}

void TestLibrary::editsGoOnlyToTheShownPlaylist_data()
{
    QTest::addColumn<bool>("adding");
    QTest::newRow("Add Song") << true;
    QTest::newRow("Delete Song") << false;
}

// Should the selection ever move without a choice, an edit writes nothing and
// shows the selected playlist instead.
void TestLibrary::editsGoOnlyToTheShownPlaylist()
{
    QFETCH(bool, adding);
    Window w;
    const QByteArray aBytes = mkuEntry("one.mp3", "/m/one.mp3") + mkuEntry("two.mp3", "/m/two.mp3");
    const QByteArray bBytes = mkuEntry("three.mp3", "/m/three.mp3");
    QVERIFY(writeFile(w.file(QStringLiteral("a.mku")), aBytes));
    QVERIFY(writeFile(w.file(QStringLiteral("b.mku")), bBytes));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("a.mku")));
    // A row is selected so that Delete Song has something to delete. Otherwise it could stop at
    // "no song selected" and the files would be unchanged for another reason.
    QVERIFY(w.clickRow(1));
    w.c.File1->setListIndex(1); // b.mku, with no Click
    w.setButtons(true);

    w.answers = { QStringLiteral("/m/new.mp3") };
    QTest::mouseClick(adding ? w.c.CmdAdd : w.c.CmdDel, Qt::LeftButton);
    QCOMPARE(readAll(w.file(QStringLiteral("a.mku"))), aBytes);
    QCOMPARE(readAll(w.file(QStringLiteral("b.mku"))), bBytes);
    // The click did not edit but loaded the songs of the selected playlist, so the rows and the
    // selection agree again.
    QCOMPARE(w.titles(), QStringList { "three.mp3|/m/three.mp3" });
    QCOMPARE(w.answers.size(), 1); // the file dialog was not shown
    QVERIFY(w.shown.isEmpty());
    QCOMPARE(w.buttons(), (Buttons { true, true, true, true, true, true, true }));

    // Now the list is b's copy, and the next edit goes to b.
    QTest::mouseClick(w.c.CmdAdd, Qt::LeftButton);
    // The answer left over from the first click is the one used now, which is why no new one is
    // set. This second click is Add Song on both data rows.
    QCOMPARE(readAll(w.file(QStringLiteral("b.mku"))), bBytes + mkuEntry("new.mp3", "/m/new.mp3"));
    QCOMPARE(readAll(w.file(QStringLiteral("a.mku"))), aBytes);
}

void TestLibrary::dialogLayout()
{
    // The dialog is built on its own, without a library, so this checks only what Form2 sets up
    // itself.
    Form2 dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Playlist Name"));
    QCOMPARE(dialog.size(), QSize(246, 87));
    // Equal minimum and maximum sizes are what make the dialog impossible to resize.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(dialog.Label1->text(), QStringLiteral("Enter Playlist Name"));
    QCOMPARE(dialog.Label1->pos(), QPoint(16, 8));
    QCOMPARE(dialog.Text1->geometry(), QRect(16, 24, 209, 25));
    // Screen readers announce this name. It is checked apart from Label1, as the text of a label
    // beside a field is not by itself the name of the field.
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog.Text1)->text(QAccessible::Name),
        QStringLiteral("Playlist name"));
    QCOMPARE(dialog.Command1->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.Command1->geometry(), QRect(104, 56, 65, 25));
    // Being the default button is what lets Enter in the text field press OK;
    // addPlaylistWhilePlayingKeepsTransport relies on it.
    QVERIFY(dialog.Command1->isDefault());
    QCOMPARE(dialog.Command2->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog.Command2->geometry(), QRect(168, 56, 57, 25));
    QVERIFY(dialog.Text1->text().isEmpty());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The dialog's own focus: the active window is not certain on a loaded machine.
    QCOMPARE(dialog.focusWidget(), dialog.Text1);
}

// The first round leaves text in the field and cancels. If the dialog were kept and shown again,
// the second round would find "typed" instead of an empty field.
void TestLibrary::eachAddPlaylistOpensAFreshDialog()
{
    Window w;
    QVERIFY(w.open());
    QStringList shownNames;
    for (int round = 0; round < 2; ++round) {
        // The handler is set up before AddPls_Click is called, because that call returns only when
        // the dialog has closed. Code placed after it could no longer reach the dialog.
        whenModalOpens<Form2>([&](Form2 &dialog) {
            shownNames << dialog.Text1->text();
            QTest::keyClicks(dialog.Text1, QStringLiteral("typed"));
            QTest::mouseClick(dialog.Command2, Qt::LeftButton);
        });
        w.library->AddPls_Click();
    }
    QCOMPARE(shownNames, (QStringList { QString(), QString() }));
    QCOMPARE(w.files(), QStringList());
}

// Rows that name a created file expect success, with the message columns empty; the others expect
// one error message and a dialog that stays open. Names meant as taken or as paths match what
// addPlaylist puts on disk first: Rock.mku, folder.mku, link.mku and the folder sub.
void TestLibrary::addPlaylist_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("created"); // the new file, or empty
    QTest::addColumn<QString>("message"); // the start of the message shown, or empty
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("textAfter"); // what Text1 holds when the dialog stays open

    const QString taken = QStringLiteral("Playlist already exists.Please enter a different name.");
    const QString takenTitle = QStringLiteral("Playlist Exists.");
    const QString invalid = QStringLiteral("Invalid Playlist Name");
    QTest::newRow("new name") << "Road Trip"
                              << "Road Trip.mku"
                              << ""
                              << ""
                              << "";
    // An empty name is allowed and gives a file called just ".mku", which is hidden on Unix, so
    // Window::files has to ask for hidden entries to find it.
    QTest::newRow("empty name") << ""
                                << ".mku"
                                << ""
                                << ""
                                << "";
    QTest::newRow("spaces kept") << " two "
                                 << " two .mku"
                                 << ""
                                 << ""
                                 << "";
    // Rock.mku exists, and "rOCK" differs from it only in case, so it counts as taken even where
    // the file system would keep the two apart. After a taken name the field is emptied, while
    // after an invalid one the text stays to be corrected.
    QTest::newRow("taken in another case") << "rOCK"
                                           << "" << taken << takenTitle << "";
    // folder.mku is a directory, so the playlist list does not offer it, yet the name is in use on
    // disk. Looking for the name in the list alone would miss it.
    QTest::newRow("taken by a file not listed") << "folder"
                                                << "" << taken << takenTitle << "";
    // A check that follows links would call this name free, since the target does not exist.
    // Creating the file through the link would then make outside.mku outside the Playlist folder.
    QTest::newRow("taken by a dangling link") << "link"
                                              << "" << taken << takenTitle << "";
    QTest::newRow("path separator") << "sub/x"
                                    << ""
                                    << "A playlist name cannot contain \"/\". Please enter a different name."
                                    << invalid << "sub/x";
    QTest::newRow("climbing out") << "../outside"
                                  << ""
                                  << "A playlist name cannot contain \"/\". Please enter a different name."
                                  << invalid << "../outside";
    QTest::newRow("dot") << "."
                         << ""
                         << "\".\" cannot be a playlist name. Please enter a different name." << invalid
                         << ".";
    QTest::newRow("dot dot") << ".."
                             << ""
                             << "\"..\" cannot be a playlist name. Please enter a different name." << invalid
                             << "..";
    // The name is put together from parts because a plain C string would end at the null character
    // and only "a" would be tried.
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << ""
                         << "A playlist name cannot contain a null character. Please enter a different name."
                         << invalid << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // With ".mku" the name is 304 characters long, above the 255 bytes that common Linux file
    // systems allow. The system refuses it, not the library's own rules, so the row gives only the
    // start of the message.
    const QString tooLong(300, u'n');
    QTest::newRow("too long") << tooLong << ""
                              << "The playlist \"" + tooLong + ".mku\" cannot be created: "
                              << "Playlist Not Created" << tooLong;
}

void TestLibrary::addPlaylist()
{
    QFETCH(QString, name);
    QFETCH(QString, created);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, textAfter);

    Window w;
    const QByteArray rock = mkuEntry("a.mp3", "/m/a.mp3");
    QVERIFY(writeFile(w.file(QStringLiteral("Rock.mku")), rock));
    // Three traps beside the real playlist: a directory with a playlist's name, a subfolder that
    // "sub/x" could write into, and a link whose target must not come into being.
    QDir(w.folder).mkdir(QStringLiteral("folder.mku"));
    QDir(w.folder).mkdir(QStringLiteral("sub"));
    QVERIFY(QFile::link(w.root.filePath(QStringLiteral("outside.mku")), w.file(QStringLiteral("link.mku"))));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("Rock.mku")));
    w.setButtons(true);
    // The folder and its parent are listed before the dialog opens, so a file made under any
    // unexpected name is caught, not just the ones the data rows foresee.
    const QStringList filesBefore = w.files();
    const QStringList rootBefore = QDir(w.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    bool stayedOpen = false;
    QString text1;
    bool text1Focused = false;
    // What the dialog looks like after OK has to be copied out here, while it still exists. The
    // checks themselves wait until AddPls_Click has returned.
    whenModalOpens<Form2>([&](Form2 &dialog) {
        dialog.Text1->setText(name);
        QTest::mouseClick(dialog.Command1, Qt::LeftButton);
        stayedOpen = dialog.isVisible();
        text1 = dialog.Text1->text();
        // The dialog need not be the active window under a loaded test run; its
        // focus widget is the one that takes the keys once it is.
        text1Focused = dialog.focusWidget() == dialog.Text1;
    });
    w.library->AddPls_Click();
    QVERIFY(!QApplication::activeModalWidget());

    QCOMPARE(readAll(w.file(QStringLiteral("Rock.mku"))), rock);
    QCOMPARE(QDir(w.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), rootBefore);
    // A name with a slash must not create anything in an existing subfolder either.
    QVERIFY(QDir(w.folder + QStringLiteral("/sub")).isEmpty());
    if (!created.isEmpty()) {
        QVERIFY(w.shown.isEmpty());
        QVERIFY(!stayedOpen);
        QStringList files = filesBefore;
        files << created;
        files.sort();
        // Both lists are sorted the same way before they are compared, since the order QDir gives
        // need not be that of QStringList::sort.
        QStringList after = w.files();
        after.sort();
        QCOMPARE(after, files);
        QCOMPARE(readAll(w.file(created)), QByteArray());
        QCOMPARE(w.c.ListView1->count(), 0);
        // The new playlist is in the list but not chosen, and the songs of Rock.mku are cleared
        // from view. The user has to choose the new one before adding songs to it, which is why
        // Add is off below.
        QCOMPARE(w.c.File1->listIndex(), -1);
        QVERIFY(!w.c.File1->findItems(created, Qt::MatchExactly).isEmpty());
        QCOMPARE(w.panelShown, 1);
        // Nothing is open on the device, so the transport goes off too.
        QCOMPARE(w.buttons(), (Buttons { false, false, false, false, false, false, false }));
    } else {
        QCOMPARE(w.shown.size(), 1);
        QVERIFY2(w.shown.first().text.startsWith(message), qPrintable(w.shown.first().text));
        QCOMPARE(w.shown.first().title, title);
        QCOMPARE(w.shown.first().icon, Messenger::Icon::Error);
        QVERIFY(stayedOpen);
        QCOMPARE(text1, textAfter);
        QVERIFY(text1Focused);
        // A refused name leaves everything as it was: the files, the rows, the chosen playlist and
        // all the buttons.
        QCOMPARE(w.files(), filesBefore);
        QCOMPARE(w.titles(), QStringList { "a.mp3|/m/a.mp3" });
        QCOMPARE(w.c.File1->list(w.c.File1->listIndex()), QStringLiteral("Rock.mku"));
        QCOMPARE(w.panelShown, 0);
        QCOMPARE(w.buttons(), (Buttons { true, true, true, true, true, true, true }));
    }
    QVERIFY(!QFileInfo::exists(w.root.filePath(QStringLiteral("outside.mku"))));
}

// Differs from the "new name" row of addPlaylist only in that the device is playing. Add and
// Delete still go off, as no playlist is chosen afterwards, but the five transport buttons stay on
// so that the song can still be stopped or skipped.
void TestLibrary::addPlaylistWhilePlayingKeepsTransport()
{
    Window w;
    QVERIFY(w.open());
    w.device.deviceMode = MediaDevice::Mode::Playing;
    w.setButtons(true);
    whenModalOpens<Form2>([](Form2 &dialog) {
        QTest::keyClicks(dialog.Text1, QStringLiteral("Live"));
        QTest::keyClick(dialog.Text1, Qt::Key_Return); // Enter presses OK
    });
    w.library->AddPls_Click();
    QCOMPARE(w.files(), QStringList { "Live.mku" });
    QCOMPARE(w.buttons(), (Buttons { false, false, true, true, true, true, true }));
    QVERIFY(!w.device.log.contains(QStringLiteral("stop")));
}

// With no folder for playlists nothing is made, at the root or anywhere else.
void TestLibrary::addPlaylistWithoutAFolder()
{
    Window w(false);
    QVERIFY(w.open());
    // The process id keeps the name apart from files of other runs, which matters because the
    // places searched below are outside the temporary folder.
    const QString name = QStringLiteral("orvatune-no-folder-%1").arg(QCoreApplication::applicationPid());
    bool stayedOpen = false;
    whenModalOpens<Form2>([&](Form2 &dialog) {
        dialog.Text1->setText(name);
        QTest::mouseClick(dialog.Command1, Qt::LeftButton);
        stayedOpen = dialog.isVisible();
    });
    w.library->AddPls_Click();
    // With an empty folder, joining folder, "/" and name gives a path at the root of the file
    // system. The bare name would land in the working directory, so both are looked at.
    const QString atRoot = QStringLiteral("/") + name + QStringLiteral(".mku");
    const bool made = QFile::exists(atRoot) || QFile::exists(name + QStringLiteral(".mku"));
    // Both files are removed before the first check, because a QVERIFY that fails leaves the
    // function at once and would leave them behind.
    QFile::remove(atRoot);
    QFile::remove(name + QStringLiteral(".mku"));
    QVERIFY(!made);
    QVERIFY(stayedOpen);
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().title, QStringLiteral("Playlist Not Created"));
    QCOMPARE(w.shown.first().text,
        QStringLiteral("The playlist \"%1.mku\" cannot be created: there is no folder for playlists, as the "
                       "user has no home folder.")
            .arg(name));
}

void TestLibrary::dialogClosedWithoutOk_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("close box") << "close";
}

// Each way of closing is tried after text has been typed, so that a dialog which took the text on
// closing would leave an "Unwanted.mku" behind.
void TestLibrary::dialogClosedWithoutOk()
{
    QFETCH(QString, how);
    Window w;
    QVERIFY(writeFile(w.file(QStringLiteral("Rock.mku")), mkuEntry("a.mp3", "/m/a.mp3")));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("Rock.mku")));
    const Buttons before = w.buttons();
    bool closed = false;
    whenModalOpens<Form2>([&](Form2 &dialog) {
        QTest::keyClicks(dialog.Text1, QStringLiteral("Unwanted"));
        if (how == u"cancel")
            QTest::mouseClick(dialog.Command2, Qt::LeftButton);
        else if (how == u"escape")
            QTest::keyClick(dialog.Text1, Qt::Key_Escape);
        else
            dialog.close();
        // Read inside the handler, so it shows that the button, the key or the close itself shut
        // the dialog.
        closed = !dialog.isVisible();
    });
    w.library->AddPls_Click();
    QVERIFY(closed);
    QCOMPARE(w.files(), QStringList { "Rock.mku" });
    QCOMPARE(w.titles(), QStringList { "a.mp3|/m/a.mp3" });
    QCOMPARE(w.c.File1->listIndex(), 0);
    QCOMPARE(w.buttons(), before);
    QCOMPARE(w.panelShown, 0);
    QVERIFY(w.shown.isEmpty());
}

void TestLibrary::deletePlaylist()
{
    Window w;
    QVERIFY(writeFile(w.file(QStringLiteral("a.mku")), mkuEntry("one.mp3", "/m/one.mp3")));
    QVERIFY(writeFile(w.file(QStringLiteral("b.mku")), mkuEntry("two.mp3", "/m/two.mp3")));
    const QString target = w.root.filePath(QStringLiteral("target.mku"));
    QVERIFY(writeFile(target, mkuEntry("kept.mp3", "/m/kept.mp3")));
    // The link sits in the Playlist folder and its target outside it, so the last part of the test
    // can tell deleting the link from deleting what it leads to.
    QVERIFY(QFile::link(target, w.file(QStringLiteral("alias.mku"))));
    QVERIFY(w.open());

    // Nothing selected: a message and nothing deleted.
    w.library->DelPls_Click();
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().text, QStringLiteral("No Playlist selected."));
    QCOMPARE(w.shown.first().title, QStringLiteral("No Playlist"));
    QCOMPARE(w.shown.first().icon, Messenger::Icon::Exclamation);
    QCOMPARE(w.files(), (QStringList { "a.mku", "alias.mku", "b.mku" }));
    QCOMPARE(w.panelShown, 0);

    QVERIFY(w.choose(QStringLiteral("a.mku")));
    const Buttons buttons = w.buttons();
    w.library->DelPls_Click();
    // The count is still 1, so a deletion brings up no further message, not even a question.
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.files(), (QStringList { "alias.mku", "b.mku" }));
    // No neighbour is selected in place of the deleted entry. A second Delete Playlist then finds
    // nothing selected instead of taking the next file.
    QCOMPARE(w.c.File1->listIndex(), -1);
    QCOMPARE(w.c.File1->listCount(), 2);
    QCOMPARE(w.panelShown, 1);
    QCOMPARE(w.titles(), QStringList { "one.mp3|/m/one.mp3" }); // its songs stay shown
    QCOMPARE(w.buttons(), buttons);

    // A link goes, what it points to stays.
    QVERIFY(w.choose(QStringLiteral("alias.mku")));
    // Choosing the link read its songs through it, but deleting works on the link itself.
    w.library->DelPls_Click();
    QCOMPARE(w.files(), QStringList { "b.mku" });
    QCOMPARE(readAll(target), mkuEntry("kept.mp3", "/m/kept.mp3"));

    // Add Song after deleting the shown playlist asks for a playlist.
    w.c.CmdAdd->setEnabled(true);
    // The deletion left no playlist selected, so Add Song has nowhere to write and says so,
    // although the button is on and songs are still shown.
    QTest::mouseClick(w.c.CmdAdd, Qt::LeftButton);
    QCOMPARE(w.shown.size(), 2);
    QCOMPARE(w.shown.last().text, QStringLiteral("No Playlist selected.Please select a playlist."));
    QCOMPARE(w.shown.last().title, QStringLiteral("No Playlist Selected"));
    QCOMPARE(w.shown.last().icon, Messenger::Icon::Exclamation);
}

void TestLibrary::addSong()
{
    Window w;
    QVERIFY(writeFile(w.file(QStringLiteral("p.mku")), QByteArray()));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("p.mku")));
    QCOMPARE(w.buttons(), (Buttons { true, true, false, false, false, false, false }));

    // Cancelled: nothing changes.
    w.answers = { QString() };
    // The empty answer stands for a cancelled file dialog. That it has been taken from the list
    // shows the dialog was asked, so the unchanged file is the result of cancelling and not of an
    // earlier refusal.
    QTest::mouseClick(w.c.CmdAdd, Qt::LeftButton);
    QVERIFY(w.answers.isEmpty());
    QCOMPARE(w.c.ListView1->count(), 0);
    QCOMPARE(readAll(w.file(QStringLiteral("p.mku"))), QByteArray());
    QCOMPARE(w.buttons(), (Buttons { true, true, false, false, false, false, false }));

    // Switched off by hand so that the check after the add can show that adding a song turns
    // Delete back on, along with Prev and Next.
    w.c.CmdDel->setEnabled(false);
    // The comma, the spaces and the upper-case extension must all survive being written and read
    // again. The title is the file name with its extension, "01 Opening Night.MP3".
    const QString song = QStringLiteral("/music/Some Band, Live/01 Opening Night.MP3");
    w.answers = { song };
    QTest::mouseClick(w.c.CmdAdd, Qt::LeftButton);
    QCOMPARE(w.titles(), QStringList { "01 Opening Night.MP3|" + song });
    QVERIFY(w.c.ListView1->key(1).isEmpty());
    QCOMPARE(readAll(w.file(QStringLiteral("p.mku"))), mkuEntry("01 Opening Night.MP3", song));
    QCOMPARE(w.buttons(), (Buttons { true, true, false, false, false, true, true }));

    // The same file again: two rows, and the file holds both.
    w.answers = { song };
    QTest::mouseClick(w.c.CmdAdd, Qt::LeftButton);
    QCOMPARE(w.c.ListView1->count(), 2);
    QCOMPARE(readAll(w.file(QStringLiteral("p.mku"))),
        mkuEntry("01 Opening Night.MP3", song) + mkuEntry("01 Opening Night.MP3", song));
    QVERIFY(w.shown.isEmpty());

    // Choosing the playlist again reads back what was written.
    QVERIFY(w.choose(QStringLiteral("p.mku")));
    // The rows up to here came from the edits; now they come from the file, so this checks that
    // what was written can also be read.
    QCOMPARE(w.c.ListView1->count(), 2);
    QCOMPARE(w.c.ListView1->path(2), song);
}

void TestLibrary::addSongRefusals()
{
    Window w;
    const QByteArray old = mkuEntry("a.mp3", "/m/a.mp3");
    QVERIFY(writeFile(w.file(QStringLiteral("p.mku")), old));
    QVERIFY(w.open());

    // No playlist chosen: the dialog is not shown.
    w.answers = { QStringLiteral("/m/b.mp3") };
    // The handler is called directly, so the check does not depend on whether the button is
    // enabled before a playlist has been chosen.
    w.library->CmdAdd_Click();
    QCOMPARE(w.answers.size(), 1);
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().text, QStringLiteral("No Playlist selected.Please select a playlist."));

    QVERIFY(w.choose(QStringLiteral("p.mku")));
    const Buttons buttons = w.buttons();
    // The third path has its quote in the folder name only: its title, c.mp3, is acceptable, so
    // the whole path has to be checked and not just the title. The others cover a quote in the
    // file name, a line feed and a carriage return.
    for (const QString &bad : { QStringLiteral("/m/say \"hi\".mp3"), QStringLiteral("/m/two\nlines.mp3"),
             QStringLiteral("/m/a\"b/c.mp3"), QStringLiteral("/m/cr\r.wav") }) {
        w.shown.clear();
        w.answers = { bad };
        QTest::mouseClick(w.c.CmdAdd, Qt::LeftButton);
        QCOMPARE(w.shown.size(), 1);
        QCOMPARE(w.shown.first().title, QStringLiteral("Song Not Added"));
        QVERIFY(w.shown.first().text.contains(QStringLiteral("double quote or a line break")));
        QCOMPARE(w.titles(), QStringList { "a.mp3|/m/a.mp3" });
        QCOMPARE(readAll(w.file(QStringLiteral("p.mku"))), old);
        // After a successful add Prev and Next would be on; here they stay as they were, so the
        // refusal comes before the buttons are touched.
        QCOMPARE(w.buttons(), buttons);
    }
}

// Deletes the middle row first, then the last, then the only one left, with the file compared
// after the first and the final step. The row numbers refer to the list as the earlier deletions
// left it: the second click on row 2 hits c.mp3.
void TestLibrary::deleteSong()
{
    Window w;
    const QByteArray a = mkuEntry("a.mp3", "/m/a.mp3"), b = mkuEntry("b.wav", "/m/b.wav"),
                     c = mkuEntry("c.mp3", "/m/c.mp3");
    QVERIFY(writeFile(w.file(QStringLiteral("p.mku")), a + b + c));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("p.mku")));
    w.setButtons(true);

    QVERIFY(w.clickRow(2));
    QTest::mouseClick(w.c.CmdDel, Qt::LeftButton);
    QCOMPARE(w.titles(), (QStringList { "a.mp3|/m/a.mp3", "c.mp3|/m/c.mp3" }));
    QCOMPARE(readAll(w.file(QStringLiteral("p.mku"))), a + c);
    QCOMPARE(w.buttons(), (Buttons { true, true, true, true, true, true, true }));

    QVERIFY(w.clickRow(2));
    QTest::mouseClick(w.c.CmdDel, Qt::LeftButton);
    QVERIFY(w.clickRow(1));
    QTest::mouseClick(w.c.CmdDel, Qt::LeftButton);
    QCOMPARE(w.c.ListView1->count(), 0);
    QCOMPARE(readAll(w.file(QStringLiteral("p.mku"))), QByteArray());
    // With the last song gone, only Add stays on. The playlist file itself remains, with no bytes
    // in it.
    QCOMPARE(w.buttons(), (Buttons { true, false, false, false, false, false, false }));
    QVERIFY(w.shown.isEmpty());
    QVERIFY(w.device.log.isEmpty());
}

void TestLibrary::deleteSongWithoutSelection()
{
    Window w;
    const QByteArray bytes = mkuEntry("a.mp3", "/m/a.mp3") + mkuEntry("b.mp3", "/m/b.mp3");
    QVERIFY(writeFile(w.file(QStringLiteral("p.mku")), bytes));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("p.mku")));
    w.setButtons(true);

    // No song selected: a message, nothing changes.
    w.library->CmdDel_Click();
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().text, QStringLiteral("Please select a song to remove."));
    QCOMPARE(w.shown.first().title, QStringLiteral("No Song Selected"));
    QCOMPARE(w.shown.first().icon, Messenger::Icon::Exclamation);
    QCOMPARE(w.c.ListView1->count(), 2);

    // No playlist selected: the row leaves the list, the message shows, no file is written.
    w.c.File1->setListIndex(-1);
    // The songs are still shown although no playlist is chosen, so a row can be selected. Deleting
    // it changes the view alone, because there is no file the edit could belong to.
    QVERIFY(w.clickRow(1));
    QTest::mouseClick(w.c.CmdDel, Qt::LeftButton);
    QCOMPARE(w.shown.size(), 2);
    QCOMPARE(w.shown.last().text, QStringLiteral("Please select a song to remove."));
    QCOMPARE(w.titles(), QStringList { "b.mp3|/m/b.mp3" });
    QCOMPARE(readAll(w.file(QStringLiteral("p.mku"))), bytes);
    QCOMPARE(w.files(), QStringList { "p.mku" });
    QCOMPARE(w.buttons(), (Buttons { true, true, true, true, true, true, true }));
}

void TestLibrary::songEditWhenTheSaveFails_data()
{
    QTest::addColumn<bool>("adding");
    QTest::newRow("Add Song") << true;
    QTest::newRow("Delete Song") << false;
}

void TestLibrary::songEditWhenTheSaveFails()
{
    QFETCH(bool, adding);
    Window w;
    QByteArray old;
    // 500 entries make a file well above the limit of 1024 set below, and it stays above it with
    // one song fewer, so both Add Song and Delete Song run into the limit.
    for (int i = 0; i < 500; ++i)
        old += mkuEntry(QStringLiteral("song %1.mp3").arg(i), QStringLiteral("/music/song %1.mp3").arg(i));
    QVERIFY(writeFile(w.file(QStringLiteral("big.mku")), old));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("big.mku")));
    // A successful Add Song turns these two on, as addSong shows. Starting with them off lets the
    // comparison at the end notice if a failed one does the same.
    w.c.CmdPrev->setEnabled(false);
    w.c.CmdNext->setEnabled(false);
    QVERIFY(w.clickRow(3));
    const Buttons buttons = w.buttons();

    w.answers = { QStringLiteral("/music/new.mp3") };
    {
        // The limit holds for the click alone. It is lifted at the end of the block, before the
        // checks.
        const FileSizeLimit limit(1024);
        QTest::mouseClick(adding ? w.c.CmdAdd : w.c.CmdDel, Qt::LeftButton);
    }
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().title, QStringLiteral("Playlist Not Saved"));
    QVERIFY2(w.shown.first().text.startsWith(QStringLiteral("The playlist \"big.mku\" could not be saved: ")),
        qPrintable(w.shown.first().text));
    // This is the system's reason for a write beyond the limit. Its wording belongs to the
    // platform, so only a part is looked for and case is ignored.
    QVERIFY2(w.shown.first().text.contains(QStringLiteral("too large"), Qt::CaseInsensitive),
        qPrintable(w.shown.first().text));
    QCOMPARE(w.shown.first().icon, Messenger::Icon::Error);
    // The list as the file still has it, the chosen row still chosen.
    QCOMPARE(w.c.ListView1->count(), 500);
    // Rows count from 1 and the songs from 0, so row 3 is "song 2.mp3" and row 500 is "song
    // 499.mp3".
    QCOMPARE(w.c.ListView1->text(3), QStringLiteral("song 2.mp3"));
    QCOMPARE(w.c.ListView1->path(500), QStringLiteral("/music/song 499.mp3"));
    QCOMPARE(w.c.ListView1->selectedIndex(), 3);
    // The old content must be there in full, so a save that fails partway may not have cut or
    // overwritten the playlist.
    QCOMPARE(readAll(w.file(QStringLiteral("big.mku"))), old);
    // Window::files also lists hidden entries, so this shows that the failed save left no partly
    // written file beside the playlist.
    QCOMPARE(w.files(), QStringList { "big.mku" });
    QCOMPARE(w.buttons(), buttons);
}

void TestLibrary::aLinkedPlaylistIsNotWritten_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<bool>("outside"); // the link points out of the Playlist folder
    QTest::newRow("Add Song, target outside") << true << true;
    QTest::newRow("Delete Song, target outside") << false << true;
    QTest::newRow("Add Song, target beside it") << true << false;
}

// A playlist that is a symbolic link is read, but a save neither follows the
// link nor replaces it: the edit is refused with the save-failure message.
void TestLibrary::aLinkedPlaylistIsNotWritten()
{
    QFETCH(bool, adding);
    QFETCH(bool, outside);
    Window w;
    const QByteArray bytes = mkuEntry("a.mp3", "/m/a.mp3") + mkuEntry("b.mp3", "/m/b.mp3");
    // The outside target does not even have a playlist's extension: a save that followed the link
    // would overwrite some unrelated file. With the target beside the link, being in the same
    // folder must make no difference.
    const QString target
        = outside ? w.root.filePath(QStringLiteral("victim.conf")) : w.file(QStringLiteral("real.mku"));
    QVERIFY(writeFile(target, bytes));
    QVERIFY(QFile::link(target, w.file(QStringLiteral("link.mku"))));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("link.mku")));
    QCOMPARE(w.c.ListView1->count(), 2);
    QVERIFY(w.clickRow(2));

    w.answers = { QStringLiteral("/m/new.mp3") };
    QTest::mouseClick(adding ? w.c.CmdAdd : w.c.CmdDel, Qt::LeftButton);
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().title, QStringLiteral("Playlist Not Saved"));
    QVERIFY2(
        w.shown.first().text.startsWith(QStringLiteral("The playlist \"link.mku\" could not be saved: ")),
        qPrintable(w.shown.first().text));
    QCOMPARE(readAll(target), bytes);
    // The link must still be a link to the same place. A save that writes a new file and renames
    // it over the old name would leave the target alone but turn link.mku into an ordinary file.
    QCOMPARE(QFileInfo(w.file(QStringLiteral("link.mku"))).symLinkTarget(), target);
    // The edit is taken back in the view as well: no new row after Add Song, and row 2 still there
    // after Delete Song.
    QCOMPARE(w.titles(), (QStringList { "a.mp3|/m/a.mp3", "b.mp3|/m/b.mp3" }));
    QStringList files = w.files();
    QCOMPARE(files, outside ? QStringList { "link.mku" } : (QStringList { "link.mku", "real.mku" }));
}

void TestLibrary::anUnreadablePlaylistIsNotEdited_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason"); // part of the system's reason shown
    QTest::newRow("no read permission") << "mode 0200"
                                        << "Permission denied";
    // On Linux this file can be opened, but reading from its start fails, so the error comes from
    // the read and not from the open.
    QTest::newRow("a read that fails") << "link to /proc/self/mem"
                                       << "Input/output error";
    // The playlist is linked to itself, so opening it fails when the system gives up following the
    // link.
    QTest::newRow("a link that loops") << "link loop"
                                       << "Too many levels of symbolic links";
    QTest::newRow("no longer a file") << "folder"
                                      << "not a regular file";
}

// A playlist that is listed but cannot be read is shown empty with its name and
// the reason, and Add Song and Delete Song leave it alone until it is chosen
// again and reads.
void TestLibrary::anUnreadablePlaylistIsNotEdited()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    Window w;
    const QString p = w.file(QStringLiteral("p.mku"));
    QVERIFY(writeFile(p, playlistOf(QStringLiteral("a b"))));
    QVERIFY(w.open());
    // The file is spoiled only after open, when the list already offers it as an ordinary
    // playlist. Spoiled earlier, it might not be listed and could not be chosen.
    if (how == u"mode 0200") {
        QVERIFY(QFile::setPermissions(p, QFile::WriteOwner));
    } else {
        // The old file has to go first, since neither a link nor a folder can be made under a name
        // that is in use.
        QVERIFY(QFile::remove(p));
        if (how == u"link to /proc/self/mem")
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), p));
        else if (how == u"link loop")
            QVERIFY(QFile::link(p, p));
        else
            QVERIFY(QDir().mkdir(p));
    }

    QVERIFY(w.choose(QStringLiteral("p.mku")));
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().title, QStringLiteral("Playlist Not Read"));
    QCOMPARE(w.shown.first().icon, Messenger::Icon::Error);
    QVERIFY2(w.shown.first().text.startsWith(QStringLiteral("The playlist \"p.mku\" cannot be read: ")),
        qPrintable(w.shown.first().text));
    QVERIFY2(w.shown.first().text.contains(reason), qPrintable(w.shown.first().text));
    QCOMPARE(w.c.ListView1->count(), 0);
    // Add and Delete come on even though the read failed. What protects the file is the refusal
    // inside the handlers, which the clicks further down check.
    QCOMPARE(w.buttons(), (Buttons { true, true, false, false, false, false, false }));

    // Readable again, but not chosen again: both edits are still refused.
    if (how == u"folder")
        QVERIFY(QDir().rmdir(p));
    else if (how == u"mode 0200")
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner));
    else
        QVERIFY(QFile::remove(p));
    // The file with mode 0200 kept its bytes and only needed its permissions back; in the other
    // cases the playlist has to be written anew.
    if (how != u"mode 0200")
        QVERIFY(writeFile(p, playlistOf(QStringLiteral("a b"))));
    const ShownMessage refused { QStringLiteral(
                                     "The playlist \"p.mku\" cannot be read, so it cannot be changed. "
                                     "Choose it again once it can be read."),
        QStringLiteral("Playlist Not Read"), Messenger::Icon::Exclamation };
    w.answers = { QStringLiteral("/m/new.mp3") };
    // No row is selected, as the list is empty, yet Delete Song gives this message too and not the
    // one asking for a song. That the playlist was not read is therefore looked at before the
    // selection.
    for (QPushButton *edit : { w.c.CmdAdd, w.c.CmdDel }) {
        w.shown.clear();
        QTest::mouseClick(edit, Qt::LeftButton);
        QCOMPARE(w.shown, QList<ShownMessage> { refused });
    }
    QCOMPARE(w.answers.size(), 1); // the file dialog was not shown
    // The file could be written by now, so an edit based on the empty list would have wiped out a
    // and b. This is the loss that the refusal prevents.
    QCOMPARE(readAll(p), playlistOf(QStringLiteral("a b")));

    // Chosen again, it reads and takes edits.
    w.shown.clear();
    QVERIFY(w.choose(QStringLiteral("p.mku")));
    QCOMPARE(w.c.ListView1->count(), 2);
    // Uses the answer that the refused clicks left untouched. The new song goes after the two that
    // were read, giving "a b new".
    QTest::mouseClick(w.c.CmdAdd, Qt::LeftButton);
    QCOMPARE(readAll(p), playlistOf(QStringLiteral("a b new")));
    QVERIFY(w.shown.isEmpty());
}

// A playlist that read when chosen but no longer reads when an edit is to be
// written: nothing is written, the list is emptied, and it says why.
void TestLibrary::aPlaylistThatStopsReadingIsNotWritten()
{
    Window w;
    const QString p = w.file(QStringLiteral("p.mku"));
    QVERIFY(writeFile(p, playlistOf(QStringLiteral("a b"))));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("p.mku")));
    QVERIFY(w.clickRow(1));
    QVERIFY(QFile::remove(p));
    // The path now leads to something that opens but cannot be read. The playlist is also a link,
    // yet the message expected is the one about reading, so the edit reads the file again before
    // it comes to saving.
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), p));

    w.answers = { QStringLiteral("/m/new.mp3") };
    QTest::mouseClick(w.c.CmdAdd, Qt::LeftButton);
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().title, QStringLiteral("Playlist Not Read"));
    QCOMPARE(
        w.shown.first().text, QStringLiteral("The playlist \"p.mku\" cannot be read: Input/output error."));
    // The rows read earlier are taken away, as they can no longer be checked against the file.
    // From here on the playlist is treated like one that failed to read when it was chosen.
    QCOMPARE(w.c.ListView1->count(), 0);
    QCOMPARE(QFileInfo(p).symLinkTarget(), QStringLiteral("/proc/self/mem"));
    // And it stays refused until it is chosen again.
    QTest::mouseClick(w.c.CmdDel, Qt::LeftButton);
    QCOMPARE(w.shown.size(), 2);
    QVERIFY(w.shown.last().text.endsWith(
        QStringLiteral("cannot be changed. Choose it again once it can be read.")));
}

void TestLibrary::anEditMadeElsewhereIsKept_data()
{
    QTest::addColumn<QString>("before"); // the file when chosen
    QTest::addColumn<int>("selected"); // the row the user clicks
    QTest::addColumn<QByteArray>("elsewhere"); // what another program writes then
    QTest::addColumn<bool>("adding"); // Add Song "new", or Delete Song of the selected row
    QTest::addColumn<QString>("after"); // the song list afterwards
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<QByteArray>("file"); // the file afterwards
    QTest::addColumn<QString>("title"); // the message shown, if any; %1 is the selected song
    QTest::addColumn<QString>("text");

    // The list shows a b while the file already holds a b c. The add is applied to what the file
    // holds now, giving a b c new, so the other program's song is kept, and b stays selected at
    // row 2.
    QTest::newRow("added there, Add Song here")
        << "a b" << 2 << playlistOf("a b c") << true << "a b c new" << 2 << playlistOf("a b c new") << ""
        << "";
    // Row 2 is b, which the file no longer has. Going by the row number would delete c instead;
    // the edit changes nothing, shows a c with no selection and says that b is gone.
    QTest::newRow("the row removed there, Delete Song here")
        << "a b c" << 2 << playlistOf("a c") << false << "a c" << 0 << playlistOf("a c") << "Song Not Removed"
        << "The playlist \"p.mku\" was changed by another program and no longer holds \"%1\". It is shown "
           "as it is now.";
    // Made again with the songs shown and the edit: nothing the user sees is lost.
    QTest::newRow("the file deleted there, Add Song here")
        << "a b" << 1 << QByteArray("<deleted>") << true << "a b new" << 1 << playlistOf("a b new") << ""
        << "";
    // The file is made again from the songs shown, less the deleted one: a b with row 1 deleted
    // gives a file holding b. The deleted row was the selected one, so nothing is selected
    // afterwards.
    QTest::newRow("the file deleted there, Delete Song here")
        << "a b" << 1 << QByteArray("<deleted>") << false << "b" << 0 << playlistOf("b") << ""
        << "";
}

// What PlaylistEdit finds when another program changed the shown playlist
// reaches the song list and the user (the rules themselves: tst_playlistedit).
void TestLibrary::anEditMadeElsewhereIsKept()
{
    QFETCH(QString, before);
    QFETCH(int, selected);
    QFETCH(QByteArray, elsewhere);
    QFETCH(bool, adding);
    QFETCH(QString, after);
    QFETCH(int, selectedAfter);
    QFETCH(QByteArray, file);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Window w;
    const QString p = w.file(QStringLiteral("p.mku"));
    QVERIFY(writeFile(p, playlistOf(before)));
    QVERIFY(w.open());
    QVERIFY(w.choose(QStringLiteral("p.mku")));
    QVERIFY(w.clickRow(selected));
    // The title is noted before the edit, since the row may be gone afterwards. It takes the place
    // of %1 in the expected message and is compared with the row that is selected at the end.
    const QString chosen = w.c.ListView1->text(selected);
    // "<deleted>" is a marker and not file content: it tells the test to remove the file instead
    // of writing to it.
    if (elsewhere == "<deleted>")
        QVERIFY(QFile::remove(p));
    else
        QVERIFY(writeFile(p, elsewhere));

    w.answers = { QStringLiteral("/m/new.mp3") };
    QTest::mouseClick(adding ? w.c.CmdAdd : w.c.CmdDel, Qt::LeftButton);
    QCOMPARE(readAll(p), file);
    // The rows are turned back into playlist bytes so that they can be compared with playlistOf,
    // which checks titles, paths and order together.
    QByteArray shown;
    for (const Song &song : w.c.ListView1->songModel()->songs())
        shown += mkuEntry(song.text().toString(), song.path().toString());
    QCOMPARE(shown, playlistOf(after));
    QCOMPARE(w.c.ListView1->selectedIndex(), selectedAfter);
    // Comparing the title and not just the number shows that the same song stayed selected, and
    // not merely some song in that row.
    if (selectedAfter != 0)
        QCOMPARE(w.c.ListView1->text(selectedAfter), chosen);
    QCOMPARE(w.shown.size(), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty()) {
        QCOMPARE(w.shown.first().title, title);
        QCOMPARE(w.shown.first().text, text.arg(chosen));
    }
    if (elsewhere == "<deleted>") {
        // The list still offers it, chosen, and a further edit is written to it.
        QCOMPARE(w.c.File1->listIndex(), 0);
        QVERIFY(w.clickRow(1));
        QTest::mouseClick(w.c.CmdDel, Qt::LeftButton);
        // Cutting off the first word gives the songs left after deleting row 1: "a b new" becomes
        // "b new", and "b" becomes an empty playlist.
        QCOMPARE(readAll(p), playlistOf(after.section(u' ', 1)));
    }
}

void TestLibrary::fileDialogMatchesAnyCase()
{
    QTemporaryDir dir;
    // The names differ in the case of the extension, and e.mp3.txt has .mp3 in the middle, so it
    // shows that the pattern must match the end of the name.
    for (const char *name : { "a.MP3", "b.mp3", "c.Wav", "d.txt", "e.mp3.txt" })
        QVERIFY(writeFile(dir.filePath(QString::fromLatin1(name)), "x"));
    const std::unique_ptr<QFileDialog> dialog = FileDialogChooser::makeDialog(nullptr);
    QCOMPARE(dialog->nameFilters(), (QStringList { "MP3 (*.mp3)", "WAV (*.wav)" }));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->setDirectory(dir.path());
    dialog->show();
    // The types are offered by their names alone; the patterns stay in the filters.
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->count(), 2);
    QCOMPARE(types->itemText(0), QStringLiteral("MP3"));
    QCOMPARE(types->itemText(1), QStringLiteral("WAV"));
    QCOMPARE(types->currentText(), QStringLiteral("MP3")); // chosen when it opens

    // The lists are looked up by the object names Qt gives the parts of its own file dialog. The
    // system's native dialog has no such child widgets, so this works only as long as makeDialog
    // does not use it.
    auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    QVERIFY(view);
    // Reads the names below the view's root index, which is the folder shown. They are sorted
    // because the view's own order is of no interest here.
    const auto shown = [&] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int i = 0; i < view->model()->rowCount(root); ++i)
            names << view->model()->index(i, 0, root).data().toString();
        names.sort();
        return names;
    };
    // Qt reads the folder in the background, so the rows may not be there yet. The comparison is
    // repeated until it holds or its time runs out, and the same goes for the change of filter
    // below.
    QTRY_COMPARE(shown(), (QStringList { "a.MP3", "b.mp3" }));
    dialog->selectNameFilter(QStringLiteral("WAV (*.wav)"));
    QTRY_COMPARE(shown(), QStringList { "c.Wav" });
    dialog->reject();
}

void TestLibrary::editsWaitForWhatIsUnderWay_data()
{
    // Steps: "A" and "B" choose a playlist, "2" clicks row 2, "+" is Add Song
    // of new.mp3, "-" Delete Song; "|" holds the worker from there (its jobs
    // wait, the window answers) until the end, when it is let go.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("shown"); // the song list afterwards
    QTest::addColumn<QString>("a"); // the files afterwards
    QTest::addColumn<QString>("b");
    // Choosing a playlist resets the song list once, while adding or deleting a song does not
    // reset it. The number therefore tells how many of the waiting choices were really loaded.
    QTest::addColumn<int>("resets"); // of the song list, from the hold on
    QTest::addColumn<QString>("message"); // the title of the one message shown, if any

    // Two choices in a row come to one: the single reset shows that A was never put on show before
    // B.
    QTest::newRow("choose A, then B, quickly") << "| A B"
                                               << "b1 b2"
                                               << "a1 a2"
                                               << "b1 b2" << 1 << "";
    // Add Song is clicked before the songs of A are there. It must wait for them, or new would be
    // added to an empty or wrong list; the one reset is the loading of A.
    QTest::newRow("Add Song while A loads") << "| A +"
                                            << "a1 a2 new"
                                            << "a1 a2 new"
                                            << "b1 b2" << 1 << "";
    // Row 1, a1, is selected when the hold begins. The add runs first and gives a1 a2 new, then
    // the delete takes a1 out of that, which leaves a2 new both in the list and in the file.
    QTest::newRow("Delete Song while a save is in flight") << "A 1 | + -"
                                                           << "a2 new"
                                                           << "a2 new"
                                                           << "b1 b2" << 0 << "";
    // The first delete removes a1 and with it the selection. The second finds nothing selected
    // when its turn comes and says so, rather than taking a2, which has moved up to row 1.
    QTest::newRow("Delete Song twice while a save is in flight") << "A 1 | - -"
                                                                 << "a2"
                                                                 << "a2"
                                                                 << "b1 b2" << 0 << "No Song Selected";
    QTest::newRow("choose B while a save of A is in flight") << "A | + B"
                                                             << "b1 b2"
                                                             << "a1 a2 new"
                                                             << "b1 b2" << 1 << "";
    // The choices of A and B have an edit between them, so neither may be dropped: A has to be
    // loaded for its add to have a list to work on. That makes two resets, and each file gets its
    // own new song.
    QTest::newRow("Add Song to A, Add Song to B, all held") << "| A + B +"
                                                            << "b1 b2 new"
                                                            << "a1 a2 new"
                                                            << "b1 b2 new" << 2 << "";
}

// Edits wait for what the worker has under way, then run in the order made,
// each on the list as the job before it left it: none is lost, none goes to
// another playlist, and the bytes on disk are those of every edit.
void TestLibrary::editsWaitForWhatIsUnderWay()
{
    QFETCH(QString, steps);
    QFETCH(QString, shown);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, resets);
    QFETCH(QString, message);
    // With no waiting, a click returns while its job is still under way, so several steps can pile
    // up. With the default patience each click would wait for its job, which could not end while
    // the worker is held.
    Window w(true, std::chrono::milliseconds(0)); // no job is waited for
    QVERIFY(writeFile(w.file(QStringLiteral("a.mku")), playlistOf(QStringLiteral("a1 a2"))));
    QVERIFY(writeFile(w.file(QStringLiteral("b.mku")), playlistOf(QStringLiteral("b1 b2"))));
    QVERIFY(w.open());
    w.setButtons(true);
    // Two answers, because the rows have at most two Add Song steps. One that is not used does no
    // harm.
    w.answers = { QStringLiteral("/m/new.mp3"), QStringLiteral("/m/new.mp3") };

    std::binary_semaphore hold(0);
    bool held = false;
    // Optional because the spy must not start counting until the hold step. Every data row has a
    // "|", so it is set by the time it is read at the end.
    std::optional<QSignalSpy> reset;
    for (const QString &step : steps.split(u' ')) {
        if (step == u"|") {
            // This job goes straight to the worker and blocks the worker's thread, not the
            // window's. The library's jobs queue up behind it until the semaphore is released.
            w.worker.run<int>(
                [&hold] {
                    hold.acquire();
                    return 0;
                },
                [](int) {});
            held = true;
            reset.emplace(w.c.ListView1->model(), &QAbstractItemModel::modelReset);
        } else if (step == u"A" || step == u"B") {
            clickPlaylistEntry(w.c.File1, step == u"A" ? 0 : 1);
        } else if (step == u"+") {
            QTest::mouseClick(w.c.CmdAdd, Qt::LeftButton);
        } else if (step == u"-") {
            QTest::mouseClick(w.c.CmdDel, Qt::LeftButton);
        } else {
            QVERIFY(w.clickRow(step.toInt()));
        }
        // Before the hold, each step is brought to its end, so that row 1 of "A 1" exists when it
        // is clicked. After the hold this call would never return, as the semaphore is released
        // only after the loop.
        if (!held)
            w.worker.finish();
    }
    // Shows that the steps were really waiting and had not already run during the loop; otherwise
    // the row would not test the order at all.
    QVERIFY(!w.library->idle());
    hold.release();
    // Has to see through the steps that start only when an earlier job is done, not just the jobs
    // queued now, since the library must be idle right after it.
    w.worker.finish();
    QVERIFY(w.library->idle());

    QByteArray onShow;
    for (const Song &song : w.c.ListView1->songModel()->songs())
        onShow += mkuEntry(song.text().toString(), song.path().toString());
    QCOMPARE(onShow, playlistOf(shown));
    QCOMPARE(readAll(w.file(QStringLiteral("a.mku"))), playlistOf(a));
    QCOMPARE(readAll(w.file(QStringLiteral("b.mku"))), playlistOf(b));
    QCOMPARE(int(reset->size()), resets);
    QCOMPARE(w.shown.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(w.shown.first().title, message);
}

// Files dropped while the worker is busy are sniffed later; a playlist chosen
// meanwhile does not take them, nor lose them.
void TestLibrary::aDropGoesToThePlaylistChosenAtTheDrop()
{
    Window w(true, std::chrono::milliseconds(0));
    QVERIFY(writeFile(w.file(QStringLiteral("a.mku")), playlistOf(QStringLiteral("a1 a2"))));
    QVERIFY(writeFile(w.file(QStringLiteral("b.mku")), playlistOf(QStringLiteral("b1 b2"))));
    // The song lies in the Playlist folder but is not a playlist, so the list does not show it and
    // b.mku stays entry 1.
    const QString song = w.file(QStringLiteral("dropped.mp3"));
    // The content starts with an ID3 tag header, since a dropped file is judged by its bytes. The
    // length of 10 is given because the header contains null bytes, at which a plain C string
    // would end.
    QVERIFY(writeFile(song, QByteArray("ID3\x03\0\0\0\0\0\0", 10) + QByteArray(64, '\0')));
    QVERIFY(w.open());
    w.setButtons(true);
    clickPlaylistEntry(w.c.File1, 0);
    // The songs of a.mku must be on show before the worker is held, so that a.mku is the chosen
    // playlist at the moment of the drop.
    w.worker.finish();

    std::binary_semaphore hold(0);
    w.worker.run<int>(
        [&hold] {
            hold.acquire();
            return 0;
        },
        [](int) {});
    // The drop is made first and the choice of b.mku second, both while the worker is held. When
    // the file is finally looked at, the selection has already moved on, so the library has to
    // remember which playlist the drop was meant for.
    w.library->dropSongs({ QUrl::fromLocalFile(song) });
    clickPlaylistEntry(w.c.File1, 1);
    hold.release();
    w.worker.finish();
    QVERIFY(w.library->idle());

    QCOMPARE(readAll(w.file(QStringLiteral("a.mku"))),
        playlistOf(QStringLiteral("a1 a2")) + mkuEntry(QStringLiteral("dropped.mp3"), song));
    QCOMPARE(readAll(w.file(QStringLiteral("b.mku"))), playlistOf(QStringLiteral("b1 b2")));
    // The view follows the later choice: b.mku is shown without the dropped song, even though
    // a.mku was written in the meantime.
    QCOMPARE(w.titles(), (QStringList { "b1.mp3|/m/b1.mp3", "b2.mp3|/m/b2.mp3" }));
    QVERIFY(w.shown.isEmpty());
}

// These tests use real widgets and so need a QApplication, which this macro creates.
QTEST_MAIN(TestLibrary)
#include "tst_library.moc"
