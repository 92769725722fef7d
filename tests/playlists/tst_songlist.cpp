// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

// The song list as the handlers use it: rows by index from 1, keys unique,
// at most one row selected, and the two events of the user's clicks.
class TestSongList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void addAppendsInOrder();
    void duplicateKeyAddsNothing_data();
    void duplicateKeyAddsNothing();
    void removeRenumbers_data();
    void removeRenumbers();
    void removeOutsideTheRowsFails_data();
    void removeOutsideTheRowsFails();
    void clearLeavesNoneSelected();
    void selectKeepsOneRow();
    void noSelectionReadsAsNoRow();
    void assignKeepsKeysUnique();
    void clickSelectsAndTells();
    void doubleClickTells();
    void arrowKeyChooses_data();
    void arrowKeyChooses();
    void typedLettersChooseATitle_data();
    void typedLettersChooseATitle();

private:
    // Three rows a, b, c with keys ka, kb, kc and paths /a, /b, /c.
    void addThree();
    QRect rowRect(int index) const;

    std::unique_ptr<SongList> m_list;
};

void TestSongList::init()
{
    m_list = std::make_unique<SongList>();
    m_list->resize(400, 300);
    m_list->addColumn(QStringLiteral("SONG"), QStringLiteral("Song"), 200);
    m_list->addColumn(QStringLiteral("PATH"), QStringLiteral("Path"), 200);
}

void TestSongList::cleanup()
{
    m_list.reset();
}

void TestSongList::addThree()
{
    for (const char *name : { "a", "b", "c" }) {
        const QString text = QString::fromLatin1(name);
        const int index = m_list->add(text, QStringLiteral("k") + text);
        QVERIFY(index > 0);
        m_list->setPath(index, QStringLiteral("/") + text);
    }
}

QRect TestSongList::rowRect(int index) const
{
    return m_list->visualRect(m_list->songModel()->index(index - 1, 0));
}

void TestSongList::addAppendsInOrder()
{
    QCOMPARE(m_list->add(QStringLiteral("first")), 1);
    QCOMPARE(m_list->add(QStringLiteral("second"), QStringLiteral("K")), 2);
    QCOMPARE(m_list->add(QStringLiteral("first")), 3); // titles may repeat
    QCOMPARE(m_list->count(), 3);
    QCOMPARE(m_list->text(1), QStringLiteral("first"));
    QCOMPARE(m_list->text(2), QStringLiteral("second"));
    QCOMPARE(m_list->key(2), QStringLiteral("K"));
    QVERIFY(m_list->path(1).isEmpty());
    m_list->setPath(2, QStringLiteral("/music/second.mp3"));
    QCOMPARE(m_list->path(2), QStringLiteral("/music/second.mp3"));
    // Shown in the two columns.
    const QAbstractItemModel *model = m_list->model();
    QCOMPARE(model->data(model->index(1, 0)).toString(), QStringLiteral("second"));
    QCOMPARE(model->data(model->index(1, 1)).toString(), QStringLiteral("/music/second.mp3"));
    QCOMPARE(m_list->selectedIndex(), 0);
}

void TestSongList::duplicateKeyAddsNothing_data()
{
    QTest::addColumn<QString>("firstKey");
    QTest::addColumn<QString>("secondKey");
    QTest::addColumn<bool>("added");

    QTest::newRow("same key") << "C:\\a.mp3"
                              << "C:\\a.mp3" << false;
    QTest::newRow("keys differ in case") << "song"
                                         << "Song" << true;
    QTest::newRow("no keys") << ""
                             << "" << true;
    QTest::newRow("one key, one without") << "song"
                                          << "" << true;
}

void TestSongList::duplicateKeyAddsNothing()
{
    QFETCH(QString, firstKey);
    QFETCH(QString, secondKey);
    QFETCH(bool, added);

    QCOMPARE(m_list->add(QStringLiteral("one"), firstKey), 1);
    QCOMPARE(m_list->add(QStringLiteral("two"), secondKey), added ? 2 : 0);
    QCOMPARE(m_list->count(), added ? 2 : 1);
    QCOMPARE(m_list->text(1), QStringLiteral("one"));
}

void TestSongList::removeRenumbers_data()
{
    QTest::addColumn<int>("removed");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("first") << 1 << QStringList { "b", "c" };
    QTest::newRow("middle") << 2 << QStringList { "a", "c" };
    QTest::newRow("last") << 3 << QStringList { "a", "b" };
}

void TestSongList::removeRenumbers()
{
    QFETCH(int, removed);
    QFETCH(QStringList, left);

    addThree();
    QVERIFY(m_list->remove(removed));
    QCOMPARE(m_list->count(), 2);
    for (int i = 1; i <= 2; ++i) {
        QCOMPARE(m_list->text(i), left.at(i - 1));
        QCOMPARE(m_list->path(i), QStringLiteral("/") + left.at(i - 1));
    }
    // The removed row's key is free again; the others are still held.
    const QString freed = QStringLiteral("k") + QStringList { "a", "b", "c" }.at(removed - 1);
    QCOMPARE(m_list->add(QStringLiteral("again"), QStringLiteral("k") + left.at(0)), 0);
    QCOMPARE(m_list->add(QStringLiteral("again"), freed), 3);
}

void TestSongList::removeOutsideTheRowsFails_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
    QTest::newRow("count + 1") << 4;
}

void TestSongList::removeOutsideTheRowsFails()
{
    QFETCH(int, index);
    addThree();
    QVERIFY(!m_list->remove(index));
    QCOMPARE(m_list->count(), 3);
}

void TestSongList::clearLeavesNoneSelected()
{
    addThree();
    m_list->select(2);
    QCOMPARE(m_list->selectedIndex(), 2);
    m_list->clear();
    QCOMPARE(m_list->count(), 0);
    QCOMPARE(m_list->selectedIndex(), 0);
    // Keys go with their rows.
    QCOMPARE(m_list->add(QStringLiteral("a"), QStringLiteral("ka")), 1);
    QCOMPARE(m_list->selectedIndex(), 0);
}

void TestSongList::selectKeepsOneRow()
{
    addThree();
    m_list->select(1);
    m_list->select(3);
    QCOMPARE(m_list->selectedIndex(), 3);
    QCOMPARE(m_list->selectionModel()->selectedRows().size(), 1);
    // Removing a row ahead of the selected one keeps the same song selected.
    QVERIFY(m_list->remove(1));
    QCOMPARE(m_list->selectedIndex(), 2);
    QCOMPARE(m_list->text(m_list->selectedIndex()), QStringLiteral("c"));
}

void TestSongList::noSelectionReadsAsNoRow()
{
    addThree();
    QCOMPARE(m_list->selectedIndex(), 0);
    m_list->select(2);
    QVERIFY(m_list->remove(2));
    // The selected row is gone: no row is selected rather than a neighbour.
    QCOMPARE(m_list->selectedIndex(), 0);
}

void TestSongList::assignKeepsKeysUnique()
{
    m_list->assign(
        { Song::withKey(u"one", u"/1", u"k"), Song::withKey(u"two", u"/2", u"k"), Song(u"three", u"/3") });
    QCOMPARE(m_list->count(), 3);
    QCOMPARE(m_list->key(1), QStringLiteral("k"));
    QVERIFY(m_list->key(2).isEmpty());
    QCOMPARE(m_list->path(3), QStringLiteral("/3"));
    QCOMPARE(m_list->add(QStringLiteral("four"), QStringLiteral("k")), 0);
}

void TestSongList::clickSelectsAndTells()
{
    addThree();
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    QSignalSpy clicks(m_list.get(), &SongList::itemClick);

    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, rowRect(2).center());
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 2);
    QCOMPARE(m_list->selectedIndex(), 2);

    // A click below the last row leaves the selection as it was and tells nothing.
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, QPoint(10, m_list->viewport()->height() - 5));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(m_list->selectedIndex(), 2);
}

void TestSongList::doubleClickTells()
{
    addThree();
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    QSignalSpy doubles(m_list.get(), &SongList::dblClick);
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, rowRect(3).center());
    QCOMPARE(doubles.size(), 1);
    // Anywhere in the list, even where there is no row.
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, QPoint(10, m_list->viewport()->height() - 5));
    QCOMPARE(doubles.size(), 2);
}

void TestSongList::arrowKeyChooses_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("chosen");
    QTest::newRow("the next row") << 1 << 2;
    // With none selected, the first key chooses the focused row, not the one after.
    QTest::newRow("the first row of a new list") << 0 << 1;
}

void TestSongList::arrowKeyChooses()
{
    QFETCH(int, selected);
    QFETCH(int, chosen);
    addThree();
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    m_list->setFocus();
    if (selected != 0)
        m_list->select(selected);
    QSignalSpy clicks(m_list.get(), &SongList::itemClick);
    QTest::keyClick(m_list.get(), Qt::Key_Down);
    QCOMPARE(m_list->selectedIndex(), chosen);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), chosen);
}

void TestSongList::typedLettersChooseATitle_data()
{
    QTest::addColumn<int>("clicked"); // the row clicked first, 0 for none
    QTest::addColumn<int>("column"); // where on it
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("chosen");
    QTest::newRow("a letter, none chosen") << 0 << 0 << "s" << 2;
    QTest::newRow("in any letter case") << 0 << 0 << "S" << 2;
    QTest::newRow("letters of a title") << 0 << 0 << "sli" << 3;
    // The titles are searched, not the paths, whichever cell was clicked.
    QTest::newRow("after a click on a path") << 1 << 1 << "z" << 4;
    QTest::newRow("a letter no title starts with") << 1 << 0 << "q" << 1;
    // From the chosen row on, and round from the first row past the last.
    QTest::newRow("the next title of the letter") << 2 << 0 << "s" << 3;
    QTest::newRow("round past the last row") << 3 << 0 << "m" << 1;
}

// Typed letters jump to the first title after the chosen row that starts with
// them, and choose it as a click does.
void TestSongList::typedLettersChooseATitle()
{
    QFETCH(int, clicked);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(int, chosen);
    m_list->assign({ Song(u"Morning Light.mp3", u"/m/zz.mp3"), Song(u"Slow River.mp3", u"/m/a.mp3"),
        Song(u"slide.wav", u"/m/b.wav"), Song(u"Zebra.mp3", u"/m/c.mp3") });
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    m_list->setFocus();
    if (clicked != 0) {
        const QRect cell = m_list->visualRect(m_list->songModel()->index(clicked - 1, column));
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QSignalSpy clicks(m_list.get(), &SongList::itemClick);
    QTest::keyClicks(m_list.get(), typed);
    QCOMPARE(m_list->selectedIndex(), chosen);
    QCOMPARE(clicks.isEmpty() ? 0 : clicks.last().at(0).toInt(), chosen == clicked ? 0 : chosen);
}

QTEST_MAIN(TestSongList)
#include "tst_songlist.moc"
