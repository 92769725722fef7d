// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/statusclock.h"
#include "support/player.h"
#include "support/windowpixels.h"

#include <QHash>
#include <QLabel>
#include <QPaintEvent>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

// Gathers what the widgets of one window paint: how many paint events each
// takes, by objectName, and the region painted, in the window's coordinates.
class PaintWatcher : public QObject
{
public:
    explicit PaintWatcher(QWidget *window)
        : m_window(window)
    {
        for (QWidget *widget : window->findChildren<QWidget *>())
            widget->installEventFilter(this);
        window->installEventFilter(this);
    }
    void reset()
    {
        events.clear();
        painted = QRegion();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            ++events[widget->objectName()];
            const QPoint offset = widget->mapTo(m_window, QPoint(0, 0));
            painted += static_cast<QPaintEvent *>(event)->region().translated(offset);
        }
        return false;
    }

    QHash<QString, int> events;
    QRegion painted;

private:
    QWidget *m_window;
};

enum Tick { CellsTick, ClockTick, MinuteTick, StatusBarTick };

} // namespace

// What one tick of the window's timers paints while a song plays: each repaint
// is counted, so that a control painted again with its neighbour's change shows.
class TestRepaints : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aTickPaintsOnlyWhatChanged_data();
    void aTickPaintsOnlyWhatChanged();
    void theCellsRepaintWhereverTheyShow();
};

void TestRepaints::aTickPaintsOnlyWhatChanged_data()
{
    QTest::addColumn<int>("tick");
    // The widgets that paint, once each: those whose look changed (the seek
    // slider paints its own black behind the groove).
    QTest::addColumn<QStringList>("painted");
    // Where the paint may fall: the changed controls' own rectangles.
    QTest::addColumn<QStringList>("within");

    // The cells' tick goes straight to the window's pixels (see below): no
    // widget paints.
    QTest::newRow("colour cells") << int(CellsTick) << QStringList() << QStringList();
    QTest::newRow("elapsed clock") << int(ClockTick)
                                   << QStringList { QStringLiteral("LblSec"), QStringLiteral("StStatus") }
                                   << QStringList { QStringLiteral("LblSec"), QStringLiteral("StStatus") };
    // The minutes label, sized to its text, reaches under the ":" in front of
    // it, which is painted again with it once a minute.
    const QStringList clock { QStringLiteral("LblMin"), QStringLiteral("LblSep2"), QStringLiteral("LblSec") };
    QTest::newRow("elapsed clock, a new minute") << int(MinuteTick) << clock << clock;
    QTest::newRow("status bar clock")
        << int(StatusBarTick)
        << QStringList { QStringLiteral("StatusBar1_time"), QStringLiteral("StatusBar1") }
        << QStringList { QStringLiteral("StatusBar1_time") };
}

void TestRepaints::aTickPaintsOnlyWhatChanged()
{
    QFETCH(int, tick);
    QFETCH(QStringList, painted);
    QFETCH(QStringList, within);

    WindowPlayer p(1);
    p.startSong(1);
    QVERIFY(QTest::qWaitForWindowExposed(&p.form));
    auto *statusClock = p.form.findChild<StatusClock *>();
    QVERIFY(statusClock);
    statusClock->findChild<QTimer *>(QStringLiteral("StatusBar1_clock"))->stop();
    const QDate day(2026, 5, 1);
    int minute = 0;
    const auto runTick = [&] {
        switch (tick) {
        case CellsTick:
            p.tickBars();
            break;
        case ClockTick:
        case MinuteTick:
            p.tickClock();
            break;
        case StatusBarTick:
            statusClock->showDateTime(QDateTime(day, QTime(10, ++minute)));
            break;
        }
        QCoreApplication::processEvents();
    };
    const auto prepare = [&] {
        if (tick == MinuteTick) {
            p.setClock(QStringLiteral("00"), QStringLiteral("59"));
            QCoreApplication::processEvents();
        }
    };
    // The first new text of a label sizes the label to its text, once.
    prepare();
    runTick();
    prepare();
    PaintWatcher watcher(&p.form);
    watcher.reset();
    runTick();

    QHash<QString, int> expected;
    for (const QString &name : painted)
        expected[name] = 1;
    QCOMPARE(watcher.events, expected);
    QRegion allowed;
    for (const QString &name : within) {
        const auto *widget = p.form.findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        allowed += QRect(widget->mapTo(&p.form, QPoint(0, 0)), widget->size());
    }
    QCOMPARE(watcher.painted - allowed, QRegion());
}

void TestRepaints::theCellsRepaintWhereverTheyShow()
{
    // Every cell's tick reaches the window: all of it but what the controls in
    // front of it cover (the song list, the status bar, a button's edge but
    // the very ends of its rounded outline), and nothing else.
    for (const bool panelShown : { true, false }) {
        WindowPlayer p(1);
        p.startSong(1);
        if (!panelShown)
            p.form.hidePlaylistPanel();
        QVERIFY(QTest::qWaitForWindowExposed(&p.form));
        QCoreApplication::processEvents();
        const QImage before = windowPixels(&p.form);
        QVERIFY(!before.isNull());
        QCOMPARE(before.devicePixelRatio(), 1.0);
        p.tickBars();
        QCoreApplication::processEvents();
        const QRegion changed = differingPixels(before, windowPixels(&p.form));

        const auto inForm = [&](const QWidget *widget) {
            const QRegion own = widget->mask().isEmpty() ? QRegion(widget->rect()) : widget->mask();
            return own.translated(widget->mapTo(&p.form, QPoint(0, 0)));
        };
        QRegion front;
        for (const QWidget *control : { static_cast<QWidget *>(p.c.ListView1),
                 static_cast<QWidget *>(p.c.StatusBar1), static_cast<QWidget *>(p.c.CmdNext),
                 static_cast<QWidget *>(p.c.CmdHide), static_cast<QWidget *>(p.c.CmdShow) }) {
            if (control->isVisible())
                front += inForm(control);
        }
        QRegion cells;
        for (QLabel *cell : p.c.Label2) {
            const QRegion shown = inForm(cell) - front;
            QVERIFY2(!shown.isEmpty() && shown - changed == QRegion(), qPrintable(cell->objectName()));
            cells += shown;
        }
        QCOMPARE(changed - cells, QRegion());
    }
}

QTEST_MAIN(TestRepaints)
#include "tst_repaints.moc"
