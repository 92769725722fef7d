// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/modal.h"
#include "support/player.h"
#include "ui/messageboxmessenger.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

// The point on the slider's groove that stands for the given second.
QPoint pointOf(SeekSlider *slider, int second)
{
    // QSlider's own initStyleOption is protected, so the fields that the style needs for its
    // geometry are copied from the slider here.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.upsideDown = false;
    option.subControls = QStyle::SC_All;
    const QRect groove
        = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const QRect handle
        = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    // The handle's left edge can travel only the groove's width less its own. With a groove of 200
    // pixels, a handle of 20 and a maximum of 185, second 90 falls at 88 of 180.
    const int span = groove.width() - handle.width();
    const int x = QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), second, span);
    // x places the handle's left edge, so half a handle is added to reach its middle: 88 + 10 = 98
    // pixels into the groove in the same example.
    return QPoint(groove.x() + handle.width() / 2 + x, slider->height() / 2);
}

// A song playing from row `row`, its length the scripted 185999 ms (03:05).
void startSong(Player &p, int row)
{
    p.startSong(row);
    // Dropping the commands that started the song lets each test compare the whole log with just
    // what its own steps sent.
    p.device.log.clear();
}

} // namespace

// Qt Test runs the private slots as tests, and one with a _data partner once for each row of that
// partner. Every run builds its own Player, so no clock, log or selection carries over. Most tests
// bring the clock to a known second, act through the widgets, then compare the device's command
// log with the clock text, the slider and the timers.
class TestElapsedClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tick_data();
    void tick();
    void tickFollowsWhatWasHeard_data();
    void tickFollowsWhatWasHeard();
    void endOfTrackPlaysTheNextRow_data();
    void endOfTrackPlaysTheNextRow();
    void pauseHoldsTheClock();
    void releaseAtTheMaximumStops();
    void releaseAt90Of185Seeks();
    void dragShowsThePositionOnly();
    void keyboardMoveSeeksOnceTheKeysRest_data();
    void keyboardMoveSeeksOnceTheKeysRest();
    void releaseAfterARowClickSeeksInTheClickedSong();
    void songStartedWhileAnotherPlaysCountsFromZero_data();
    void songStartedWhileAnotherPlaysCountsFromZero();
    void releaseBeforeAnySongTouchesNothing();
    void minutesClickShowsTheSongCount_data();
    void minutesClickShowsTheSongCount();
    void minutesClickBoxHasNoIconAndOnlyOk();
};

void TestElapsedClock::tick_data()
{
    // The columns are filled in the order they are added, so each row must stream its values in
    // that order and with these types.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("slider");
    QTest::newRow("first second") << "00:00"
                                  << "00:01" << 1;
    QTest::newRow("second rolls over to a minute") << "00:59"
                                                   << "01:00" << 60;
    QTest::newRow("within a minute") << "02:30"
                                     << "02:31" << 151;
    QTest::newRow("minutes past 99") << "99:59"
                                     << "100:00" << 6000;
    QTest::newRow("three-digit minutes") << "100:00"
                                         << "100:01" << 6001;
}

void TestElapsedClock::tick()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, slider);
    Player p;
    // Set before the song starts, because the length is taken over at the start. With the default
    // 185 seconds the slider could not reach the 6001 of the last row.
    p.device.mediumLength = 7200000; // two hours, so the slider can follow
    startSong(p, 1);
    // Split at the colon and not by width, since the minutes may have three digits: the first two
    // characters of "100:00" would give 10 minutes.
    p.setClock(before.section(QLatin1Char(':'), 0, 0), before.section(QLatin1Char(':'), 1, 1));
    p.tickClock();
    QCOMPARE(p.clockText(), after);
    QCOMPARE(p.c.StStatus->value(), slider);
    // An ordinary tick only moves the display; the device is sent nothing.
    QVERIFY(p.device.log.isEmpty());
}

void TestElapsedClock::tickFollowsWhatWasHeard_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("heard"); // ms, at the tick
    QTest::addColumn<QString>("after");
    QTest::newRow("nothing heard yet") << "00:00" << 0 << "00:00";
    QTest::newRow("the sound 0.61 s late") << "00:00" << 390 << "00:00";
    // The rows that start at 00:05 mark out the rule. The tick proposes 6 seconds, and that stands
    // while 5500 to 6999 ms were heard; outside this band the clock takes the nearest second. So
    // 5400 gives 5, 6900 still gives 6, and 7600 gives 8.
    QTest::newRow("in step") << "00:05" << 5990 << "00:06";
    QTest::newRow("half a second ahead") << "00:05" << 5500 << "00:06";
    QTest::newRow("more than half a second ahead") << "00:05" << 5400 << "00:05";
    // Corrected to the nearest second of what was heard, not the one below it.
    QTest::newRow("ahead by 1.4 s") << "00:05" << 4600 << "00:05";
    QTest::newRow("behind by less than a second") << "00:05" << 6900 << "00:06";
    QTest::newRow("behind by a second") << "00:05" << 7000 << "00:07";
    QTest::newRow("behind by 1.6 s") << "00:05" << 7600 << "00:08";
    QTest::newRow("far behind, over a minute") << "00:05" << 125400 << "02:05";
}

void TestElapsedClock::tickFollowsWhatWasHeard()
{
    QFETCH(QString, before);
    QFETCH(int, heard);
    QFETCH(QString, after);
    Player p;
    startSong(p, 1);
    // Two characters from each end are enough here, as every starting text in the rows has
    // two-digit minutes.
    p.setClock(before.left(2), before.right(2));
    // This replaces the position that setClock left in the device, so that clock and sound
    // disagree by a chosen amount at the tick.
    p.device.playedMilliseconds = heard;
    // Calling the signal by name runs the tick at once, with exactly this many milliseconds played
    // and no real waiting.
    QMetaObject::invokeMethod(p.c.Timer2, "timeout");
    QCOMPARE(p.clockText(), after);
    QCOMPARE(p.c.StStatus->value(), p.clock->seconds());
}

void TestElapsedClock::endOfTrackPlaysTheNextRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("next");
    QTest::newRow("middle row") << 2 << 3;
    // Rows count from 1 and the list here has three, so the row after 3 is 1.
    QTest::newRow("last row goes back to the first") << 3 << 1;
}

void TestElapsedClock::endOfTrackPlaysTheNextRow()
{
    QFETCH(int, row);
    QFETCH(int, next);
    Player p;
    startSong(p, row);
    QCOMPARE(p.c.LblTLen->text(), QStringLiteral("03:05"));
    // 03:04 is 184 seconds. The next tick shows 185, yet the song lasts 185999 ms, so reaching the
    // length text must not start the next song.
    p.setClock(QStringLiteral("03"), QStringLiteral("04"));
    // The clock reaches the length text while the song still sounds.
    p.tickClock();
    QCOMPARE(p.clockText(), QStringLiteral("03:05"));
    QVERIFY(p.device.log.isEmpty());

    // Only the end reported by the device moves on to the next row.
    p.device.endSong();
    QCOMPARE(p.device.log, Player::endOfTrack(next));
    QCOMPARE(p.c.ListView1->selectedIndex(), next);
    QCOMPARE(p.c.LblSong->text(), Player::title(next));
    QCOMPARE(p.clockText(), QStringLiteral("00:00"));
    QCOMPARE(p.c.StStatus->value(), 0);
    QVERIFY(p.c.Timer2->isActive());
    p.tickClock();
    QCOMPARE(p.clockText(), QStringLiteral("00:01"));
}

void TestElapsedClock::pauseHoldsTheClock()
{
    Player p;
    // A whole number of seconds, so here the tick that reaches 02:05 also reaches the end of the
    // song.
    p.device.mediumLength = 125000; // 02:05
    startSong(p, 1);
    p.setClock(QStringLiteral("02"), QStringLiteral("00"));
    Player::click(p.c.CmdPause);
    QCOMPARE(p.device.log, QStringList { QStringLiteral("pause") });
    QVERIFY(!p.c.Timer1->isActive());
    QVERIFY(!p.c.Timer2->isActive());
    p.status(p.device.deviceMode); // paused: changes nothing
    QVERIFY(!p.c.Timer2->isActive());
    // However long the pause, nothing more is heard and the clock holds.
    p.tickClock(10);
    QCOMPARE(p.device.position(), 120000);
    // Pausing and resuming both send "pause". Clearing the log between them shows that the second
    // click sends its own.
    p.device.log.clear();

    Player::click(p.c.CmdPause);
    QCOMPARE(p.device.log, QStringList { QStringLiteral("pause") });
    QVERIFY(p.c.Timer2->isActive());
    // From 120 seconds, four ticks give 124, one short of the end. Had the ten ticks during the
    // pause counted, the song would be over already.
    p.tickClock(4);
    QCOMPARE(p.clockText(), QStringLiteral("02:04"));
    QCOMPARE(p.c.StStatus->value(), 124);
    p.status(MediaDevice::Mode::Playing);
    QVERIFY(p.c.Timer1->isActive()); // the bars flicker again
    p.tickClock();
    // The fifth tick reaches 125000 ms and ends the song. The log was not cleared after the
    // resume, so its "pause" still comes first.
    QCOMPARE(p.device.log, QStringList { QStringLiteral("pause") } + Player::endOfTrack(2));
}

void TestElapsedClock::releaseAtTheMaximumStops()
{
    Player p;
    startSong(p, 1);
    // Moves the clock and the slider off zero, so that their return to zero after the stop can be
    // seen.
    p.tickClock(10);
    SeekSlider *slider = p.c.StStatus;
    const QPoint end = pointOf(slider, 185);
    QTest::mousePress(slider, Qt::LeftButton, {}, end);
    QCOMPARE(slider->sliderPosition(), 185);
    QVERIFY(!p.c.Timer2->isActive());
    QCOMPARE(p.clockText(), QStringLiteral("03:05"));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, end);

    // A release at the maximum sends a lone stop, not the close, open and play of a seek.
    QCOMPARE(p.device.log, QStringList { QStringLiteral("stop") });
    QCOMPARE(p.clockText(), QStringLiteral("00:00"));
    QCOMPARE(slider->value(), 0);
    QVERIFY(!p.c.Timer1->isActive());
    QVERIFY(!p.c.Timer2->isActive());
    QCOMPARE(p.c.ListView1->selectedIndex(), 1); // no other song starts
}

void TestElapsedClock::releaseAt90Of185Seeks()
{
    Player p;
    startSong(p, 2);
    p.tickClock(10);
    SeekSlider *slider = p.c.StStatus;
    const QPoint at90 = pointOf(slider, 90);
    QTest::mousePress(slider, Qt::LeftButton, {}, at90);
    QCOMPARE(slider->sliderPosition(), 90);
    QCOMPARE(p.clockText(), QStringLiteral("01:30"));
    QVERIFY(p.device.log.isEmpty());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at90);

    // The seek opens the file anew and plays from 90 * 1000 ms, and the list comparison checks the
    // order too. The extra parentheses keep the macro from splitting its arguments at the commas
    // inside the braces.
    QCOMPARE(p.device.log,
        (QStringList { QStringLiteral("close"), QStringLiteral("file=") + Player::path(2),
            QStringLiteral("open"), QStringLiteral("from=90000"), QStringLiteral("play") }));
    QCOMPARE(p.device.lastPlayFrom, 90000);
    QVERIFY(p.c.Timer2->isActive());
    QCOMPARE(p.clockText(), QStringLiteral("01:30"));
    // Ticking on to 91 shows that counting goes on from the sought second, not from the 10 before
    // it.
    p.tickClock();
    QCOMPARE(p.clockText(), QStringLiteral("01:31"));
    QCOMPARE(slider->value(), 91);
}

void TestElapsedClock::dragShowsThePositionOnly()
{
    Player p;
    startSong(p, 1);
    SeekSlider *slider = p.c.StStatus;
    const QPoint handle = pointOf(slider, 0);
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    QVERIFY(!p.c.Timer2->isActive());
    // Dragging the handle along the groove shows each second it passes.
    const QPointF to(pointOf(slider, 75));
    // A move has no button of its own, hence NoButton, but must report the left one as held to
    // count as a drag.
    QMouseEvent move(
        QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QCOMPARE(slider->sliderPosition(), 75);
    QCOMPARE(p.clockText(), QStringLiteral("01:15"));
    // The button is still down: until it is released, no seek reaches the device.
    QVERIFY(p.device.log.isEmpty());
}

void TestElapsedClock::keyboardMoveSeeksOnceTheKeysRest_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("then"); // what the user does before the keys rest
    QTest::addColumn<QString>("shown"); // the clock while the keys move
    QTest::addColumn<QStringList>("sent"); // once they rested
    QTest::addColumn<QString>("after"); // the clock a tick later
    // Builds the full command list of a seek within row 1, the row the test plays; second 11
    // becomes "from=11000".
    const auto seekTo = [](int second) {
        return QStringList { QStringLiteral("close"), QStringLiteral("file=") + Player::path(1),
            QStringLiteral("open"), QStringLiteral("from=%1").arg(second * 1000), QStringLiteral("play") };
    };
    const int right = Qt::Key_Right;
    const QStringList stop { QStringLiteral("stop") };
    // The song stands at 5 seconds when the keys begin. Six single steps give 11, and the tick
    // after the seek gives 12.
    QTest::newRow("six steps on") << QList<int>(6, right) << ""
                                  << "00:11" << seekTo(11) << "00:12";
    // A page is ten seconds: 5 + 10 - 1 = 14.
    QTest::newRow("a page on, a step back") << QList<int> { Qt::Key_PageUp, Qt::Key_Left } << ""
                                            << "00:14" << seekTo(14) << "00:15";
    QTest::newRow("to the start") << QList<int> { Qt::Key_Home } << ""
                                  << "00:00" << seekTo(0) << "00:01";
    // The end is second 185, the maximum, where resting the keys stops the song just as releasing
    // the mouse there does.
    QTest::newRow("to the end stops") << QList<int> { Qt::Key_End } << ""
                                      << "03:05" << stop << "00:00";
    QTest::newRow("Stop before they rest") << QList<int>(3, right) << "stop"
                                           << "00:08" << stop << "00:00";
    // One step shows 6, then the mouse seeks to 90. Only that seek may be sent; the waiting one to
    // 6 has to be dropped.
    QTest::newRow("a drag before they rest") << QList<int> { right } << "drag to 90"
                                             << "00:06" << seekTo(90) << "01:31";
}

void TestElapsedClock::keyboardMoveSeeksOnceTheKeysRest()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, then);
    QFETCH(QString, shown);
    QFETCH(QStringList, sent);
    QFETCH(QString, after);
    Player p;
    startSong(p, 1);
    p.tickClock(5);
    SeekSlider *slider = p.c.StStatus;
    slider->setFocus();
    for (const int key : keys)
        QTest::keyClick(slider, Qt::Key(key));
    // While the keys move, the clock shows where they are and holds there;
    // the sound goes on where it was.
    QCOMPARE(p.clockText(), shown);
    QVERIFY(!p.c.Timer2->isActive());
    QVERIFY(p.device.log.isEmpty());
    p.tickClock();
    QCOMPARE(p.clockText(), shown);

    if (then == QLatin1String("stop")) {
        Player::click(p.c.CmdStop);
    } else if (!then.isEmpty()) {
        const QPoint at90 = pointOf(slider, 90);
        QTest::mousePress(slider, Qt::LeftButton, {}, at90);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, at90);
    }
    // Once they rest the song is sought there, once, as a release of the mouse does.
    p.keysRest();
    QCOMPARE(p.device.log, sent);
    p.tickClock();
    QCOMPARE(p.clockText(), after);
    QCOMPARE(slider->value(), p.clock->seconds());
    // A second rest must add nothing, which shows that the waiting seek was used up or cancelled.
    p.keysRest();
    QCOMPARE(p.device.log, sent);
}

void TestElapsedClock::releaseAfterARowClickSeeksInTheClickedSong()
{
    Player p;
    startSong(p, 1);
    // A single click selects row 3 without starting it, so the seek below opens the file of row 3
    // while row 1 was playing.
    p.clickRow(3);
    SeekSlider *slider = p.c.StStatus;
    const QPoint at = pointOf(slider, 60);
    QTest::mousePress(slider, Qt::LeftButton, {}, at);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    QCOMPARE(p.device.log,
        (QStringList { QStringLiteral("close"), QStringLiteral("file=") + Player::path(3),
            QStringLiteral("open"), QStringLiteral("from=60000"), QStringLiteral("play") }));
    // The labels and the slider's range still belong to the song before.
    QCOMPARE(p.c.LblSong->text(), Player::title(1));
    QCOMPARE(p.c.LblTLen->text(), QStringLiteral("03:05"));
    QCOMPARE(slider->maximum(), 185);
}

void TestElapsedClock::songStartedWhileAnotherPlaysCountsFromZero_data()
{
    QTest::addColumn<QString>("clockBefore");
    // The new song lasts 62 seconds. A clock left at 60 would end it after two ticks, and one left
    // at 120 would already be past its end.
    QTest::newRow("clock below the new length") << "01:00";
    QTest::newRow("clock past the new length") << "02:00";
}

void TestElapsedClock::songStartedWhileAnotherPlaysCountsFromZero()
{
    QFETCH(QString, clockBefore);
    Player p;
    startSong(p, 1);
    p.setClock(clockBefore.left(2), clockBefore.right(2));
    // Changed only now, so the first song keeps its 185 seconds and the second starts with 62.
    p.device.mediumLength = 62000; // 01:02
    p.doubleClickRow(2);
    QCOMPARE(p.c.LblTLen->text(), QStringLiteral("01:02"));
    QCOMPARE(p.clockText(), QStringLiteral("00:00"));
    QCOMPARE(p.c.StStatus->maximum(), 62);
    p.device.log.clear();

    // Neither early nor never: Stop and Next come when the new song was heard whole.
    p.tickClock(61);
    QCOMPARE(p.clockText(), QStringLiteral("01:01"));
    QVERIFY(p.device.log.isEmpty());
    p.tickClock();
    QCOMPARE(p.device.log, Player::endOfTrack(3));
}

void TestElapsedClock::releaseBeforeAnySongTouchesNothing()
{
    Player p;
    SeekSlider *slider = p.c.StStatus;
    // No song has set the slider up, and a disabled widget takes no mouse presses. The range of
    // 185 keeps second 40 clear of the maximum, where a release means stop.
    slider->setEnabled(true);
    slider->setMaximum(185);
    const QPoint at = pointOf(slider, 40);
    QTest::mousePress(slider, Qt::LeftButton, {}, at);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    QVERIFY(p.device.log.isEmpty());
    QVERIFY(!p.c.Timer2->isActive());
    QVERIFY(p.messages.isEmpty());
}

void TestElapsedClock::minutesClickShowsTheSongCount_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("empty list") << 0;
    QTest::newRow("three songs") << 3;
    QTest::newRow("twelve songs") << 12;
}

void TestElapsedClock::minutesClickShowsTheSongCount()
{
    QFETCH(int, rows);
    Player p(rows);
    QTest::mouseClick(p.c.LblMin, Qt::LeftButton);
    const ShownMessage count { QString::number(rows), QStringLiteral("Orvatune"), Messenger::Icon::None };
    QCOMPARE(p.messages, QList<ShownMessage> { count });
    // Other buttons do not click it.
    QTest::mouseClick(p.c.LblMin, Qt::RightButton);
    QCOMPARE(p.messages.size(), 1);
    // Through the window, as the pointer delivers it: the label passes the
    // press on to its parent, the release comes back to it.
    QVERIFY(QTest::qWaitForWindowExposed(&p.window));
    // The click goes to the window's handle, so the label's centre has to be given in the window's
    // coordinates.
    const QPoint onLabel = p.c.LblMin->mapTo(&p.window, p.c.LblMin->rect().center());
    QTest::mouseClick(p.window.windowHandle(), Qt::LeftButton, {}, onLabel);
    QCOMPARE(p.messages, (QList<ShownMessage> { count, count }));
}

void TestElapsedClock::minutesClickBoxHasNoIconAndOnlyOk()
{
    // Declared before the player that is given its address, so it is destroyed after it.
    MessageBoxMessenger boxes;
    Player p(2, &boxes);
    // Must exist before the click, since the box it records opens and closes during that click.
    MessageBoxReader reader;
    QTest::mouseClick(p.c.LblMin, Qt::LeftButton);
    QCOMPARE(reader.boxes.size(), 1);
    // Reached only with exactly one box, because a failed QCOMPARE returns from the test; first()
    // therefore never meets an empty list.
    const MessageBoxReader::Box &box = reader.boxes.first();
    QCOMPARE(box.text, QStringLiteral("2"));
    QCOMPARE(box.title, QStringLiteral("Orvatune"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestElapsedClock)
#include "tst_elapsedclock.moc"
