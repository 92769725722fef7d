// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistlist.h"
#include "shell/fonts.h"
#include "shell/form1.h"
#include "support/eventcount.h"
#include "support/scripteddevice.h"
#include "ui/seekslider.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// Laid-out twips to the pixels a 96 dpi screen shows; written out here rather
// than taken from the program's own helper.
QRect px(int left, int top, int width, int height)
{
    // A twip is 1/1440 inch, so a 96 dpi pixel is 1440 / 96 = 15 twips. The division drops any
    // remainder, but every measure passed in here is a multiple of 15: a button 1215 by 855 gives
    // exactly 81 by 57 pixels.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

const QColor cyan(0, 255, 255);

} // namespace

// Checks the main window against its written-out layout and start-up state. Each test, and each
// data row of a test, gets a fresh Form1 from init() and loses it in cleanup(), while the playlist
// folder and the scripted device are shared by all of them.
class TestForm1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void controlLayout_data();
    void controlLayout();
    void zOrderFrontToBack();
    void colourCells_data();
    void colourCells();
    void windowSettings();
    void startUpState();
    void picturesForEveryPixelRatio();
    void songListColumns();
    void playlistListLoaded();
    void menus();
    void rightButtonRelease_data();
    void rightButtonRelease();
    void playlistPanel();
    void statusBar();
    void accessibility_data();
    void accessibility();
    void colourCellsOutOfAccessibility();
    void sizedToTextLabelsFollowTheirText();
    void aLabelThatKeepsItsWidthIsNotResized();
    void exitEndsTheProgram();
    void screenshot();

private:
    // Looks a control up by object name among all descendants of the window. The type must match
    // as well, so a wrong name and a wrong T both give null; callers check for that before they
    // use the result.
    template <typename T> T *control(const QString &name) const { return m_form->findChild<T *>(name); }

    // Members are destroyed in reverse order, so the window goes before the device and the folder
    // that it was given. Keep m_form last.
    QTemporaryDir m_folder;
    ScriptedDevice m_device;
    std::unique_ptr<Form1> m_form;
};

// Runs once, ahead of the first init(), because every window built later reads this folder. Empty
// files are enough, as only their names are looked at. Rock is written before Jazz and a .txt file
// is added so that playlistListLoaded() can see both the sorting and the filtering.
void TestForm1::initTestCase()
{
    // Must come before any window is built: controlLayout() expects the laid-out font names to
    // resolve to the substitutes.
    Fonts::installSubstitutions();
    QVERIFY(m_folder.isValid());
    for (const char *name : { "Rock.mku", "Jazz.mku", "notes.txt" }) {
        QFile file(m_folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

void TestForm1::init()
{
    // The device outlives each window, so its log is emptied before the window is built. What is
    // in the log afterwards comes from the constructor and from showing the window, which is what
    // startUpState() looks at.
    m_device.log.clear();
    m_form = std::make_unique<Form1>(&m_device, m_folder.path());
    m_form->show();
    // Tests read visibility, the frame's position and grabbed pixels, which are only meaningful
    // once the window system has put the window up.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

// Runs after a failed test too, so texts, widths and a hidden panel left by one test never reach
// the next.
void TestForm1::cleanup()
{
    m_form.reset();
}

// One row for each named control, in twips as laid out. The text column is compared for labels and
// push buttons only; for the lists, the slider, the status bar and Shape1 the empty string is just
// a filler, while for LblSong it is a real expectation.
void TestForm1::controlLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family"); // empty: not checked
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QColor>("foreground"); // invalid: not checked

    const QString sans = QStringLiteral("MS Sans Serif");
    const QString comic = QStringLiteral("Comic Sans MS");
    // A default-constructed QColor is invalid, which controlLayout() takes as "do not check".
    const QColor none;
    // The name serves both as the row's tag and as the object name to look up, so a failure names
    // its control.
    auto row = [](const char *name, QRect geometry, const char *text, const QString &family, qreal points,
                   bool bold, bool underline, QColor foreground) {
        QTest::newRow(name) << QString::fromLatin1(name) << geometry << QString::fromUtf8(text) << family
                            << points << bold << underline << foreground;
    };
    row("StStatus", px(2040, 840, 4335, 375), "", {}, 0, false, false, none);
    row("StatusBar1", px(0, 6390, 10935, 255), "", {}, 0, false, false, none);
    // CmdHide and CmdShow share one rectangle, since only one of them is visible at a time;
    // playlistPanel() checks the swap.
    row("CmdHide", px(8400, 2040, 255, 615), "<<", sans, 8.25, true, false, none);
    row("CmdShow", px(8400, 2040, 255, 615), ">>", sans, 8.25, true, false, none);
    row("ListView1", px(0, 1200, 8415, 4320), "", {}, 0, false, false, QColor(192, 0, 0));
    row("CmdPrev", px(6000, 0, 1215, 855), "Previous", sans, 8.25, true, false, none);
    row("CmdPause", px(4800, 0, 1215, 855), "Pause", sans, 8.25, true, false, none);
    row("CmdStop", px(3600, 0, 1215, 855), "Stop", sans, 8.25, true, false, none);
    row("CmdPlay", px(2400, 0, 1215, 855), "Play", sans, 8.25, true, false, none);
    row("CmdDel", px(1200, 0, 1215, 855), "Delete Song", sans, 8.25, true, false, none);
    row("CmdNext", px(7200, 0, 1215, 855), "Next", sans, 8.25, true, false, none);
    row("CmdAdd", px(0, 0, 1215, 855), "Add Song", sans, 8.25, true, false, none);
    row("File1", px(8760, 360, 2055, 5745), "", {}, 0, false, false, none);
    row("LblTLen", px(7560, 960, 555, 240), "00:00", sans, 9.75, true, false, cyan);
    row("Label7", px(6720, 960, 855, 255), "Length :", sans, 9.75, true, false, cyan);
    row("LblSec", px(1320, 840, 345, 360), "00", sans, 13.5, true, false, cyan);
    row("LblSep2", px(1200, 840, 105, 360), ":", sans, 13.5, true, false, cyan);
    row("LblMin", px(840, 840, 345, 360), "00", sans, 13.5, true, false, cyan);
    row("Label3", px(600, 5880, 1935, 405), "Current Song:", comic, 14.25, true, false,
        QColor(255, 255, 255));
    // The width of 480 twips, 32 pixels, is only the starting one: the label takes the width of
    // its text once a text is set, as sizedToTextLabelsFollowTheirText() shows.
    row("LblSong", px(2760, 5880, 480, 405), "", comic, 14.25, true, true, QColor(255, 0, 0));
    row("Label1", px(9360, 120, 705, 195), "Playlists", sans, 8.25, true, true, QColor(255, 255, 0));
    row("Shape1", px(8640, 0, 2295, 6420), "", {}, 0, false, false, none);
}

void TestForm1::controlLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    QFETCH(QColor, foreground);

    auto *widget = control<QWidget>(name);
    QVERIFY2(widget, qPrintable(name));
    // Geometry is relative to the parent. Only with the central widget as parent do the laid-out
    // positions count from the client area's corner, below the menu bar.
    QCOMPARE(widget->parentWidget(), m_form->centralWidget());
    QCOMPARE(widget->geometry(), geometry);
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), text);
    // font.family() gives back the name that was asked for, whether or not such a font exists, so
    // it proves the layout only. The font that is really drawn comes from QFontInfo further down.
    if (!family.isEmpty()) {
        const QFont font = widget->font();
        QCOMPARE(font.family(), family);
        QCOMPARE(font.pointSizeF(), points);
        QCOMPARE(font.bold(), bold);
        QCOMPARE(font.underline(), underline);
        // The laid-out fonts resolve to the installed free fonts.
        const QString shown = family == QLatin1String("MS Sans Serif") ? QStringLiteral("Liberation Sans")
                                                                       : QStringLiteral("Comic Neue");
        QCOMPARE(QFontInfo(font).family(), shown);
    }
    // Labels draw their text in the WindowText role, item views in Text. Of the rows with a
    // colour, ListView1 is the one that takes the second branch.
    if (foreground.isValid()) {
        const QPalette::ColorRole role
            = qobject_cast<QLabel *>(widget) ? QPalette::WindowText : QPalette::Text;
        QCOMPARE(widget->palette().color(role), foreground);
    }
}

void TestForm1::zOrderFrontToBack()
{
    // Front to back as laid out; the colour cells lie behind all but Shape1.
    const QStringList order { "StStatus", "StatusBar1", "CmdHide", "CmdShow", "ListView1", "CmdPrev",
        "CmdPause", "CmdStop", "CmdPlay", "CmdDel", "CmdNext", "CmdAdd", "File1", "LblTLen", "Label7",
        "LblSec", "LblSep2", "LblMin", "Label3", "LblSong", "Label1", "Shape1" };
    // Qt keeps sibling widgets in the parent's child list in stacking order, and raising or
    // lowering one moves it there, so positions in this list can stand for depth.
    const QObjectList stack = m_form->centralWidget()->children(); // back to front
    // Starts one past the last position, so the frontmost control passes the first comparison
    // wherever it stands. After that each position must be strictly smaller than the one before;
    // other children may lie in between.
    qsizetype previous = stack.size();
    for (const QString &name : order) {
        // A control that was not found is null, and one with another parent is not in this list;
        // both give -1 and fail with the control's name.
        const qsizetype at = stack.indexOf(control<QWidget>(name));
        QVERIFY2(at >= 0, qPrintable(name));
        QVERIFY2(at < previous, qPrintable(name + QStringLiteral(" is not behind the control before it")));
        previous = at;
    }
    // Label1 and Shape1 are the two rearmost names in the order above, so a cell between them is
    // behind every other named control as well.
    const qsizetype label1 = stack.indexOf(control<QWidget>(QStringLiteral("Label1")));
    const qsizetype shape1 = stack.indexOf(control<QWidget>(QStringLiteral("Shape1")));
    for (QLabel *cell : m_form->controls().Label2) {
        const qsizetype at = stack.indexOf(cell);
        QVERIFY2(at > shape1 && at < label1, qPrintable(cell->objectName()));
    }
}

// The 48 cells form three runs: 23 along the bottom, 8 in the lower part of the inner column and
// 17 in the outer column. Together the three index tables hold each number from 0 to 47 once,
// which must stay so when a table is edited.
void TestForm1::colourCells_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QColor>("colour");

    const QColor red(255, 0, 0), blue(0, 0, 255), yellow(255, 255, 0), magenta(255, 0, 255),
        white(255, 255, 255), brown(128, 64, 0), green(0, 255, 0), orange(255, 128, 0);
    // Most of the cells follow this cycle of nine colours, forwards or backwards.
    const QList<QColor> nine { red, blue, yellow, magenta, white, brown, green, orange, cyan };
    auto row = [](int index, QRect geometry, QColor colour) {
        QTest::addRow("cell %d", index) << index << geometry << colour;
    };

    // Cell numbers from left to right; they do not rise steadily. At i = 9 stands cell 17, at 360
    // * 9 = 3240 twips or pixel 216, and the colour cycle starts again there with red. Cells are
    // 25 pixels wide at steps of 24, so neighbours overlap by one pixel.
    const int bottom[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 17, 16, 15, 14, 13, 12, 11, 10, 9, 26, 25, 24, 23, 22 };
    // 9 + 9 + 5 = 23 colours, one for each entry of bottom; at() below would fail on a shorter
    // list.
    const QList<QColor> bottomColours = nine + nine + QList<QColor> { red, blue, yellow, magenta, white };
    for (int i = 0; i < 23; ++i)
        row(bottom[i], px(360 * i, 5520, 375, 255), bottomColours.at(i));

    // Cell numbers from top to bottom. The step of 240 twips is 16 pixels and the height 17, so
    // here too each cell overlaps the next by one pixel. The last one starts at 4560 + 240 * 7 =
    // 6240 twips, pixel 416.
    const int inner[] = { 20, 21, 42, 43, 44, 45, 46, 47 };
    const QColor innerColours[] = { green, brown, yellow, QColor(128, 255, 255), red, blue, yellow, magenta };
    for (int i = 0; i < 8; ++i)
        row(inner[i], px(8280, 4560 + 240 * i, 375, 255), innerColours[i]);

    const int outer[] = { 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 18, 19 };
    // The tops are listed because the steps are uneven. The first cell is only 9 pixels high, with
    // the next one 8 pixels down, and the jump from 1800 to 2640 leaves room for the
    // CmdHide/CmdShow button, which spans 2040 to 2655 and covers a pixel row of the cells on both
    // sides.
    const int outerTops[]
        = { 0, 120, 360, 600, 840, 1080, 1320, 1560, 1800, 2640, 2880, 3120, 3360, 3600, 3840, 4080, 4320 };
    const QColor outerColours[] = { brown, white, magenta, yellow, blue, red, cyan, orange, green, brown,
        white, magenta, yellow, blue, red, cyan, orange };
    for (int i = 0; i < 17; ++i)
        row(outer[i], px(8400, outerTops[i], 255, i == 0 ? 135 : 255), outerColours[i]);
}

void TestForm1::colourCells()
{
    QFETCH(int, index);
    QFETCH(QRect, geometry);
    QFETCH(QColor, colour);

    // The array position and the number in the object name have to agree, as other code may reach
    // a cell by either. The colours are still the laid-out ones because Timer1 is not running in a
    // new window.
    QLabel *cell = m_form->controls().Label2.at(size_t(index));
    QVERIFY(cell);
    QCOMPARE(cell->objectName(), QStringLiteral("Label2_") + QString::number(index));
    QCOMPARE(cell->geometry(), geometry);
    QVERIFY(cell->text().isEmpty());
    QVERIFY(cell->autoFillBackground());
    QCOMPARE(cell->palette().color(QPalette::Window), colour);
    QCOMPARE(cell->focusPolicy(), Qt::NoFocus);
}

void TestForm1::windowSettings()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Orvatune"));
    QVERIFY(!m_form->windowIcon().isNull());
    // The client area below the menu bar is as laid out, and the window keeps its size.
    QCOMPARE(m_form->centralWidget()->size(), QSize(729, 443));
    // 729 is the laid-out width of 10935 twips divided by 15, and 443 is the bottom edge of
    // StatusBar1, (6390 + 255) / 15. The menu bar's height depends on the style, so it is read
    // from the window rather than written out.
    QCOMPARE(m_form->width(), 729);
    QCOMPARE(m_form->height(), m_form->menuBar()->height() + 443);
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    const Qt::WindowFlags flags = m_form->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(m_form->centralWidget()->palette().color(QPalette::Window), QColor(0, 0, 0));
    // Centred on the screen, give or take the frame the platform draws.
    const QPoint offCentre
        = m_form->frameGeometry().center() - m_form->screen()->availableGeometry().center();
    // The sum of the horizontal and vertical distances may reach 8 pixels: 3 across and 5 down
    // still passes, 5 and 5 does not.
    QVERIFY2(offCentre.manhattanLength() <= 8,
        qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
}

void TestForm1::picturesForEveryPixelRatio()
{
    // Each picture comes drawn for 1x, 2x and 3x screens, so none is scaled up
    // from a smaller one; at 2x a button draws its 64-pixel picture.
    const Form1::Controls &c = m_form->controls();
    // The window icon has no button, so it is paired with a name of its own; the buttons bring
    // their object names for the failure messages.
    QList<QPair<QString, QIcon>> pictures { { QStringLiteral("window icon"), m_form->windowIcon() } };
    for (QPushButton *button : { c.CmdAdd, c.CmdDel, c.CmdPlay, c.CmdStop, c.CmdPause, c.CmdPrev, c.CmdNext })
        pictures.append({ button->objectName(), button->icon() });
    for (const auto &[name, icon] : pictures) {
        const QList<QSize> sizes = icon.availableSizes();
        for (const int pixels : { 32, 64, 96 })
            QVERIFY2(sizes.contains(QSize(pixels, pixels)), qPrintable(name + QString::number(pixels)));
        // Asks for a 32-pixel picture on a 2x screen. The image's size is in device pixels, hence
        // 64 by 64.
        const QImage twice = icon.pixmap(QSize(32, 32), 2.0).toImage();
        QCOMPARE(twice.size(), QSize(64, 64));
        // Sizes alone would also fit a blank picture. More than an eighth of the pixels, 512 of
        // 4096, must therefore be fully opaque; partly transparent edge pixels are not counted.
        int opaque = 0;
        for (int y = 0; y < twice.height(); ++y) {
            for (int x = 0; x < twice.width(); ++x)
                opaque += qAlpha(twice.pixel(x, y)) == 255;
        }
        QVERIFY2(opaque > 64 * 64 / 8, qPrintable(name));
    }
}

void TestForm1::startUpState()
{
    const Form1::Controls &c = m_form->controls();
    for (QPushButton *button :
        { c.CmdAdd, c.CmdDel, c.CmdPlay, c.CmdStop, c.CmdPause, c.CmdPrev, c.CmdNext }) {
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
        QCOMPARE(button->iconSize(), QSize(32, 32));
    }
    QVERIFY(c.CmdHide->isVisible());
    QVERIFY(c.CmdHide->isEnabled());
    // The window is on screen by now, so isVisible() tells the button's own state and not just
    // that its parent is hidden.
    QVERIFY(!c.CmdShow->isVisible());
    QVERIFY(c.CmdShow->isEnabled());

    QCOMPARE(c.Timer1->objectName(), QStringLiteral("Timer1"));
    QCOMPARE(c.Timer1->interval(), 100);
    QVERIFY(!c.Timer1->isActive());
    QCOMPARE(c.Timer2->objectName(), QStringLiteral("Timer2"));
    QCOMPARE(c.Timer2->interval(), 1000);
    // Qt's default coarse timers may be off by about 5 percent, up to 50 ms in this interval of a
    // second, so the type is checked along with the interval.
    QCOMPARE(c.Timer2->timerType(), Qt::PreciseTimer);
    QVERIFY(!c.Timer2->isActive());

    QCOMPARE(c.StStatus->minimum(), 0);
    QCOMPARE(c.StStatus->maximum(), 1);
    QCOMPARE(c.StStatus->orientation(), Qt::Horizontal);
    QCOMPARE(c.ListView1->count(), 0);
    // Playlists are counted from 0 with -1 for none, unlike the song list, whose rows count from 1
    // and which uses 0 for none.
    QCOMPARE(c.File1->listIndex(), -1);
    QCOMPARE(c.MMC, &m_device);
    // Since init() empties the log first, this shows that neither building nor showing the window
    // sends the device a command.
    QVERIFY2(m_device.log.isEmpty(), qPrintable(m_device.log.join(QLatin1Char(' '))));
    QCOMPARE(c.playlistFolder, m_folder.path());
}

void TestForm1::songListColumns()
{
    SongList *list = m_form->controls().ListView1;
    QCOMPARE(list->songModel()->columnCount(), 2);
    QCOMPARE(
        list->songModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Song"));
    QCOMPARE(
        list->songModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Path"));
    QCOMPARE(list->columnKey(0), QStringLiteral("SONG"));
    QCOMPARE(list->columnKey(1), QStringLiteral("PATH"));
    // 561 pixels wide: each half, 280.5, rounds to the even 280.
    QCOMPARE(list->width(), 561);
    QCOMPARE(list->header()->sectionSize(0), 280);
    QCOMPARE(list->header()->sectionSize(1), 280);
    // Set once; long titles do not widen them.
    list->add(QString(400, QLatin1Char('x')));
    // The list was empty, so the song just added is row 1. 400 characters are far wider than a
    // column of 280 pixels, so a header that fitted itself to its contents would show it.
    list->setPath(1, QString(400, QLatin1Char('y')));
    QCOMPARE(list->header()->sectionSize(0), 280);
}

void TestForm1::playlistListLoaded()
{
    // The folder holds three files: notes.txt is kept out by the pattern, and Jazz comes before
    // Rock although it was created later. The full file names are shown, extension included.
    PlaylistList *list = m_form->controls().File1;
    QCOMPARE(list->pattern(), QStringLiteral("*.mku"));
    QCOMPARE(list->path(), m_folder.path());
    QCOMPARE(list->listCount(), 2);
    QCOMPARE(list->list(0), QStringLiteral("Jazz.mku"));
    QCOMPARE(list->list(1), QStringLiteral("Rock.mku"));
    QCOMPARE(list->listIndex(), -1);
}

void TestForm1::menus()
{
    const Form1::Controls &c = m_form->controls();
    // A menu stands on the bar as its own action, so menu() tells a drop-down from a plain
    // command. The object names are checked too, since they need not follow the visible texts.
    const QList<QAction *> bar = m_form->menuBar()->actions();
    QCOMPARE(bar.size(), 2);
    QCOMPARE(bar.at(0)->menu(), c.File);
    QCOMPARE(bar.at(0)->text(), QStringLiteral("File"));
    QCOMPARE(c.File->objectName(), QStringLiteral("File"));
    // About is a command on the bar itself: no menu to open first.
    QCOMPARE(bar.at(1), c.About);
    QCOMPARE(c.About->text(), QStringLiteral("&About"));
    QVERIFY(!c.About->menu());
    QCOMPARE(c.About->objectName(), QStringLiteral("About"));

    const QList<QAction *> items = c.File->actions();
    // The separator is an action like the others, so three commands make four items and Exit is at
    // position 3.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items.at(0), c.AddPls);
    QCOMPARE(items.at(0)->text(), QStringLiteral("Add Playlist"));
    QCOMPARE(items.at(0)->objectName(), QStringLiteral("AddPls"));
    QCOMPARE(items.at(1), c.DelPls);
    QCOMPARE(items.at(1)->text(), QStringLiteral("Delete Playlist"));
    QCOMPARE(items.at(1)->objectName(), QStringLiteral("DelPls"));
    QVERIFY(items.at(2)->isSeparator());
    QCOMPARE(items.at(3), c.Exit);
    QCOMPARE(items.at(3)->text(), QStringLiteral("Exit"));
    QCOMPARE(items.at(3)->objectName(), QStringLiteral("Exit"));
}

// Points are relative to the target. Only the bare background and the red panel open the menu, and
// only for the right button; controls lying on top of them must not pass the click on.
void TestForm1::rightButtonRelease_data()
{
    QTest::addColumn<QString>("target"); // "client" is the window's own background
    QTest::addColumn<QPoint>("at"); // inside the target; null: its centre
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("pops");

    // Pixel (20, 66) is bare background: the buttons end at 57, the song list starts at 80 and
    // LblMin starts 56 pixels in. The other point, (20, 400), lies below the bottom cells, which
    // end at 385, and above the status bar at 426.
    QTest::newRow("background, right") << "client" << QPoint(20, 66) << Qt::RightButton << true;
    QTest::newRow("background below the cells, right")
        << "client" << QPoint(20, 400) << Qt::RightButton << true;
    QTest::newRow("background, left") << "client" << QPoint(20, 66) << Qt::LeftButton << false;
    QTest::newRow("background, middle") << "client" << QPoint(20, 66) << Qt::MiddleButton << false;
    // Shape1 starts at pixel 576, so this point is at 580 in the client area, in the narrow strip
    // between the outer cells, which end at 577, and File1, which starts at 584.
    QTest::newRow("red panel, right") << "Shape1" << QPoint(4, 10) << Qt::RightButton << true;
    QTest::newRow("red panel, left") << "Shape1" << QPoint(4, 10) << Qt::LeftButton << false;
    QTest::newRow("disabled button") << "CmdAdd" << QPoint() << Qt::RightButton << false;
    QTest::newRow("panel button") << "CmdHide" << QPoint() << Qt::RightButton << false;
    QTest::newRow("song list") << "ListView1" << QPoint() << Qt::RightButton << false;
    QTest::newRow("playlist list") << "File1" << QPoint() << Qt::RightButton << false;
    QTest::newRow("seek slider") << "StStatus" << QPoint() << Qt::RightButton << false;
    QTest::newRow("label") << "Label3" << QPoint() << Qt::RightButton << false;
    QTest::newRow("clock label") << "LblMin" << QPoint() << Qt::RightButton << false;
    QTest::newRow("colour cell") << "Label2_0" << QPoint() << Qt::RightButton << false;
    QTest::newRow("status bar") << "StatusBar1" << QPoint(300, 8) << Qt::RightButton << false;
}

void TestForm1::rightButtonRelease()
{
    QFETCH(QString, target);
    QFETCH(QPoint, at);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, pops);

    QWidget *widget = target == QLatin1String("client") ? m_form->centralWidget() : control<QWidget>(target);
    QVERIFY(widget);
    // An item view takes its mouse input through its viewport, so a click sent to the view itself
    // would not be what a user does.
    if (auto *list = qobject_cast<QAbstractItemView *>(widget))
        widget = list->viewport();
    if (target == QLatin1String("client"))
        QCOMPARE(widget->childAt(at), nullptr); // really the background there
    // A default QPoint is (0, 0) and counts as null, so the very corner of a target cannot be
    // asked for in the table.
    const QPoint point = at.isNull() ? widget->rect().center() : at;

    QMenu *file = m_form->controls().File;
    QVERIFY(!file->isVisible());
    // Sends press and release and then returns. The check below relies on the menu opening without
    // a blocking loop of its own; otherwise the test would hang here.
    QTest::mouseClick(widget, button, {}, point);
    QCOMPARE(file->isVisible(), pops);
    if (pops) {
        // The File menu's own items, at the pointer.
        QCOMPARE(file->actions().size(), 4);
        const QPoint pointer = widget->mapToGlobal(point);
        // The area the menu would cover with its corner at the pointer. Its position is compared
        // only if that area fits the screen.
        const QRect room(pointer, file->sizeHint());
        if (widget->screen()->geometry().contains(room)) // else the menu moves to fit the screen
            QCOMPARE(file->pos(), pointer);
        // An open popup holds the mouse, so it is closed before the test ends.
        file->hide();
    }
}

void TestForm1::playlistPanel()
{
    const Form1::Controls &c = m_form->controls();
    const QRect file1 = c.File1->geometry();
    const int height = m_form->height();

    // Two rounds show that hiding and showing undo each other exactly, with no size drifting from
    // one round to the next.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(c.CmdHide, Qt::LeftButton);
        // The client area ends at the right edge of the CmdHide/CmdShow button.
        QCOMPARE(m_form->centralWidget()->width(), 8655 / 15);
        QCOMPARE(m_form->width(), 8655 / 15);
        // QRect::right() is the last pixel inside, 560 + 17 - 1 = 576; adding one gives the edge,
        // 577, which is 8655 / 15.
        QCOMPARE(c.CmdHide->geometry().right() + 1, 8655 / 15);
        QCOMPARE(m_form->height(), height);
        QCOMPARE(c.StatusBar1->width(), 8655 / 15);
        QVERIFY(!c.CmdHide->isVisible());
        QVERIFY(c.CmdShow->isVisible());
        QCOMPARE(c.File1->geometry(), file1); // cut off, not moved
        // File1 starts at pixel 584, beyond the narrowed width of 577. It is out of sight only
        // because the window ends before it, and it must not be hidden itself.
        QVERIFY(c.File1->isVisibleTo(m_form.get()));

        QTest::mouseClick(c.CmdShow, Qt::LeftButton);
        QCOMPARE(m_form->centralWidget()->width(), 10935 / 15);
        QCOMPARE(m_form->width(), 10935 / 15);
        QCOMPARE(m_form->height(), height);
        QCOMPARE(c.StatusBar1->width(), 10935 / 15);
        QVERIFY(c.CmdHide->isVisible());
        QVERIFY(!c.CmdShow->isVisible());
    }
    // Showing a shown panel changes nothing.
    m_form->showPlaylistPanel();
    QCOMPARE(m_form->width(), 10935 / 15);
    QVERIFY(c.CmdHide->isVisible());
    QVERIFY(!c.CmdShow->isVisible());
}

void TestForm1::statusBar()
{
    QStatusBar *bar = m_form->controls().StatusBar1;
    // Only direct children are taken, so labels nested deeper would not count. The order is that
    // of creation, the date first and then the time.
    const QList<QLabel *> panels = bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(panels.size(), 2);
    const QLocale locale;
    // The bar changes its panels on a timer, just after each change: one that
    // fell due while the tests before ran without an event loop fires here. The
    // minute (or the day) may turn meanwhile; the panels show a moment between
    // a second before the first reading of the clock and the second reading.
    const QDateTime before = QDateTime::currentDateTime();
    QCoreApplication::processEvents();
    const QDateTime after = QDateTime::currentDateTime();
    // Accepts the text of any of the three moments; part picks the date or the time out of each.
    // If the panel still reads 10:59 while before is 11:00:00.2, the moment a second earlier,
    // 10:59:59, makes it match.
    const auto shows = [&](const QLabel *panel, auto part) {
        for (const QDateTime &moment : { before.addSecs(-1), before, after }) {
            if (panel->text() == locale.toString(part(moment), QLocale::ShortFormat))
                return true;
        }
        return false;
    };
    for (QLabel *panel : panels)
        QCOMPARE(panel->width(), 1440 / 15);
    QVERIFY2(
        shows(panels.at(0), [](const QDateTime &t) { return t.date(); }), qPrintable(panels.at(0)->text()));
    QVERIFY2(
        shows(panels.at(1), [](const QDateTime &t) { return t.time(); }), qPrintable(panels.at(1)->text()));
    QVERIFY(panels.at(0)->geometry().right() < panels.at(1)->geometry().left());
}

// What a screen reader should get. The buttons showing "<<" and ">>" need names in words, while
// the labels are expected under their own text, with a description where the digits alone say
// little.
void TestForm1::accessibility_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("description");

    QTest::newRow("CmdAdd") << "CmdAdd"
                            << "Add Song"
                            << "";
    QTest::newRow("CmdDel") << "CmdDel"
                            << "Delete Song"
                            << "";
    QTest::newRow("CmdPlay") << "CmdPlay"
                             << "Play"
                             << "";
    QTest::newRow("CmdStop") << "CmdStop"
                             << "Stop"
                             << "";
    QTest::newRow("CmdPause") << "CmdPause"
                              << "Pause"
                              << "";
    QTest::newRow("CmdPrev") << "CmdPrev"
                             << "Previous"
                             << "";
    QTest::newRow("CmdNext") << "CmdNext"
                             << "Next"
                             << "";
    QTest::newRow("CmdHide") << "CmdHide"
                             << "Hide playlists"
                             << "";
    QTest::newRow("CmdShow") << "CmdShow"
                             << "Show playlists"
                             << "";
    QTest::newRow("LblMin") << "LblMin"
                            << "00"
                            << "elapsed minutes";
    QTest::newRow("LblSec") << "LblSec"
                            << "00"
                            << "elapsed seconds";
    QTest::newRow("LblTLen") << "LblTLen"
                             << "00:00"
                             << "track length";
    QTest::newRow("Label7") << "Label7"
                            << "Length :"
                            << "";
    QTest::newRow("Label3") << "Label3"
                            << "Current Song:"
                            << "";
    QTest::newRow("StStatus") << "StStatus"
                              << "Seek"
                              << "seek";
    QTest::newRow("ListView1") << "ListView1"
                               << "Songs"
                               << "songs";
    QTest::newRow("File1") << "File1"
                           << "Playlists"
                           << "playlists";
}

void TestForm1::accessibility()
{
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);
    QFETCH(QString, description);

    auto *widget = control<QWidget>(name);
    QVERIFY(widget);
    // Qt keeps and owns this interface, so it is not deleted here. It reads the widget at each
    // query, which is why the same pointer can be asked again after the text has changed.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(face);
    if (!accessibleName.isEmpty())
        QCOMPARE(face->text(QAccessible::Name), accessibleName);
    QCOMPARE(face->text(QAccessible::Description), description);
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        // A label speaks its live text.
        QVERIFY(label->accessibleName().isEmpty());
        // A fixed accessible name would take the place of the text, and a running clock would then
        // be read out with a stale value. Changing the text and asking again rules that out.
        label->setText(QStringLiteral("07"));
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("07"));
    }
}

void TestForm1::colourCellsOutOfAccessibility()
{
    QAccessibleInterface *client = QAccessible::queryAccessibleInterface(m_form->centralWidget());
    QVERIFY(client);
    QSet<QObject *> reached;
    for (int i = 0; i < client->childCount(); ++i) {
        QAccessibleInterface *child = client->child(i);
        QVERIFY(child);
        // Leaving children out must keep both directions in step: the number that a child is
        // fetched by has to be the number reported for it.
        QCOMPARE(client->indexOfChild(child), i);
        reached.insert(child->object());
    }
    for (QLabel *cell : m_form->controls().Label2)
        QVERIFY2(!reached.contains(cell), qPrintable(cell->objectName()));
    // Without this half, a client area that reported no children at all would pass too.
    for (const char *name : { "CmdAdd", "ListView1", "File1", "StStatus", "LblMin", "Label3", "StatusBar1" })
        QVERIFY2(reached.contains(control<QWidget>(QString::fromLatin1(name))), name);
}

void TestForm1::sizedToTextLabelsFollowTheirText()
{
    QLabel *song = m_form->controls().LblSong;
    const QPoint corner = song->pos();
    song->setText(QStringLiteral("A rather long title of a song"));
    // The label may be resized only after setText() has returned, so the check is repeated while
    // events run until it holds or times out.
    QTRY_COMPARE(song->width(), song->sizeHint().width());
    QCOMPARE(song->pos(), corner);
    QCOMPARE(song->height(), 405 / 15);
    QVERIFY(song->width() > 480 / 15);
    song->setText(QStringLiteral("Hi"));
    QTRY_COMPARE(song->width(), song->sizeHint().width());
    // A label that does not size itself keeps its laid-out size.
    QLabel *length = control<QLabel>(QStringLiteral("Label7"));
    length->setText(QStringLiteral("Length of the whole song :"));
    // Lets pending events run first, so that a resize put off until later would have happened by
    // the time the size is compared.
    QTest::qWait(0);
    QCOMPARE(length->size(), px(6720, 960, 855, 255).size());
}

void TestForm1::aLabelThatKeepsItsWidthIsNotResized()
{
    // The clock's seconds come back to the same texts every minute, and two
    // digits take the same width in the clock's font: a new second moves
    // nothing, while a text of another width, or the same text in a larger
    // font, still resizes the label.
    QLabel *seconds = m_form->controls().LblSec;
    // Counts resize events, because a label that was resized and then set back would have the
    // right width in the end and still cause needless layout and painting.
    EventCount resizes(QEvent::Resize);
    // The first new text sizes the label to its text, from its laid-out width.
    seconds->setText(QStringLiteral("01"));
    QTRY_COMPARE(seconds->width(), seconds->sizeHint().width());
    const int width = seconds->width();
    // Installed only now, so that the first fit from the laid-out width is not counted.
    seconds->installEventFilter(&resizes);
    // 17 comes twice, so both a new text and one seen before go through the check.
    for (const char *text : { "17", "59", "00", "17", "38" }) {
        seconds->setText(QString::fromLatin1(text));
        QTest::qWait(0);
        QCOMPARE(seconds->width(), width);
    }
    QCOMPARE(resizes.count, 0);
    seconds->setText(QStringLiteral("100"));
    QTRY_VERIFY(seconds->width() > width);
    seconds->setText(QStringLiteral("17"));
    QTRY_COMPARE(seconds->width(), width);
    QFont larger = seconds->font();
    // 59 and 17 were already shown at the old size. A width remembered by text alone would come
    // back too small here, so the font has to count as well.
    larger.setPointSizeF(larger.pointSizeF() * 2);
    seconds->setFont(larger);
    seconds->setText(QStringLiteral("59"));
    QTRY_COMPARE(seconds->width(), seconds->sizeHint().width());
    QVERIFY(seconds->width() > width);
}

void TestForm1::exitEndsTheProgram()
{
    // Exit closes the window, and closing the last window ends the event loop.
    QTimer::singleShot(0, m_form->controls().Exit, &QAction::trigger);
    // Ends the loop with code 1 after ten seconds, so a broken Exit gives a failure instead of a
    // hang. A normal end gives 0, and the guard must then still be waiting.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(guard.isActive());
    QVERIFY(!m_form->isVisible());
}

void TestForm1::screenshot()
{
    const QString folder = qEnvironmentVariable("ORVATUNE_TEST_ARTEFACTS");
    // The pictures are written only on request; without the variable the test counts as skipped,
    // and its pixel checks do not run either.
    if (folder.isEmpty())
        QSKIP("ORVATUNE_TEST_ARTEFACTS is not set");
    QVERIFY(QDir().mkpath(folder));
    const QImage shot = m_form->grab().toImage();
    QVERIFY(shot.save(QDir(folder).filePath(QStringLiteral("form1.png"))));
    // The icon at the top-left lies under CmdAdd; the background beside the
    // clock is black and the red panel is dark red.
    const qreal scale = shot.devicePixelRatio();
    // The grab covers the whole window and is in device pixels, so client positions are moved down
    // by the menu bar's height and then scaled. Client point (700, 420) is on the red panel,
    // between the end of File1 at 407 and the status bar at 426.
    const int bar = m_form->menuBar()->height();
    QCOMPARE(shot.pixelColor(QPoint(20, bar + 66) * scale), QColor(0, 0, 0));
    QCOMPARE(shot.pixelColor(QPoint(700, bar + 420) * scale), QColor(192, 0, 0));

    // The pictures in colour, as they show once the buttons are enabled.
    const Form1::Controls &c = m_form->controls();
    // Enabled directly, with no song loaded; the window is thrown away after this test, so the
    // state goes no further.
    for (QPushButton *button : { c.CmdAdd, c.CmdDel, c.CmdPlay, c.CmdStop, c.CmdPause, c.CmdPrev, c.CmdNext })
        button->setEnabled(true);
    QVERIFY(m_form->grab().save(QDir(folder).filePath(QStringLiteral("form1-enabled.png"))));
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
