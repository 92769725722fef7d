// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistlist.h"
#include "support/clicks.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

// The playlist list over a folder: the regular files that match "*.mku",
// sorted by name, counted from 0, none selected after each reading.
class TestPlaylistList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each row of its data, so no test sees files
    // or a selection left by another.
    void init();

    void listsMatchingFilesSorted();
    void missingFolderIsEmpty_data();
    void missingFolderIsEmpty();
    void refreshShowsChangesAndSelectsNone();
    void setPathSelectsNone();
    void listIndexAndList();
    void patternChoosesNames();
    void clickByMouseAndKeyboard();
    void firstKeyChoosesTheFirstEntry();
    void typedLettersChooseAnEntry();

private:
    // Makes an empty file in the test's folder. The check inside returns from this helper only: on
    // failure the test is marked as failed, but its own body runs on.
    void touch(const QString &name);

    // Owns the folder on disk: the directory and all in it are deleted when init() puts a new one
    // here or the test object goes.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<PlaylistList> m_list;
};

void TestPlaylistList::touch(const QString &name)
{
    // Opening for writing creates the file, or empties one of that name, and the destructor closes
    // it.
    QFile file(m_folder->filePath(name));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
}

void TestPlaylistList::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_list = std::make_unique<PlaylistList>();
    // Set ahead of any path, so a test needs only to make its files and call setPath() to have
    // them filtered.
    m_list->setPattern(QStringLiteral("*.mku"));
}

void TestPlaylistList::listsMatchingFilesSorted()
{
    // Five of these seven should be listed. "LOUD.MKU" shows that letter case is ignored, and
    // "rock.mku.bak" that the pattern must fit the whole name and not just a part of it.
    for (const char *name :
        { "rock.mku", "Blues.mku", ".mku", ".hidden.mku", "notes.txt", "rock.mku.bak", "LOUD.MKU" })
        touch(QString::fromLatin1(name));
    // A folder and a dangling link that look like playlists are not files to open.
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("folder.mku")));
    // The first argument is what the link points to. Nothing creates "gone", so this link leads
    // nowhere.
    QVERIFY(QFile::link(
        m_folder->filePath(QStringLiteral("gone")), m_folder->filePath(QStringLiteral("dangling.mku"))));
    // Nor are devices and FIFOs, reached by a link or not; a link to a playlist is one.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_folder->filePath(QStringLiteral("zero.mku"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), m_folder->filePath(QStringLiteral("random.mku"))));
    // mkfifo() returns 0 on success. A plain open of a FIFO for reading blocks until something
    // writes to it, so one taken for a playlist could hang the program.
    QCOMPARE(mkfifo(QFile::encodeName(m_folder->filePath(QStringLiteral("fifo.mku"))).constData(), 0600), 0);
    QVERIFY(QFile::link(
        m_folder->filePath(QStringLiteral("fifo.mku")), m_folder->filePath(QStringLiteral("fifolink.mku"))));
    QVERIFY(QFile::link(
        m_folder->filePath(QStringLiteral("rock.mku")), m_folder->filePath(QStringLiteral("rocklink.mku"))));

    // Comes after every entry is made, as this test never calls refresh().
    m_list->setPath(m_folder->path());
    // The order follows from the first characters that differ: "h" puts ".hidden.mku" ahead of
    // ".mku", and the "." in "rock.mku" sorts before the "l" of "rocklink.mku".
    QStringList shown;
    for (int i = 0; i < m_list->listCount(); ++i)
        shown << m_list->list(i);
    // Names that begin with a dot are listed too: an empty playlist name makes ".mku".
    QCOMPARE(
        shown, (QStringList { ".hidden.mku", ".mku", "Blues.mku", "LOUD.MKU", "rock.mku", "rocklink.mku" }));
    QCOMPARE(m_list->listIndex(), -1);
}

void TestPlaylistList::missingFolderIsEmpty_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("missing") << "missing/Playlist";
    // The test creates this file itself before it sets the path, so the path exists but can't be
    // read as a folder.
    QTest::newRow("a file, not a folder") << "plain.mku";
}

void TestPlaylistList::missingFolderIsEmpty()
{
    QFETCH(QString, folder);
    touch(QStringLiteral("plain.mku"));
    m_list->setPath(m_folder->filePath(folder));
    QCOMPARE(m_list->listCount(), 0);
    QCOMPARE(m_list->listIndex(), -1);
    // The path is kept as it was given, even though nothing could be read from it.
    QCOMPARE(m_list->path(), m_folder->filePath(folder));
}

void TestPlaylistList::refreshShowsChangesAndSelectsNone()
{
    touch(QStringLiteral("a.mku"));
    touch(QStringLiteral("b.mku"));
    m_list->setPath(m_folder->path());
    m_list->setListIndex(1);
    QCOMPARE(m_list->listIndex(), 1);

    // The change shifts the rows: "b.mku" goes from 1 to 0 and "c.mku" takes 1. An index of 1
    // carried over the refresh would therefore point at a file the user never chose.
    touch(QStringLiteral("c.mku"));
    QVERIFY(QFile::remove(m_folder->filePath(QStringLiteral("a.mku"))));
    m_list->refresh();
    QCOMPARE(m_list->listCount(), 2);
    QCOMPARE(m_list->list(0), QStringLiteral("b.mku"));
    QCOMPARE(m_list->list(1), QStringLiteral("c.mku"));
    // Even though the file that was selected is still there.
    QCOMPARE(m_list->listIndex(), -1);
}

void TestPlaylistList::setPathSelectsNone()
{
    touch(QStringLiteral("a.mku"));
    m_list->setPath(m_folder->path());
    m_list->setListIndex(0);
    // Setting the same path again is not skipped as no change: the selection goes, and the count
    // of 1 below shows that entries are replaced, not added twice.
    m_list->setPath(m_folder->path());
    QCOMPARE(m_list->listIndex(), -1);
    QCOMPARE(m_list->listCount(), 1);
}

void TestPlaylistList::listIndexAndList()
{
    touch(QStringLiteral("a.mku"));
    touch(QStringLiteral("b.mku"));
    m_list->setPath(m_folder->path());
    m_list->setListIndex(1);
    QCOMPARE(m_list->listIndex(), 1);
    QCOMPARE(m_list->list(m_list->listIndex()), QStringLiteral("b.mku"));
    // Entry 1 is selected at this point, so reading -1 afterwards proves that the selection was
    // really removed.
    m_list->setListIndex(-1);
    QCOMPARE(m_list->listIndex(), -1);
    m_list->setListIndex(2); // past the end: none
    QCOMPARE(m_list->listIndex(), -1);
    // With two entries the valid indexes are 0 and 1. Either side of them the name is empty, so
    // list(listIndex()) can be called with none selected.
    QVERIFY(m_list->list(2).isEmpty());
    QVERIFY(m_list->list(-1).isEmpty());
}

void TestPlaylistList::patternChoosesNames()
{
    touch(QStringLiteral("a.mku"));
    touch(QStringLiteral("b.txt"));
    m_list->setPath(m_folder->path());
    QCOMPARE(m_list->listCount(), 1);
    // A new pattern takes effect without refresh() or setPath(). The count is 1 before and after,
    // so only the name tells that the list was read again.
    m_list->setPattern(QStringLiteral("*.txt"));
    QCOMPARE(m_list->listCount(), 1);
    QCOMPARE(m_list->list(0), QStringLiteral("b.txt"));
    QCOMPARE(m_list->pattern(), QStringLiteral("*.txt"));
}

void TestPlaylistList::clickByMouseAndKeyboard()
{
    touch(QStringLiteral("a.mku"));
    touch(QStringLiteral("b.mku"));
    m_list->setPath(m_folder->path());
    m_list->resize(200, 200);
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    // Made after the window is shown, so it counts only the signals caused by the input below.
    QSignalSpy clicks(m_list.get(), &PlaylistList::click);

    clickPlaylistEntry(m_list.get(), 1);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(m_list->listIndex(), 1);

    // Moving from entry 1 to 0 by key gives the same signal as the mouse, so a handler need not
    // tell them apart.
    QTest::keyClick(m_list.get(), Qt::Key_Up);
    QCOMPARE(clicks.size(), 2);
    QCOMPARE(m_list->listIndex(), 0);
    // A key that moves nothing chooses nothing.
    QTest::keyClick(m_list.get(), Qt::Key_Up);
    QCOMPARE(clicks.size(), 2);
}

void TestPlaylistList::firstKeyChoosesTheFirstEntry()
{
    touch(QStringLiteral("a.mku"));
    touch(QStringLiteral("b.mku"));
    m_list->setPath(m_folder->path());
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    m_list->setFocus();
    QSignalSpy clicks(m_list.get(), &PlaylistList::click);
    // With none selected, the first arrow key chooses the first entry, not the second.
    QTest::keyClick(m_list.get(), Qt::Key_Down);
    QCOMPARE(m_list->listIndex(), 0);
    QCOMPARE(clicks.size(), 1);
    // Takes the selection away again. With two entries, a list that still remembered its place at
    // 0 would move to 1 on the next key; it must start over at 0.
    m_list->refresh();
    QCOMPARE(m_list->listIndex(), -1);
    QTest::keyClick(m_list.get(), Qt::Key_Down);
    QCOMPARE(m_list->listIndex(), 0);
}

// A typed letter jumps to the first playlist that starts with it and chooses it.
void TestPlaylistList::typedLettersChooseAnEntry()
{
    // Sorted, these become Blues, Jazz, Rock, so the match is the last entry and can't be confused
    // with a default choice of the first.
    for (const char *name : { "Jazz.mku", "Rock.mku", "Blues.mku" })
        touch(QString::fromLatin1(name));
    m_list->setPath(m_folder->path());
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    m_list->setFocus();
    QSignalSpy clicks(m_list.get(), &PlaylistList::click);
    // A small "r" has to find "Rock.mku", so the search ignores letter case.
    QTest::keyClicks(m_list.get(), QStringLiteral("r"));
    QCOMPARE(m_list->list(m_list->listIndex()), QStringLiteral("Rock.mku"));
    QCOMPARE(clicks.size(), 1);
}

// Supplies main() with a QApplication, which the widgets here need.
QTEST_MAIN(TestPlaylistList)
#include "tst_playlistlist.moc"
