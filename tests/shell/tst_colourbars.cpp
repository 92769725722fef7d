// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/colourbars.h"
#include "shell/form1.h"
#include "support/player.h"
#include "support/scripteddevice.h"
#include "support/windowpixels.h"
#include "ui/songlist.h"

#include <QFrame>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The colour that each cell shows in the window, read at its centre.
std::array<QColor, 48> cellColours(Form1 &form)
{
    // Renders the form and its children into an image in memory, so the window need not be on the
    // screen.
    const QImage image = form.grab().toImage();
    const Form1::Controls &c = form.controls();
    std::array<QColor, 48> colours;
    for (size_t i = 0; i < colours.size(); ++i) {
        const QLabel *cell = c.Label2[i];
        // The label's centre is in its own coordinates; mapTo() turns it into the form's, whatever
        // widgets lie between.
        const QPoint centre = cell->mapTo(&form, cell->rect().center());
        // The image is in device pixels. At a ratio of 2, the centre (20, 15) is read at (40, 30).
        colours[i] = image.pixelColor(centre * image.devicePixelRatio());
    }
    return colours;
}

} // namespace

class TestColourBars : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sequenceIsTheSameOnEveryLaunch();
    void componentsAreRoundedToNearest();
    void laidOutColoursUntilTheFirstTick();
    void everyCellChangesOnATick();
    void cellsTakeTheSequenceInIndexOrder();
    void pauseAndStopFreezeTheCells();
    void aTickPaintsWhatACoverLeavesShowing();
    void theWindowShowsWhatAPaintOfItWouldShow_data();
    void theWindowShowsWhatAPaintOfItWouldShow();
};

// The fixed colour at the end can be worked out by hand: each number is divided by 2^64,
// multiplied by 255 and rounded. The first gives 0.7868 * 255 = 200.6, so 201; the second 63.9, so
// 64; the third 181.2, so 181. The order is red, green, blue.
void TestColourBars::sequenceIsTheSameOnEveryLaunch()
{
    // All 48 pointers are null, which is enough for nextColour(), as it only draws numbers.
    std::array<QLabel *, 48> none {};
    ColourBars first(none);
    ColourBars second(none);
    for (int i = 0; i < 48 * 20; ++i)
        QCOMPARE(first.nextColour(), second.nextColour());
    // The unseeded sequence itself, so that a change of generator or of the
    // way numbers are drawn from it shows.
    ColourBars third(none);
    // mt19937_64's first three numbers are 14514284786278117030, 4620546740167642908
    // and 13109570281517897720.
    QCOMPARE(third.nextColour(), QColor(201, 64, 181));
}

// Rounding x * 255 gives 0 only the range below 0.5 and 255 only that from 254.5 up, half the
// width of the others. Cutting off the fraction instead would leave 255 almost unseen and fail the
// last check.
void TestColourBars::componentsAreRoundedToNearest()
{
    // Over many draws each component lies in 0..255, and the two end values
    // come up about half as often as the values between.
    std::array<QLabel *, 48> none {};
    ColourBars bars(none);
    std::array<int, 256> seen {};
    const int colours = 255 * 2000;
    for (int i = 0; i < colours; ++i) {
        const QColor colour = bars.nextColour();
        ++seen[size_t(colour.red())];
        ++seen[size_t(colour.green())];
        ++seen[size_t(colour.blue())];
    }
    // 510000 colours of three components make 1530000 draws, or 6000 for each inner value. The
    // loop accepts 5700 to 6300, and the end values 2700 to 3300. The sequence is the same on
    // every launch, so the counts don't vary from run to run.
    const double perValue = 3.0 * colours / 255;
    for (size_t value = 1; value < 255; ++value)
        QVERIFY2(std::abs(seen[value] / perValue - 1) < 0.05, qPrintable(QString::number(value)));
    QVERIFY(std::abs(seen[0] / perValue - 0.5) < 0.05);
    QVERIFY(std::abs(seen[255] / perValue - 0.5) < 0.05);
}

void TestColourBars::laidOutColoursUntilTheFirstTick()
{
    QTemporaryDir folder;
    // Declared before the form, which gets its address, so that it is destroyed after it.
    ScriptedDevice device;
    Form1 form(&device, folder.path());
    const Form1::Controls &c = form.controls();
    const std::array<QColor, 48> shown = cellColours(form);
    const ColourBars *bars = form.findChild<ColourBars *>();
    QVERIFY(bars);
    for (size_t i = 0; i < shown.size(); ++i) {
        // The pixel on screen, the label's palette and the colour kept by ColourBars must agree,
        // so none of them can be changed alone.
        QCOMPARE(shown[i], c.Label2[i]->palette().color(QPalette::Window));
        QCOMPARE(bars->colour(int(i)), shown[i]);
    }
    // The loop only compares the three sources with each other; these two fixed values would catch
    // a change made to all of them.
    QCOMPARE(shown[43], QColor(128, 255, 255));
    QCOMPARE(shown[0], QColor(255, 0, 0));
    QVERIFY(!c.Timer1->isActive());
}

void TestColourBars::everyCellChangesOnATick()
{
    QTemporaryDir folder;
    ScriptedDevice device;
    Form1 form(&device, folder.path());
    const Form1::Controls &c = form.controls();
    // Holds the laid-out colours at first, so the first tick has to change every cell too.
    std::array<QColor, 48> before = cellColours(form);
    for (int tick = 0; tick < 5; ++tick) {
        // Emits the timer's signal directly, so the test neither starts the timer nor waits for
        // its interval.
        QMetaObject::invokeMethod(c.Timer1, "timeout");
        const std::array<QColor, 48> after = cellColours(form);
        for (size_t i = 0; i < after.size(); ++i)
            QVERIFY2(after[i] != before[i], qPrintable(QStringLiteral("cell %1, tick %2").arg(i).arg(tick)));
        before = after;
    }
}

void TestColourBars::cellsTakeTheSequenceInIndexOrder()
{
    // Two launches: the window's cells after two ticks are the 96 first colours
    // of the sequence, cell 0 first and cell 47 last.
    for (int launch = 0; launch < 2; ++launch) {
        // A new form for each launch: its sequence must start from the beginning again, not go on
        // from the last form's.
        QTemporaryDir folder;
        ScriptedDevice device;
        Form1 form(&device, folder.path());
        const Form1::Controls &c = form.controls();
        std::array<QLabel *, 48> none {};
        // Made outside the tick loop so that it runs on: the first tick uses colours 0 to 47 and
        // the second 48 to 95. Cell 5, for example, must show colour 53 after the second tick.
        ColourBars reference(none);
        for (int tick = 0; tick < 2; ++tick) {
            QMetaObject::invokeMethod(c.Timer1, "timeout");
            const std::array<QColor, 48> shown = cellColours(form);
            for (size_t i = 0; i < 48; ++i)
                QCOMPARE(shown[i], reference.nextColour());
        }
    }
}

void TestColourBars::pauseAndStopFreezeTheCells()
{
    WindowPlayer p(1);
    Form1 &form = p.form;
    ScriptedDevice &device = p.device;
    const Form1::Controls &c = p.c;
    p.startSong(1);
    QVERIFY(c.Timer1->isActive());
    // One tick moves the cells off their laid-out colours, so going back to those on pause or stop
    // would be noticed.
    QMetaObject::invokeMethod(c.Timer1, "timeout");
    const std::array<QColor, 48> frozen = cellColours(form);

    c.CmdPause->click();
    QVERIFY(!c.Timer1->isActive());
    device.fireStatus(); // paused: the bars stay still
    QVERIFY(!c.Timer1->isActive());
    QVERIFY(cellColours(form) == frozen);

    // Once the device reports that it plays, a status is enough to start the timer again, without
    // a click.
    device.deviceMode = MediaDevice::Mode::Playing;
    device.fireStatus();
    QVERIFY(c.Timer1->isActive());
    // Follows with no event processing by the test in between, so the restarted timer has had no
    // chance to tick and the cells still match the frozen ones.
    c.CmdStop->click();
    QVERIFY(!c.Timer1->isActive());
    QVERIFY(cellColours(form) == frozen);
}

void TestColourBars::aTickPaintsWhatACoverLeavesShowing()
{
    // Two cells, and a control in front of the first that hides and shows again.
    QWidget window;
    window.resize(200, 100);
    std::array<QLabel *, 48> cells {};
    cells[0] = new QLabel(&window);
    cells[0]->setGeometry(10, 10, 30, 20);
    cells[1] = new QLabel(&window);
    cells[1]->setGeometry(50, 10, 30, 20);
    auto *cover = new QFrame(&window);
    cover->setAutoFillBackground(true);
    cover->setGeometry(0, 0, 45, 40);
    ColourBars bars(cells);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (const bool shown : { true, false, true }) {
        cover->setVisible(shown);
        QCoreApplication::processEvents();
        const QImage before = windowPixels(&window);
        QVERIFY(!before.isNull());
        bars.Tick();
        const QRegion changed = differingPixels(before, windowPixels(&window));
        const QRegion first = inPixels(cells[0]->geometry(), before);
        const QRegion second = inPixels(cells[1]->geometry(), before);
        QCOMPARE(second - changed, QRegion());
        QCOMPARE(changed.intersects(first), !shown);
        if (shown)
            QCOMPARE(changed - second, QRegion());
        else
            QCOMPARE(changed - second - first, QRegion());
    }
}

void TestColourBars::theWindowShowsWhatAPaintOfItWouldShow_data()
{
    QTest::addColumn<bool>("panelShown");
    QTest::addColumn<bool>("tickedWhileHidden");
    QTest::newRow("playlist panel shown") << true << false;
    QTest::newRow("playlist panel hidden") << false << false;
    QTest::newRow("ticked while the window was hidden") << true << true;
}

void TestColourBars::theWindowShowsWhatAPaintOfItWouldShow()
{
    // A tick puts the cells' new colours straight into the window's pixels,
    // not through a paint of the cells. Where the cells show, the window must
    // hold what a paint of the whole window gives, pixel for pixel; nowhere
    // else may a tick change a pixel.
    QFETCH(bool, panelShown);
    QFETCH(bool, tickedWhileHidden);
    QTemporaryDir folder;
    ScriptedDevice device;
    Form1 form(&device, folder.path());
    const Form1::Controls &c = form.controls();
    if (!panelShown)
        form.hidePlaylistPanel();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (tickedWhileHidden) {
        form.hide();
        QMetaObject::invokeMethod(c.Timer1, "timeout");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }
    QCoreApplication::processEvents();
    QRegion cells;
    for (const QLabel *cell : c.Label2)
        cells += QRect(cell->mapTo(&form, QPoint(0, 0)), cell->size());

    for (int tick = 0; tick < 3; ++tick) {
        const QImage before = windowPixels(&form);
        QVERIFY(!before.isNull());
        QMetaObject::invokeMethod(c.Timer1, "timeout");
        const QImage after = windowPixels(&form);
        const QRegion changed = differingPixels(before, after);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed - inPixels(cells, after), QRegion());
        // A fresh paint shows the controls in front as they are, over the
        // cells, and the cells' new colours: where the tick changed the
        // window, and where a cell shows the same colour twice, the two agree.
        const QImage painted = form.grab().toImage();
        QCOMPARE(differingPixels(after, painted) & changed, QRegion());
        const std::array<QColor, 48> shown = cellColours(form);
        for (size_t i = 0; i < shown.size(); ++i) {
            const QLabel *cell = c.Label2[i];
            const QPoint centre = cell->mapTo(&form, cell->rect().center()) * after.devicePixelRatio();
            if (changed.contains(centre))
                QCOMPARE(after.pixelColor(centre), shown[i]);
        }
    }
}

QTEST_MAIN(TestColourBars)
#include "tst_colourbars.moc"
