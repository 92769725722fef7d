// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/statusclock.h"
#include "support/eventcount.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

// Checks the status bar's clock from three sides: the wait it computes until its text next
// changes, the text its date and time panels show per locale, and how it behaves as a widget that
// re-arms its timer and keeps its layout. The first two run from data tables, whose columns the
// test functions fetch by name. The tests feed fixed moments through showDateTime, so that results
// don't hang on the real time; only the timer's tick brings in the present. The default locale is
// shared by the whole process, so each test that compares text sets its own first.
class TestStatusClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test function and data row, also after a failed one, so a locale set by one
    // row can't leak into the next.
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void nextChange_data();
    void nextChange();
    void panelsInTheLocaleFormat_data();
    void panelsInTheLocaleFormat();
    void keepsItselfCurrent();
    void aNewTimeLaysNothingOut();
};

void TestStatusClock::nextChange_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<bool>("showsSeconds");
    QTest::addColumn<int>("msecs");

    // A moment exactly on the change yields the whole next period, not 0.
    QTest::newRow("on the minute") << QTime(12, 0, 0, 0) << false << 60000;
    // 30.250 s into the minute leaves 60000 - 30250 = 29750 ms.
    QTest::newRow("mid-minute") << QTime(12, 0, 30, 250) << false << 29750;
    QTest::newRow("just before the minute") << QTime(12, 0, 59, 999) << false << 1;
    QTest::newRow("before midnight") << QTime(23, 59, 59, 500) << false << 500;
    QTest::newRow("seconds shown, on the second") << QTime(8, 15, 7, 0) << true << 1000;
    // With seconds shown only the part within the second counts: 1000 - 400 = 600 ms.
    QTest::newRow("seconds shown, mid-second") << QTime(8, 15, 7, 400) << true << 600;
}

void TestStatusClock::nextChange()
{
    QFETCH(QTime, now);
    QFETCH(bool, showsSeconds);
    QFETCH(int, msecs);
    QCOMPARE(StatusClock::msecsToNextChange(QDateTime(QDate(2026, 12, 22), now), showsSeconds), msecs);
}

void TestStatusClock::panelsInTheLocaleFormat_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::newRow("en_US") << "en_US"
                           << "3/4/26"
                           << "5:05 PM";
    QTest::newRow("de_DE") << "de_DE"
                           << "04.03.26"
                           << "17:05";
    QTest::newRow("ja_JP") << "ja_JP"
                           << "2026/03/04"
                           << "17:05";
}

void TestStatusClock::panelsInTheLocaleFormat()
{
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QLocale::setDefault(QLocale(locale));
    StatusClock clock(96);
    // Day and month differ, so a swapped order shows; the 9 seconds must not appear in any of the
    // expected texts.
    clock.showDateTime(QDateTime(QDate(2026, 3, 4), QTime(17, 5, 9)));
    QCOMPARE(clock.datePanel()->text(), date);
    QCOMPARE(clock.timePanel()->text(), time);
    QCOMPARE(clock.datePanel()->width(), 96);
    QCOMPARE(clock.timePanel()->width(), 96);
}

void TestStatusClock::keepsItselfCurrent()
{
    // Shown a moment long past, the bar's timer is set for just after the next
    // change of the shown text, and its tick puts the present back.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    StatusClock clock(96);
    clock.showDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 59, 900)));
    QCOMPARE(clock.datePanel()->text(), QStringLiteral("01.01.01"));
    QCOMPARE(clock.timePanel()->text(), QStringLiteral("00:00"));
    auto *timer = clock.findChild<QTimer *>(QStringLiteral("StatusBar1_clock"));
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(timer->isSingleShot());
    // From 59.900 s the minute is 100 ms away; the range allows a small margin after the change
    // but no firing before it.
    QVERIFY(timer->interval() >= 100 && timer->interval() < 200);
    // Emits the timer's signal directly, so the test needn't wait for it to run out.
    QMetaObject::invokeMethod(timer, "timeout");
    const QDate today = QDate::currentDate();
    QCOMPARE(clock.datePanel()->text(),
        QStringLiteral("%1.%2.%3")
            .arg(today.day(), 2, 10, QLatin1Char('0'))
            .arg(today.month(), 2, 10, QLatin1Char('0'))
            .arg(today.year() % 100, 2, 10, QLatin1Char('0')));
    QVERIFY(timer->isActive()); // set again for the next change
}

void TestStatusClock::aNewTimeLaysNothingOut()
{
    // Shown, the bar lays out its panels once; a new time or date then asks
    // for no new layout (which would place both panels again), and the panels
    // keep the height the layout gave them until the bar's own height changes.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    QWidget window;
    // Declared after its parent, the clock is destroyed first, so the window never deletes an
    // object on the stack.
    StatusClock clock(96, &window);
    clock.setGeometry(0, 0, 400, 17);
    window.resize(400, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const QRect time = clock.timePanel()->geometry();
    QVERIFY(time.height() > 0 && time.bottom() < 17);
    // Counting starts only now, after the first layout, whose own requests would otherwise be
    // included.
    EventCount requests(QEvent::LayoutRequest);
    clock.installEventFilter(&requests);
    for (int minute = 0; minute < 3; ++minute) {
        // Gives 9:00, 9:59 and 9:02 on three successive days, so both panels get new text each
        // round.
        clock.showDateTime(QDateTime(QDate(2026, 3, 4 + minute), QTime(9, minute == 1 ? 59 : minute)));
        QCoreApplication::processEvents();
    }
    QCOMPARE(requests.count, 0);
    QCOMPARE(clock.timePanel()->geometry(), time);

    clock.setGeometry(0, 0, 400, 30);
    QTRY_VERIFY(clock.timePanel()->height() > time.height());
    QVERIFY(clock.timePanel()->geometry().bottom() < 30);
    QCOMPARE(clock.datePanel()->height(), clock.timePanel()->height());
}

QTEST_MAIN(TestStatusClock)
#include "tst_statusclock.moc"
