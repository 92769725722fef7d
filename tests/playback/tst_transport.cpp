// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistlist.h"
#include "support/clicks.h"
#include "support/modal.h"
#include "support/player.h"
#include "support/testfiles.h"
#include "ui/messageboxmessenger.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <sys/stat.h>

namespace {

// Drives the playback handlers through buttons, list, slider and status events against a scripted
// device, then compares the device's command log, the labels, the clock and the enabled controls
// with fixed values. Tests build their own Player or WindowPlayer, so nothing carries over from
// one to the next. Time is scripted too: tickClock, device.advance and status move a song on when
// the test says so, and holdOpens keeps an open pending until releaseOpen. Many tests clear the
// device log after their setup, so that the comparison covers only the commands of the step under
// test. The two helpers below turn ten switches into a string and set them together.
const ShownMessage invalidSong { QStringLiteral("An error occurred while playing the file"),
    QStringLiteral("Invalid Song"), Messenger::Icon::Error };

// The enabled state of every control that the playback handlers switch, in the
// order of the columns of the state strings below.
template <typename Controls> QString switches(const Controls &c)
{
    // A template because it is given both Form1::Controls and TransportControls. Callers cut the
    // string by position: left(7) is the buttons, right(3) the slider with both timers, so a new
    // control must not shift the existing ones.
    QString state;
    for (const bool on : { c.CmdPlay->isEnabled(), c.CmdStop->isEnabled(), c.CmdPause->isEnabled(),
             c.CmdPrev->isEnabled(), c.CmdNext->isEnabled(), c.CmdAdd->isEnabled(), c.CmdDel->isEnabled(),
             c.StStatus->isEnabled(), c.Timer1->isActive(), c.Timer2->isActive() })
        state += on ? QLatin1Char('1') : QLatin1Char('0');
    return state;
}

// Brings the controls that switches() reads into one common state, so that whatever an event
// changes afterwards stands out against it.
void setSwitches(const TransportControls &c, bool on)
{
    // The casts give the braced list one element type; buttons and slider are pointers to
    // different classes, and the list would not compile without them.
    for (QWidget *control : { static_cast<QWidget *>(c.CmdPlay), static_cast<QWidget *>(c.CmdStop),
             static_cast<QWidget *>(c.CmdPause), static_cast<QWidget *>(c.CmdPrev),
             static_cast<QWidget *>(c.CmdNext), static_cast<QWidget *>(c.CmdAdd),
             static_cast<QWidget *>(c.CmdDel), static_cast<QWidget *>(c.StStatus) })
        control->setEnabled(on);
    for (QTimer *timer : { c.Timer1, c.Timer2 }) {
        // start() without an argument keeps the timer's own interval, so the timing that the
        // handlers gave it is not altered.
        if (on)
            timer->start();
        else
            timer->stop();
    }
}

} // namespace

// Slots are run by Qt Test one by one, those with a _data partner once per row of its table. The
// class has no fields, so the order of the slots does not matter.
class TestTransport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roadOfOneSong();
    void whoSwitchesWhat_data();
    void whoSwitchesWhat();
    void nextAndPreviousWrap_data();
    void nextAndPreviousWrap();
    void nextAndPreviousWhilePausedOrStopped_data();
    void nextAndPreviousWhilePausedOrStopped();
    void openCases_data();
    void openCases();
    void nextAndPreviousWithoutSelection();
    void failedCommandShowsInvalidSongOnce_data();
    void failedCommandShowsInvalidSongOnce();
    void lengthArrivesAfterPlayReturned();
    void deviceIsToldTheNextSong();
    void aSeekLeavesTheNextSongNamed_data();
    void aSeekLeavesTheNextSongNamed();
    void openUnderWayIsCancelled_data();
    void openUnderWayIsCancelled();
    void invalidSongIsAModalErrorBox();
    void stopKeepsLabelsAndSelection();
    void rowClickWhilePlayingLastsUntilTheNextStatus();
    void playStartsTheSelectedRow_data();
    void playStartsTheSelectedRow();
    void doubleClickOnThePlayingRowRestartsIt();
    void doubleClickOnEmptyPartPlaysTheSelectedRow();
    void songEndingByItselfKeepsTheClock();
    void titlesAreShownAsTheyStand_data();
    void titlesAreShownAsTheyStand();
    void songLabelKeepsItsHeight();
    void deviceIsToldTheTitleOfEachSongStarted_data();
    void deviceIsToldTheTitleOfEachSongStarted();
};

// One long session in which each step builds on the state left by the one before: start-up,
// playlist, song, Play, ticks, the end of the song and the change to the next.
void TestTransport::roadOfOneSong()
{
    WindowPlayer p(0);
    const Form1::Controls &c = p.c;
    // The Playlist folder holds one playlist of three songs.
    QByteArray road;
    // Rows count from 1, as in the song list, so entry 2 of the playlist must later show up as row
    // 2 with Player::path(2).
    for (int row = 1; row <= 3; ++row)
        road += mkuEntry(Player::title(row), Player::path(row));
    QVERIFY(writeFile(p.folder.filePath(QStringLiteral("Road.mku")), road));
    // The playlist is written after the window was made; the folder is read again so that its
    // entry is there to be clicked.
    c.File1->refresh();
    // Start-up: the top row disabled, both timers off, nothing loaded.
    QCOMPARE(switches(c).left(7), QStringLiteral("0000000"));
    QVERIFY(!c.Timer1->isActive());
    QVERIFY(!c.Timer2->isActive());
    QCOMPARE(c.LblTLen->text(), QStringLiteral("00:00"));
    QCOMPARE(p.clockText(), QStringLiteral("00:00"));
    QCOMPARE(c.StStatus->maximum(), 1);
    QVERIFY(p.transport->CurrentSongPath().isEmpty());

    // A click on the playlist: its songs, Add Song and Delete Song.
    QCOMPARE(c.File1->listCount(), 1);
    clickPlaylistEntry(c.File1, 0);
    QCOMPARE(c.ListView1->count(), 3);
    QCOMPARE(c.ListView1->path(2), Player::path(2));
    // The last three characters are compared with themselves, so this pins the seven buttons only:
    // Add Song and Delete Song on, the other five off.
    QCOMPARE(switches(c), QStringLiteral("0000011") + switches(c).right(3));

    // A click on a song: Play, Next and Previous, and the song's path.
    p.clickRow(2);
    // Play, Previous, Next, Add Song and Delete Song are on; Stop and Pause stay off because
    // nothing sounds yet.
    QCOMPARE(switches(c), QStringLiteral("1001111") + switches(c).right(3));
    QCOMPARE(p.transport->CurrentSongPath(), Player::path(2));
    // Choosing a row sends the device nothing; the file is opened only by Play.
    QVERIFY(p.device.log.isEmpty());

    // Play: the song starts, its length and title show, the clock runs.
    Player::click(c.CmdPlay);
    QCOMPARE(p.device.log, Player::songStart(2));
    QCOMPARE(c.LblTLen->text(), QStringLiteral("03:05"));
    // The slider counts whole seconds: 03:05 is 3 * 60 + 5 = 185.
    QCOMPARE(c.StStatus->maximum(), 185);
    QCOMPARE(c.LblSong->text(), Player::title(2));
    QVERIFY(c.Timer2->isActive());
    // Play starts Timer2 alone. Timer1 waits for the status event that finds the device playing.
    QVERIFY(!c.Timer1->isActive());

    // The status event sees it playing.
    p.status(MediaDevice::Mode::Playing);
    // Play, Add Song and Delete Song are off, everything else is on, both timers included.
    QCOMPARE(switches(c), QStringLiteral("0111100111"));
    // Again later: the running Timer1 is not started anew, so the time to its
    // next tick goes on running down (a restart would set it back to 100 ms).
    QTest::qSleep(40);
    p.status(MediaDevice::Mode::Playing);
    // About 60 of the 100 ms are left after the sleep. The limit of 80 lies between that and the
    // 100 ms of a restarted timer, and a slow machine only lowers the value.
    QVERIFY2(c.Timer1->remainingTime() <= 80, qPrintable(QString::number(c.Timer1->remainingTime())));

    // Every tick a second more, the slider following.
    p.tickClock();
    QCOMPARE(p.clockText(), QStringLiteral("00:01"));
    QCOMPARE(c.StStatus->value(), 1);
    // One tick came before, so 183 more make 184 seconds, which is 03:04, one short of the length.
    p.tickClock(183);
    QCOMPARE(p.clockText(), QStringLiteral("03:04"));
    QCOMPARE(c.StStatus->value(), 184);
    // Still just the four commands that started the song: 184 ticks have sent the device nothing.
    QCOMPARE(p.device.log.size(), 4);

    // The clock reaches the length text while the song still sounds: it plays
    // on to its last sample, then Stop, and Next plays the following song from 00:00.
    p.device.log.clear();
    p.tickClock();
    QCOMPARE(p.clockText(), QStringLiteral("03:05"));
    QVERIFY(p.device.log.isEmpty());
    // After the 185th tick 999 ms of the song are left, which the label drops as part of a second.
    // 998 ms must therefore change nothing, and the one after them ends the song.
    p.device.advance(998);
    QVERIFY(p.device.log.isEmpty());
    p.device.advance(1);
    // The argument is the row that starts, not the one that ended.
    QCOMPARE(p.device.log, Player::endOfTrack(3));
    QCOMPARE(c.ListView1->selectedIndex(), 3);
    QCOMPARE(p.transport->CurrentSongPath(), Player::path(3));
    QCOMPARE(c.LblSong->text(), Player::title(3));
    QCOMPARE(p.clockText(), QStringLiteral("00:00"));
    QCOMPARE(c.StStatus->value(), 0);
    QVERIFY(c.Timer2->isActive());
    // The change of song leaves Timer1 off, as it is after Play; the status event below starts it
    // again.
    QVERIFY(!c.Timer1->isActive());
    p.status(MediaDevice::Mode::Playing);
    QCOMPARE(switches(c), QStringLiteral("0111100111"));
    QVERIFY(p.messages.isEmpty());
}

void TestTransport::whoSwitchesWhat_data()
{
    // Columns: Play, Stop, Pause, Previous, Next, Add Song, Delete Song, slider,
    // Timer1, Timer2. '1' switched on, '0' switched off, '-' left as it was.
    QTest::addColumn<QString>("event");
    // Ten marks in the order that switches() writes them, so that the two strings can be compared
    // directly.
    QTest::addColumn<QString>("effect");
    QTest::newRow("row click") << "row click"
                               << "1--11-----";
    // The number is the value of the MediaDevice::Mode that the test casts it to and reports.
    QTest::newRow("status, playing") << "status 526"
                                     << "011--0011-";
    QTest::newRow("status, stopped") << "status 525"
                                     << "100--11000";
    // In this mode, and in the paused one, the handler touches no switch, so a pause keeps the
    // buttons that playing had set.
    QTest::newRow("status, nothing open") << "status 524"
                                          << "----------";
    QTest::newRow("status, paused") << "status 529"
                                    << "----------";
    // The buttons do not change with Play itself. They follow at the next status event, and so it
    // is with Stop and Pause.
    QTest::newRow("Play") << "play"
                          << "---------1";
    QTest::newRow("double-click") << "double-click"
                                  << "---------1";
    QTest::newRow("Stop") << "stop"
                          << "--------00";
    QTest::newRow("Pause") << "pause"
                           << "--------00";
    QTest::newRow("Pause while paused") << "resume"
                                        << "--------01";
    // Both halves show here: the Stop inside Next switches the two timers off, then the start of
    // the new song switches Timer2 on.
    QTest::newRow("Next") << "next"
                          << "--------01";
    QTest::newRow("Previous") << "previous"
                              << "--------01";
    QTest::newRow("slider press") << "slider press"
                                  << "---------0";
    QTest::newRow("slider release below the maximum") << "slider release"
                                                      << "---------1";
    // Let go at the very end, the slider leaves both timers off, as Stop does, where a release
    // below the maximum sets Timer2 going.
    QTest::newRow("slider release at the maximum") << "slider release at maximum"
                                                   << "--------00";
    // Reaching the length on the clock does not end the song. Only the device's own report does,
    // as the next row shows.
    QTest::newRow("tick reaching the length") << "tick at the length"
                                              << "----------";
    QTest::newRow("song heard to its end") << "song ended"
                                           << "--------01";
    QTest::newRow("tick") << "tick"
                          << "----------";
}

// Runs each event twice, from all switches on and from all off. A switch that the event sets
// although its mark is '-' differs from the expected string in one of the two passes.
void TestTransport::whoSwitchesWhat()
{
    QFETCH(QString, event);
    QFETCH(QString, effect);
    // From all on and from all off, so that every switch shows.
    for (const bool before : { true, false }) {
        Player p;
        const TransportControls &c = p.c;
        p.clickRow(2);
        c.ListView1->select(2);
        c.StStatus->setMaximum(185);
        c.StStatus->setValue(90);
        c.LblTLen->setText(QStringLiteral("03:05"));
        // 01:30 is the same moment as the slider's 90 seconds, halfway into the song and away from
        // both ends.
        p.setClock(QStringLiteral("01"), QStringLiteral("30"));
        p.device.deviceMode = MediaDevice::Mode::Playing;
        // Must come last in the setup, since the row click above already switches buttons by
        // itself.
        setSwitches(c, before);

        if (event == QLatin1String("row click")) {
            c.ListView1->select(1);
            Q_EMIT c.ListView1->itemClick(1);
        } else if (event.startsWith(QLatin1String("status "))) {
            // mid(7) skips the seven characters of "status ", so "status 526" gives 526.
            p.status(MediaDevice::Mode(event.mid(7).toInt()));
        } else if (event == QLatin1String("play")) {
            // The handler is called directly, as are the others below: in the pass with everything
            // off, a click on a disabled button would do nothing.
            p.transport->Play();
        } else if (event == QLatin1String("double-click")) {
            Q_EMIT c.ListView1->dblClick();
        } else if (event == QLatin1String("stop")) {
            p.transport->Stop();
        } else if (event == QLatin1String("pause")) {
            p.transport->Pause();
        } else if (event == QLatin1String("resume")) {
            // Pause goes by the device's mode: called while it is paused, it resumes the song and
            // starts Timer2, where the branch above stops both timers.
            p.device.deviceMode = MediaDevice::Mode::Paused;
            p.transport->Pause();
        } else if (event == QLatin1String("next")) {
            p.transport->Next();
        } else if (event == QLatin1String("previous")) {
            p.transport->Previous();
        } else if (event == QLatin1String("slider press")) {
            Q_EMIT c.StStatus->mouseDown();
        } else if (event == QLatin1String("slider release")) {
            // The slider is still at 90 from the setup, below its maximum of 185.
            Q_EMIT c.StStatus->mouseUp();
        } else if (event == QLatin1String("slider release at maximum")) {
            c.StStatus->setSliderPosition(185);
            Q_EMIT c.StStatus->mouseUp();
        } else if (event == QLatin1String("tick at the length")) {
            // One second short of the 03:05 on the length label.
            p.setClock(QStringLiteral("03"), QStringLiteral("04"));
            p.tickClock();
        } else if (event == QLatin1String("song ended")) {
            p.device.endSong();
        } else if (event == QLatin1String("tick")) {
            p.tickClock();
        } else {
            QFAIL("unknown event");
        }

        QString expected = effect;
        // For the row click, "1--11-----" becomes "1111111111" in the first pass and "1001100000"
        // in the second.
        for (QChar &mark : expected) {
            if (mark == QLatin1Char('-'))
                mark = before ? QLatin1Char('1') : QLatin1Char('0');
        }
        QCOMPARE(switches(c), expected);
    }
}

// Rows count from 1. Next from the last row goes to 1, and Previous from 1 goes to the last; with
// a single row both come back to it.
void TestTransport::nextAndPreviousWrap_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("played");
    QTest::newRow("1 row, Next") << 1 << 1 << true << 1;
    QTest::newRow("1 row, Previous") << 1 << 1 << false << 1;
    QTest::newRow("2 rows, Next from 1") << 2 << 1 << true << 2;
    QTest::newRow("2 rows, Next from 2") << 2 << 2 << true << 1;
    QTest::newRow("2 rows, Previous from 1") << 2 << 1 << false << 2;
    QTest::newRow("2 rows, Previous from 2") << 2 << 2 << false << 1;
    QTest::newRow("3 rows, Next from 2") << 3 << 2 << true << 3;
    QTest::newRow("3 rows, Next from the last") << 3 << 3 << true << 1;
    QTest::newRow("3 rows, Previous from 2") << 3 << 2 << false << 1;
    QTest::newRow("3 rows, Previous from the first") << 3 << 1 << false << 3;
}

void TestTransport::nextAndPreviousWrap()
{
    QFETCH(int, rows);
    QFETCH(int, selected);
    QFETCH(bool, next);
    QFETCH(int, played);
    Player p(rows);
    p.clickRow(selected);
    Player::click(p.c.CmdPlay);
    // Clock and slider are moved off zero, both to 67 seconds, so that the checks for 00:00 and 0
    // below prove a reset.
    p.setClock(QStringLiteral("01"), QStringLiteral("07"));
    p.c.StStatus->setValue(67);
    p.device.log.clear();

    Player::click(next ? p.c.CmdNext : p.c.CmdPrev);

    // The stop comes before the start of the new song even when the list has one row: that song is
    // opened again from the beginning.
    QCOMPARE(p.device.log, QStringList { QStringLiteral("stop") } + Player::songStart(played));
    QCOMPARE(p.c.ListView1->selectedIndex(), played);
    QCOMPARE(p.transport->CurrentSongPath(), Player::path(played));
    QCOMPARE(p.c.LblSong->text(), Player::title(played));
    QCOMPARE(p.clockText(), QStringLiteral("00:00"));
    QCOMPARE(p.c.StStatus->value(), 0);
    QVERIFY(p.c.Timer2->isActive());
}

void TestTransport::nextAndPreviousWhilePausedOrStopped_data()
{
    QTest::addColumn<MediaDevice::Mode>("mode");
    QTest::newRow("paused") << MediaDevice::Mode::Paused;
    QTest::newRow("stopped") << MediaDevice::Mode::Stopped;
}

// Neither state carries over to the new song: Next starts playing whether the device was paused or
// stopped.
void TestTransport::nextAndPreviousWhilePausedOrStopped()
{
    QFETCH(MediaDevice::Mode, mode);
    Player p;
    p.clickRow(1);
    Player::click(p.c.CmdPlay);
    p.status(MediaDevice::Mode::Playing);
    if (mode == MediaDevice::Mode::Paused)
        Player::click(p.c.CmdPause);
    else
        Player::click(p.c.CmdStop);
    // Reports the device's own mode, so that the buttons have settled for paused or stopped before
    // Next is pressed.
    p.status(p.device.deviceMode);
    QCOMPARE(p.device.deviceMode, mode);
    p.device.log.clear();

    Player::click(p.c.CmdNext);
    // The stop is sent even when the device is stopped already.
    QCOMPARE(p.device.log, QStringList { QStringLiteral("stop") } + Player::songStart(2));
    QCOMPARE(p.device.deviceMode, MediaDevice::Mode::Playing);
}

void TestTransport::openCases_data()
{
    // How the list stands when the user presses the button; nothing may play
    // and nothing may be shown.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("songChosen");
    QTest::newRow("Play, no row selected, no song chosen") << "play" << 3 << false;
    QTest::newRow("Play, list reloaded since the last click") << "play" << 3 << true;
    QTest::newRow("Play, empty list") << "play" << 0 << false;
    QTest::newRow("Play, list emptied since the last click") << "play" << 0 << true;
    QTest::newRow("Next, empty list") << "next" << 0 << false;
    QTest::newRow("Next, list emptied since the last click") << "next" << 0 << true;
    QTest::newRow("Previous, empty list") << "previous" << 0 << false;
    QTest::newRow("Previous, list emptied since the last click") << "previous" << 0 << true;
}

// A path chosen earlier must not be played once its row is gone: each button goes by the rows as
// they stand when it is pressed.
void TestTransport::openCases()
{
    QFETCH(QString, button);
    QFETCH(int, rows);
    QFETCH(bool, songChosen);
    // The list starts with three rows in each case, so that a song can be chosen before the rows
    // are replaced or removed.
    Player p(3);
    if (songChosen)
        p.clickRow(1);
    // Loading another playlist replaces every row and leaves none selected.
    p.c.ListView1->clear();
    for (int row = 1; row <= rows; ++row)
        p.addSong(row);
    // Enabled by hand, because a click on a disabled button is ignored and the checks below would
    // then hold without any handler having run.
    for (QPushButton *b : { p.c.CmdPlay, p.c.CmdNext, p.c.CmdPrev })
        b->setEnabled(true);
    // A clock off zero shows whether the handler returned before it reset anything.
    p.setClock(QStringLiteral("00"), QStringLiteral("12"));

    Player::click(button == QLatin1String("play") ? p.c.CmdPlay
            : button == QLatin1String("next")     ? p.c.CmdNext
                                                  : p.c.CmdPrev);

    QVERIFY(p.device.log.isEmpty());
    QVERIFY(p.messages.isEmpty());
    QVERIFY(!p.c.Timer2->isActive());
    QCOMPARE(p.clockText(), QStringLiteral("00:12"));
    QVERIFY(p.c.LblSong->text().isEmpty());
    // 00:00 means that no start was tried; a song started with no known length shows 00:01.
    QCOMPARE(p.c.LblTLen->text(), QStringLiteral("00:00"));
}

// Here Next and Previous differ from Play, which does nothing when no row is selected.
void TestTransport::nextAndPreviousWithoutSelection()
{
    // With rows but none selected, Next starts from the top and Previous from the bottom.
    for (const bool next : { true, false }) {
        Player p(3);
        // No row was clicked, so the two buttons are switched on by hand.
        p.c.CmdNext->setEnabled(true);
        p.c.CmdPrev->setEnabled(true);
        Player::click(next ? p.c.CmdNext : p.c.CmdPrev);
        const int played = next ? 1 : 3;
        QCOMPARE(p.device.log, QStringList { QStringLiteral("stop") } + Player::songStart(played));
        QCOMPARE(p.c.ListView1->selectedIndex(), played);
        QCOMPARE(p.c.LblSong->text(), Player::title(played));
    }
}

void TestTransport::failedCommandShowsInvalidSongOnce_data()
{
    QTest::addColumn<QString>("failing"); // refused at once, or found by the device later
    // The commands that reach the device. A refused open ends the list, so no play follows; in the
    // other cases the whole start is sent.
    QTest::addColumn<QStringList>("sent");
    // The length shown then: none known (a length of zero), or the song's own
    // when the device had read it; never the 01:02 of the song before.
    QTest::addColumn<QString>("length");
    QTest::addColumn<int>("maximum");
    QTest::newRow("open refused") << "open"
                                  << QStringList { QStringLiteral("close"),
                                         QStringLiteral("file=") + Player::path(2), QStringLiteral("open") }
                                  << "00:01" << 1;
    QTest::newRow("play refused") << "play" << Player::songStart(2) << "00:01" << 1;
    QTest::newRow("open fails later") << "later open" << Player::songStart(2) << "00:01" << 1;
    // The open succeeds here and the failure comes after it, so the song's own 185 seconds are
    // known and shown.
    QTest::newRow("play fails later") << "later play" << Player::songStart(2) << "03:05" << 185;
}

void TestTransport::failedCommandShowsInvalidSongOnce()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, sent);
    QFETCH(QString, length);
    QFETCH(int, maximum);
    Player p;
    // 62,000 ms show as 01:02, unlike the 03:05 or 00:01 expected later, so a length left over
    // from this song would be noticed.
    p.device.lengths[Player::path(1)] = 62'000;
    p.startSong(1);
    Player::click(p.c.CmdStop); // its length stays on the label
    p.device.log.clear();
    const bool later = failing.startsWith(QLatin1String("later"));
    if (later) {
        // With opens held, Play returns before the device knows the outcome, and failOpen decides
        // how the held open ends at its release.
        p.device.holdOpens = true;
        p.device.failOpen = failing == QLatin1String("later open");
    } else {
        p.device.failing << failing;
    }
    p.clickRow(2);
    Player::click(p.c.CmdPlay);
    if (later) {
        // Play has returned and the open is still pending, so there is nothing to report yet.
        QVERIFY(p.messages.isEmpty());
        if (p.device.failOpen) {
            QVERIFY(p.device.releaseOpen());
        } else {
            QVERIFY(p.device.releaseOpen());
            // The open has just succeeded and the length is known; only now does the device report
            // that it cannot play.
            p.device.failLater();
        }
        // Whatever the device says again of the same song, the box comes once.
        Q_EMIT p.device.failed(QStringLiteral("again"));
        p.status(p.device.deviceMode);
    }

    QCOMPARE(p.messages, QList<ShownMessage> { invalidSong });
    // The failure itself sends nothing further: no stop or close follows the commands of the
    // start.
    QCOMPARE(p.device.log, sent);
    // The song label takes the row's title; the clock does not run.
    QCOMPARE(p.c.LblTLen->text(), length);
    QCOMPARE(p.c.StStatus->maximum(), maximum);
    QVERIFY(!p.c.Timer2->isActive());
    QCOMPARE(p.c.LblSong->text(), Player::title(2));
    // The next song is reported again.
    p.device.failing.clear();
    p.device.failOpen = true;
    p.doubleClickRow(3);
    p.device.releaseOpen();
    // With opens held, the failing release of row 3 brings a second box, which shows that the
    // limit of one box holds per song. In the two rows refused at once no open is held, and the
    // count stays at 1.
    QCOMPARE(p.messages.size(), later ? 2 : 1);
}

// Follows a start whose file opens slowly: title and timer come at once, the length and the
// counting clock only when the open is done.
void TestTransport::lengthArrivesAfterPlayReturned()
{
    Player p;
    p.startSong(1); // 03:05
    p.device.log.clear();
    p.device.holdOpens = true;
    // 62.5 seconds: the half is dropped, giving 01:02 and a slider maximum of 62.
    p.device.lengths[Player::path(2)] = 62'500;
    p.clickRow(2);
    Player::click(p.c.CmdPlay);
    // Play returned with the file still opening: the title shows, no length
    // yet (a length of zero, not the song before's), and the clock waits for
    // the sound.
    QCOMPARE(p.device.log, Player::songStart(2));
    QCOMPARE(p.c.LblSong->text(), Player::title(2));
    QCOMPARE(p.c.LblTLen->text(), QStringLiteral("00:01"));
    QCOMPARE(p.c.StStatus->maximum(), 1);
    // The timer already runs, although the clock does not count yet.
    QVERIFY(p.c.Timer2->isActive());
    p.status(MediaDevice::Mode::Playing);
    // Nothing is heard yet: the clock stays at the start.
    p.tickClock(3);
    // Three ticks leave the clock where it was, because the length has not been read and so
    // nothing has been heard.
    QCOMPARE(p.clockText(), QStringLiteral("00:00"));
    QCOMPARE(p.device.log, Player::songStart(2));
    QCOMPARE(p.c.LblTLen->text(), QStringLiteral("00:01"));

    // True means that an open was pending and has now been finished.
    QVERIFY(p.device.releaseOpen());
    QCOMPARE(p.c.LblTLen->text(), QStringLiteral("01:02"));
    QCOMPARE(p.c.StStatus->maximum(), 62);
    QVERIFY(p.messages.isEmpty());
}

// The name of the next song is worked out again after each change of the list or the selection.
// The last entry of `preloaded` is what the device was told most recently.
void TestTransport::deviceIsToldTheNextSong()
{
    Player p;
    p.startSong(3);
    QCOMPARE(p.device.preloaded, QStringList { Player::path(1) }); // the last row wraps
    p.addSong(4);
    QCOMPARE(p.device.preloaded.last(), Player::path(4));
    // The selection decides, not the song that sounds: song 3 is still playing, yet the row after
    // row 1 is named.
    p.clickRow(1);
    QCOMPARE(p.device.preloaded.last(), Player::path(2));
    // Row 1 stays selected and the third song moves up to row 2, so its path is named.
    p.c.ListView1->remove(2);
    QCOMPARE(p.device.preloaded.last(), Player::path(3));
    p.c.ListView1->setPath(2, QStringLiteral("/music/other.mp3"));
    QCOMPARE(p.device.preloaded.last(), QStringLiteral("/music/other.mp3"));
    // With no rows left the device is told an empty name, which takes back the one before.
    p.c.ListView1->clear();
    QCOMPARE(p.device.preloaded.last(), QString());
    // A change that leaves the next song as it was is not told again, and with
    // nothing playing nothing is told.
    const qsizetype told = p.device.preloaded.size();
    Player::click(p.c.CmdStop);
    p.addSong(1);
    // Neither the stop nor the new row has added an entry.
    QCOMPARE(p.device.preloaded.size(), told);
}

void TestTransport::aSeekLeavesTheNextSongNamed_data()
{
    // The rows of the list, the row played and sought in, the row named next.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("played");
    QTest::addColumn<int>("next");
    // In a one-song list the seek opens the very song named next, which the
    // device then takes for it; in a longer one the name just stays.
    QTest::newRow("one song, its own next") << 1 << 1 << 1;
    QTest::newRow("the last row, the first next") << 3 << 3 << 1;
}

// A seek closes and reopens the file, which could lose the name given to the device for the song
// after it. The name is checked before and after.
void TestTransport::aSeekLeavesTheNextSongNamed()
{
    QFETCH(int, rows);
    QFETCH(int, played);
    QFETCH(int, next);
    Player p(rows);
    p.startSong(played);
    QCOMPARE(p.device.nextNamed, Player::path(next));
    p.c.StStatus->releaseAt(30);
    // The slider's 30 seconds go to the device as 30,000 ms, between open and play, so that the
    // sound begins there and not at the start.
    QCOMPARE(p.device.log.mid(p.device.log.size() - 5),
        QStringList({ "close", "file=" + Player::path(played), "open", "from=30000", "play" }));
    // So that the song after it can follow without a gap.
    QCOMPARE(p.device.nextNamed, Player::path(next));
}

void TestTransport::openUnderWayIsCancelled_data()
{
    // What the user does while the first song still opens; the song that plays
    // afterwards (0: none).
    QTest::addColumn<QString>("then");
    QTest::addColumn<int>("plays");
    QTest::newRow("Stop") << "stop" << 0;
    QTest::newRow("a second Play") << "play" << 3;
    QTest::newRow("Next") << "next" << 2;
    QTest::newRow("a double-click") << "double-click" << 3;
}

// A second command comes while the first file is still opening. The first open must be dropped,
// and neither its length nor an error may show afterwards.
void TestTransport::openUnderWayIsCancelled()
{
    QFETCH(QString, then);
    QFETCH(int, plays);
    Player p;
    p.device.holdOpens = true;
    // Songs 2 and 3 get lengths of their own, 01:02 and 00:07, so that the label tells which open
    // was finished.
    p.device.lengths[Player::path(2)] = 62'500;
    p.device.lengths[Player::path(3)] = 7'700;
    p.device.failOpen = false;
    p.clickRow(1);
    Player::click(p.c.CmdPlay);
    // Stop is switched on by the status event, not by Play, so the device is reported as playing
    // although its file is still opening.
    p.status(MediaDevice::Mode::Playing);
    p.device.log.clear();

    if (then == u"stop") {
        Player::click(p.c.CmdStop);
    } else if (then == u"play") {
        // The status event has switched Play off; the click on a row switches it on again.
        p.clickRow(3);
        Player::click(p.c.CmdPlay);
    } else if (then == u"next") {
        Player::click(p.c.CmdNext);
    } else {
        p.doubleClickRow(3);
    }
    // The device was told at once: the first open is cancelled.
    QCOMPARE(p.device.cancelledOpens, 1);
    // Stop and Next begin with a stop, while Play and the double-click go straight to the close
    // that opens a start.
    QCOMPARE(p.device.log.first(), QLatin1String(then == u"next" || then == u"stop" ? "stop" : "close"));

    if (plays == 0) {
        QVERIFY(!p.device.releaseOpen()); // nothing left to finish
        QCOMPARE(p.device.mode(), MediaDevice::Mode::Stopped);
        QCOMPARE(p.c.LblTLen->text(), QStringLiteral("00:01")); // none was known
        QVERIFY(!p.c.Timer2->isActive());
        p.tickClock();
        // The tick moves nothing, since the device is stopped.
        QCOMPARE(p.device.position(), 0);
    } else {
        // The open finished here is that of the second song; the first one is no longer pending.
        QVERIFY(p.device.releaseOpen());
        QCOMPARE(p.device.FileName(), Player::path(plays));
        QCOMPARE(p.device.mode(), MediaDevice::Mode::Playing);
        QCOMPARE(p.c.LblTLen->text(), plays == 2 ? QStringLiteral("01:02") : QStringLiteral("00:07"));
        QCOMPARE(p.c.LblSong->text(), Player::title(plays));
        QCOMPARE(p.transport->CurrentSongPath(), Player::path(plays));
    }
    // An open that was cancelled is not reported as an invalid song.
    QVERIFY(p.messages.isEmpty());
}

void TestTransport::invalidSongIsAModalErrorBox()
{
    // Handed to Player in place of the messenger that other tests read through p.messages, so that
    // a real box appears.
    MessageBoxMessenger boxes; // the window's own message box
    Player p(3, &boxes);
    p.device.failing << QStringLiteral("open");
    p.clickRow(1);

    // Made before the click, because the box appears and is read while the click is being handled.
    MessageBoxReader reader;
    Player::click(p.c.CmdPlay);

    QCOMPARE(reader.boxes.size(), 1);
    const MessageBoxReader::Box &box = reader.boxes.first();
    // The reader keeps Qt's icon, not the messenger's, so Error is filled in to compare the texts,
    // and the icon is checked separately below.
    QCOMPARE((ShownMessage { box.text, box.title, Messenger::Icon::Error }), invalidSong);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.modal);
    QCOMPARE(p.c.LblSong->text(), Player::title(1));
}

void TestTransport::stopKeepsLabelsAndSelection()
{
    Player p;
    p.clickRow(2);
    Player::click(p.c.CmdPlay);
    p.status(MediaDevice::Mode::Playing);
    // 70 ticks are 01:10, so that the reset to 00:00 shows.
    p.tickClock(70);
    QCOMPARE(p.clockText(), QStringLiteral("01:10"));
    p.device.log.clear();

    Player::click(p.c.CmdStop);
    // A stop alone, without a close.
    QCOMPARE(p.device.log, QStringList { QStringLiteral("stop") });
    QCOMPARE(p.clockText(), QStringLiteral("00:00"));
    QCOMPARE(p.c.StStatus->value(), 0);
    QCOMPARE(p.c.LblTLen->text(), QStringLiteral("03:05"));
    QCOMPARE(p.c.LblSong->text(), Player::title(2));
    QCOMPARE(p.c.ListView1->selectedIndex(), 2);
    QCOMPARE(p.transport->CurrentSongPath(), Player::path(2));
    // The buttons follow at the next status event.
    QVERIFY(!p.c.CmdPlay->isEnabled());
    p.status(p.device.deviceMode);
    // The event finds the device stopped: Play is on again, Stop, Pause and slider are off, and so
    // are both timers.
    QCOMPARE(switches(p.c), QStringLiteral("1001111000"));
}

// A click on a row switches Play on even while a song sounds. The next status event that finds the
// device playing switches it off again.
void TestTransport::rowClickWhilePlayingLastsUntilTheNextStatus()
{
    Player p;
    p.clickRow(1);
    Player::click(p.c.CmdPlay);
    p.status(MediaDevice::Mode::Playing);
    QVERIFY(!p.c.CmdPlay->isEnabled());

    p.clickRow(3);
    QVERIFY(p.c.CmdPlay->isEnabled());
    QCOMPARE(p.transport->CurrentSongPath(), Player::path(3));
    QCOMPARE(p.device.log, Player::songStart(1)); // nothing played
    p.status(MediaDevice::Mode::Playing);
    QVERIFY(!p.c.CmdPlay->isEnabled());
}

void TestTransport::playStartsTheSelectedRow_data()
{
    QTest::addColumn<QString>("gesture"); // made after a click on row 1
    QTest::addColumn<int>("selected");
    QTest::newRow("left drag to row 3") << "left drag" << 3;
    // Leaving the rows during the drag keeps the last row passed over.
    QTest::newRow("left drag to row 3, then below the rows") << "left drag out" << 3;
    // Right and middle button do not select, so row 1 from the first click stays and is what Play
    // starts.
    QTest::newRow("right click on row 3") << "right click" << 1;
    QTest::newRow("middle click on row 3") << "middle click" << 1;
    QTest::newRow("right drag to row 3") << "right drag" << 1;
    QTest::newRow("down key") << "down key" << 2;
}

// Whatever the user does to the song list, Play starts the song whose title it
// shows, and Next goes on from there.
void TestTransport::playStartsTheSelectedRow()
{
    QFETCH(QString, gesture);
    QFETCH(int, selected);
    // Four rows, so that row 3 still has one after it for Next.
    Player p(4);
    SongList *const list = p.c.ListView1;
    QWidget *const viewport = list->viewport();
    p.clickRow(1);
    const QPoint from = songRowCentre(list, 1), to = songRowCentre(list, 3);
    if (gesture == u"left drag") {
        dragWith(viewport, Qt::LeftButton, from, to);
    } else if (gesture == u"left drag out") {
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, to);
        // Two pixels above the lower edge of the viewport, in the empty part under the fourth row.
        const QPoint below(to.x(), viewport->height() - 2);
        QTest::mouseMove(viewport, below);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
    } else if (gesture == u"right click") {
        QTest::mouseClick(viewport, Qt::RightButton, {}, to);
    } else if (gesture == u"middle click") {
        QTest::mouseClick(viewport, Qt::MiddleButton, {}, to);
    } else if (gesture == u"right drag") {
        dragWith(viewport, Qt::RightButton, from, to);
    } else {
        QTest::keyClick(list, Qt::Key_Down);
    }
    QCOMPARE(list->selectedIndex(), selected);

    Player::click(p.c.CmdPlay);
    QCOMPARE(p.device.log, Player::songStart(selected));
    QCOMPARE(p.c.LblSong->text(), Player::title(selected));
    p.device.log.clear();
    Player::click(p.c.CmdNext);
    // The row after the selected one, with wrap: 3 % 4 + 1 = 4, while 4 would give 1.
    QVERIFY(p.device.log.contains(QStringLiteral("file=") + Player::path(selected % 4 + 1)));
}

void TestTransport::doubleClickOnThePlayingRowRestartsIt()
{
    Player p;
    p.doubleClickRow(2);
    // Exactly one start, although a double-click also contains the press of an ordinary click.
    QCOMPARE(p.device.log, Player::songStart(2));
    p.status(MediaDevice::Mode::Playing);
    p.tickClock(42);
    p.device.log.clear();

    p.doubleClickRow(2);
    // The log begins with close, not with stop: a double-click does not go through Stop, even on
    // the song that is playing.
    QCOMPARE(p.device.log, Player::songStart(2));
    // Played from 0 ms, not from the 42 seconds already heard.
    QCOMPARE(p.device.lastPlayFrom, 0);
    // The song starts again, and so does its clock.
    QCOMPARE(p.clockText(), QStringLiteral("00:00"));
    QCOMPARE(p.c.StStatus->value(), 0);
    p.tickClock();
    QCOMPARE(p.clockText(), QStringLiteral("00:01"));
}

void TestTransport::doubleClickOnEmptyPartPlaysTheSelectedRow()
{
    Player p;
    // Three pixels above the lower edge of the viewport, below the last row.
    const QPoint empty(5, p.c.ListView1->viewport()->height() - 3);
    QTest::mouseDClick(p.c.ListView1->viewport(), Qt::LeftButton, {}, empty);
    // No row is selected yet, so the double-click has nothing to play and shows no error either.
    QVERIFY(p.device.log.isEmpty());
    QVERIFY(p.messages.isEmpty());

    p.clickRow(3);
    QTest::mouseDClick(p.c.ListView1->viewport(), Qt::LeftButton, {}, empty);
    QCOMPARE(p.device.log, Player::songStart(3));
    QCOMPARE(p.c.LblSong->text(), Player::title(3));
}

// A status event that finds the device stopped switches the buttons like Stop, but leaves clock
// and slider alone; only the Stop handler resets them.
void TestTransport::songEndingByItselfKeepsTheClock()
{
    Player p;
    p.clickRow(1);
    Player::click(p.c.CmdPlay);
    p.status(MediaDevice::Mode::Playing);
    // 150 ticks are 2 * 60 + 30, shown as 02:30.
    p.tickClock(150);
    p.status(MediaDevice::Mode::Stopped); // the device reached the end first

    QCOMPARE(p.clockText(), QStringLiteral("02:30"));
    QCOMPARE(p.c.StStatus->value(), 150);
    QCOMPARE(switches(p.c), QStringLiteral("1001111000"));
}

void TestTransport::titlesAreShownAsTheyStand_data()
{
    QTest::addColumn<QString>("title");
    // As markup, the first would read all of /dev/zero and the second wait for a writer.
    QTest::newRow("image of an endless file") << QStringLiteral("<img src=/dev/zero>");
    // The word FIFO stands for a path that exists only at run time; the test puts it in.
    QTest::newRow("image of a FIFO") << QStringLiteral("<img src=FIFO>");
    QTest::newRow("font") << QStringLiteral("<font size=7>big</font>");
}

// Takes titles that look like markup through three places that show them: the song label, the
// list's tooltip and a message box. Each must show the characters themselves.
void TestTransport::titlesAreShownAsTheyStand()
{
    QFETCH(QString, title);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // A FIFO blocks whoever opens it for reading until a writer comes, so a label that loaded the
    // image would hang the test here.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    title.replace(QStringLiteral("FIFO"), fifo);

    WindowPlayer p(0); // the labels as the window makes them
    const int row = p.c.ListView1->add(title);
    p.c.ListView1->setPath(row, Player::path(1));
    p.clickRow(row);
    Player::click(p.c.CmdPlay);
    QLabel *song = p.c.LblSong;
    QCoreApplication::processEvents(); // the window fits the label to its text
    // Painting is forced, since an image named in markup might not be loaded before the label is
    // drawn.
    song->grab(); // paints it
    QCOMPARE(song->text(), title);
    // The width is measured over the plain characters, tags included, so the label must have room
    // for the title as typed.
    QVERIFY(song->width() >= QFontMetrics(song->font()).horizontalAdvance(title));

    // The list's tooltip, read as a tooltip reads it.
    const QString tip
        = p.c.ListView1->model()->data(p.c.ListView1->model()->index(0, 0), Qt::ToolTipRole).toString();
    QTextDocument shown;
    // The same test that Qt applies to tooltips. The title may thus be escaped as HTML or given as
    // plain text, as long as the reader sees it unchanged.
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    QCOMPARE(shown.toPlainText(), title);

    // A message that quotes it.
    const QString text = QStringLiteral("The playlist \"%1\" could not be saved.").arg(title);
    QString label;
    // Set up before show() below, which does not return while the modal box is open.
    whenModalOpens<QMessageBox>([&label](QMessageBox &box) {
        auto *shownLabel = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        // A failure here leaves only the lambda; `label` then stays empty and the last comparison
        // fails as well.
        QVERIFY(shownLabel);
        shownLabel->grab();
        // The text is taken over only if the label is set to plain text; with another format
        // `label` stays empty and the comparison fails.
        label = shownLabel->textFormat() == Qt::PlainText ? shownLabel->text() : QString();
    });
    MessageBoxMessenger().show(
        &p.shown(), text, QStringLiteral("Playlist Not Saved"), Messenger::Icon::Error);
    QCOMPARE(label, text);
}

void TestTransport::deviceIsToldTheTitleOfEachSongStarted_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("playing");
    // This row needs no branch in the test: startSong(2) has already started the song, and its
    // title is checked as it stands.
    QTest::newRow("Play") << QStringLiteral("play") << 2;
    QTest::newRow("double-click") << QStringLiteral("double-click") << 3;
    QTest::newRow("Next") << QStringLiteral("next") << 3;
    QTest::newRow("Previous") << QStringLiteral("previous") << 1;
    QTest::newRow("end of the song") << QStringLiteral("end") << 3;
}

void TestTransport::deviceIsToldTheTitleOfEachSongStarted()
{
    QFETCH(QString, how);
    QFETCH(int, playing);
    Player p;
    p.startSong(2);
    QCOMPARE(p.device.mediaTitle, Player::title(2));
    p.tickClock();
    if (how == QLatin1String("double-click"))
        p.doubleClickRow(3);
    else if (how == QLatin1String("next"))
        Player::click(p.c.CmdNext);
    else if (how == QLatin1String("previous"))
        Player::click(p.c.CmdPrev);
    else if (how == QLatin1String("end"))
        p.device.endSong();
    // Path and title are checked together, so that a title left from song 2 or sent for the wrong
    // row is noticed.
    QCOMPARE(p.device.fileName, Player::path(playing));
    QCOMPARE(p.device.mediaTitle, Player::title(playing));
}

void TestTransport::songLabelKeepsItsHeight()
{
    // The window's own labels are needed, because the layout of the real form is what is measured.
    WindowPlayer p(0);
    for (const QString &title :
        { QStringLiteral("Hi"), QStringLiteral("A title longer than the label as laid out") })
        p.c.ListView1->setPath(p.c.ListView1->add(title), Player::path(1));
    QLabel *song = p.c.LblSong;
    // Taken before the first song starts, as the measure for both rows below.
    const QRect laidOut = song->geometry();
    for (const int row : { 1, 2 }) {
        // In the second pass the first song is still playing; the click on the row makes sure that
        // Play can be pressed.
        p.clickRow(row);
        Player::click(p.c.CmdPlay);
        // The window fits the label while events are handled, so the sizes are valid only after
        // this.
        QCoreApplication::processEvents();
        QCOMPARE(song->text(), p.c.ListView1->text(row));
        // The width follows the text, the laid-out corner and height stay.
        QCOMPARE(song->width(), song->sizeHint().width());
        QCOMPARE(song->pos(), laidOut.topLeft());
        QCOMPARE(song->height(), laidOut.height());
    }
}

QTEST_MAIN(TestTransport)
#include "tst_transport.moc"
