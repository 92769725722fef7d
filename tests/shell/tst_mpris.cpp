// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's media player interface, called in-process: every command must
// run the matching control's handler, and only while that control is enabled.

#include "shell/mpris/mpris.h"
#include "shell/mpris/mprisplayer.h"
#include "shell/mpris/mprisroot.h"
#include "support/modal.h"
#include "support/player.h"
#include "ui/messageboxmessenger.h"

#include <QAction>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

// Drives the window's desktop media interface as plain objects in one process, with no bus in
// between, and checks what reaches the test device, what the clock shows and which property
// changes are announced. Every test function builds its own WindowPlayer and finds the adaptors
// among the children of its form. Commands run at once, so the device log can be compared right
// after a call, once the entries of the setup have been cleared. Announcements come later, from
// the event loop, so tests that count them first let those of the setup go out and then wait for
// the new one.
class TestMpris : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandsPressTheirButtons_data();
    void commandsPressTheirButtons();
    void seekIsASliderRelease_data();
    void seekIsASliderRelease();
    void metadataOfTheSongOnTheLabel();
    void positionIsTheClock();
    void onlyWhatPlaysIsAnnounced();
    void metadataOfTheTags_data();
    void metadataOfTheTags();
    void tagsOfASongThatFailedAreNotShown();
    void tagsOfASongSoughtInAnotherRowAreNotShown();
    void volume_data();
    void volume();
    void changesAreAnnounced();
    void raiseAndQuit();
    void commandsWaitWhileABoxIsOpen();
};

namespace {

// Found by type among all descendants of the form, so the pointer belongs to the window and is
// good only as long as p lives.
MprisPlayer *adaptor(WindowPlayer &p)
{
    return p.form.findChild<MprisPlayer *>();
}

} // namespace

void TestMpris::commandsPressTheirButtons_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("startRow"); // 0: row 2 is only clicked; negative: started, then row 2 clicked
    QTest::addColumn<MediaDevice::Mode>("mode");
    QTest::addColumn<QString>("switchedOff"); // the button turned off first, if any
    QTest::addColumn<QStringList>("sent");

    const QString stop = QStringLiteral("stop");
    const QString pause = QStringLiteral("pause");
    const auto playing = MediaDevice::Mode::Playing;
    const auto paused = MediaDevice::Mode::Paused;
    const auto notOpen = MediaDevice::Mode::NotOpen;

    QTest::newRow("Play a clicked row") << "Play" << 0 << notOpen << "" << Player::songStart(2);
    QTest::newRow("Play, Play off") << "Play" << 0 << notOpen << "CmdPlay" << QStringList();
    QTest::newRow("Play while playing") << "Play" << 1 << playing << "" << QStringList();
    // Resuming goes through the Pause button, whose one command both halts and continues. The next
    // row shows the consequence: with CmdPause off, Play does nothing here, although CmdPlay
    // itself is enabled.
    QTest::newRow("Play while paused resumes") << "Play" << 1 << paused << "" << QStringList { pause };
    QTest::newRow("Play while paused, Pause off") << "Play" << 1 << paused << "CmdPause" << QStringList();
    // The row click outweighs the pause: song 2 is started afresh instead of song 1 going on.
    QTest::newRow("Play while paused after a row click plays that row")
        << "Play" << -1 << paused << "" << Player::songStart(2);
    QTest::newRow("Pause") << "Pause" << 1 << playing << "" << QStringList { pause };
    QTest::newRow("Pause, Pause off") << "Pause" << 1 << playing << "CmdPause" << QStringList();
    // The button itself would toggle and set the song playing again, so Pause must look at the
    // mode before it presses anything.
    QTest::newRow("Pause while paused") << "Pause" << 1 << paused << "" << QStringList();
    QTest::newRow("PlayPause while playing") << "PlayPause" << 1 << playing << "" << QStringList { pause };
    QTest::newRow("PlayPause while paused") << "PlayPause" << 1 << paused << "" << QStringList { pause };
    QTest::newRow("PlayPause a clicked row") << "PlayPause" << 0 << notOpen << "" << Player::songStart(2);
    QTest::newRow("Stop") << "Stop" << 1 << playing << "" << QStringList { stop };
    QTest::newRow("Stop, Stop off") << "Stop" << 1 << playing << "CmdStop" << QStringList();
    // With three songs, Next on row 3 goes to row 1 and Previous on row 1 goes to row 3. In both
    // cases the song that plays is stopped before the other is started.
    QTest::newRow("Next on the last row wraps")
        << "Next" << 3 << playing << "" << QStringList { stop } + Player::songStart(1);
    QTest::newRow("Next, Next off") << "Next" << 3 << playing << "CmdNext" << QStringList();
    QTest::newRow("Previous on the first row wraps")
        << "Previous" << 1 << playing << "" << QStringList { stop } + Player::songStart(3);
    QTest::newRow("Previous, Previous off") << "Previous" << 1 << playing << "CmdPrev" << QStringList();
}

void TestMpris::commandsPressTheirButtons()
{
    QFETCH(QString, command);
    QFETCH(int, startRow);
    QFETCH(MediaDevice::Mode, mode);
    QFETCH(QString, switchedOff);
    QFETCH(QStringList, sent);

    WindowPlayer p;
    p.startOrChoose(std::abs(startRow));
    // For -1, song 1 has been started above and row 2 is clicked now, so the song in the device
    // and the chosen row differ.
    if (startRow < 0)
        p.clickRow(2);
    // Written after the start, and without a status event, so that the mode named in the data row
    // is the one in force when the command runs.
    p.device.deviceMode = mode;
    QVERIFY(p.switchOff(switchedOff));
    // Starting the song left its own commands in the log, and these would otherwise come before
    // the ones the call sends.
    p.device.log.clear();

    // Invoked by name, which returns false when the adaptor has no such method. A missing command
    // thus fails here and does not pass for one that rightly sent nothing. Caller and adaptor
    // share a thread, so the call is over before the log is compared.
    QVERIFY(QMetaObject::invokeMethod(adaptor(p), command.toLatin1().constData()));
    QCOMPARE(p.device.log, sent);
}

void TestMpris::seekIsASliderRelease_data()
{
    QTest::addColumn<bool>("byPosition"); // SetPosition of the playing track, else Seek from 10 s
    QTest::addColumn<qlonglong>("microseconds");
    QTest::addColumn<bool>("sliderOn");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("clock");

    // What a seek within song 1 sends: the file is closed and opened anew, then played from the
    // given second in milliseconds. For 40 the fourth entry is "from=40000", which the test reads
    // back to check the Seeked signal.
    const auto seekTo = [](int second) {
        return QStringList { QStringLiteral("close"), QStringLiteral("file=") + Player::path(1),
            QStringLiteral("open"), QStringLiteral("from=%1").arg(second * 1000), QStringLiteral("play") };
    };
    // 10 s on the clock plus 30.9 s makes 40.9 s, cut down to the whole second 40, not rounded up
    // to 41.
    QTest::newRow("forward 30.9 s") << false << 30'900'000LL << true << seekTo(40) << "00:40";
    // 10 s less 60 s would be -50 s; a relative seek stops at the start of the song.
    QTest::newRow("back past the start") << false << -60'000'000LL << true << seekTo(0) << "00:00";
    const QStringList toTheNext = QStringList { "stop", "stop" } + Player::songStart(2);
    // 10 s plus 400 s lies beyond the song's 185 s, which counts as Next and not as a seek to the
    // end.
    QTest::newRow("past the end plays the next song")
        << false << 400'000'000LL << true << toTheNext << "00:00";
    // Adding 10 s to the largest 64-bit number would overflow, so the sum must be limited before
    // it is formed. The outcome is that of any offset past the end; the smallest number, in the
    // row below, ends at 0 like any offset before the start.
    QTest::newRow("by the largest offset") << false << qlonglong(INT64_MAX) << true << toTheNext << "00:00";
    QTest::newRow("back by the largest offset")
        << false << qlonglong(INT64_MIN) << true << seekTo(0) << "00:00";
    // Unlike Seek, SetPosition does not limit its argument: a position outside the song is
    // ignored, whether 1 µs before the start or, in the next row, 186 s in a song of 185 s.
    // Nothing is sent and the clock stays at 10 s.
    QTest::newRow("to a position before the start") << true << -1LL << true << QStringList() << "00:10";
    QTest::newRow("to a position past the end") << true << 186'000'000LL << true << QStringList() << "00:10";
    QTest::newRow("slider off") << false << 30'000'000LL << false << QStringList() << "00:10";
    QTest::newRow("to 90 s") << true << 90'000'000LL << true << seekTo(90) << "01:30";
}

void TestMpris::seekIsASliderRelease()
{
    QFETCH(bool, byPosition);
    QFETCH(qlonglong, microseconds);
    QFETCH(bool, sliderOn);
    QFETCH(QStringList, sent);
    QFETCH(QString, clock);

    WindowPlayer p;
    p.startSong(1); // 185 s long: the slider's maximum is 185
    // Seek counts its offset from the clock, so this sets the 10 s that the expected values start
    // from.
    p.setClock(QStringLiteral("00"), QStringLiteral("10"));
    p.c.StStatus->setEnabled(sliderOn);
    p.device.log.clear();
    QSignalSpy seeked(adaptor(p), &MprisPlayer::Seeked);

    if (byPosition)
        adaptor(p)->SetPosition(QDBusObjectPath(QStringLiteral("/org/orvatune/track/1")), microseconds);
    else
        adaptor(p)->Seek(microseconds);

    QCOMPARE(p.device.log, sent);
    QCOMPARE(p.clockText(), clock);
    // A seek within the song logs the five entries listed by seekTo and emits Seeked once. A call
    // that was passed over logs nothing and emits nothing.
    const bool moved = sent.size() == 5;
    QVERIFY(p.c.Timer2->isActive()); // a song plays on, this one or the next
    QCOMPARE(seeked.size(), moved ? 1 : 0);
    // Cutting the five characters of "from=" off "from=40000" leaves 40000 ms, which the signal
    // must report as 40'000'000 µs.
    if (moved)
        QCOMPARE(seeked.at(0).at(0).toLongLong(), sent.at(3).mid(5).toLongLong() * 1000);

    // A position in another track than the one playing is passed over.
    p.device.log.clear();
    // No data row ends on song 3, and 20 s would be a valid position in song 1, so it is the track
    // id that rules this call out.
    adaptor(p)->SetPosition(QDBusObjectPath(QStringLiteral("/org/orvatune/track/3")), 20'000'000);
    QCOMPARE(p.device.log, QStringList());
}

void TestMpris::metadataOfTheSongOnTheLabel()
{
    WindowPlayer p;
    QVariantMap none = adaptor(p)->Metadata();
    // The track id is there even when no song is, as the path the interface reserves for that
    // case, while the title is left out altogether.
    QCOMPARE(none.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
        QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    QVERIFY(!none.contains(QStringLiteral("xesam:title")));

    p.startSong(2);
    // Set before Next, because the length is read when the song is opened. The 61'500 ms of the
    // device become 61'500'000 µs in the metadata.
    p.device.mediumLength = 61'500;
    Player::click(p.c.CmdNext);
    const QVariantMap third = adaptor(p)->Metadata();
    QCOMPARE(third.value(QStringLiteral("xesam:title")).toString(), p.c.LblSong->text());
    QCOMPARE(third.value(QStringLiteral("xesam:title")).toString(), Player::title(3));
    QCOMPARE(third.value(QStringLiteral("xesam:url")).toString(), QStringLiteral("file:///music/song3.mp3"));
    QCOMPARE(third.value(QStringLiteral("mpris:length")).toLongLong(), 61'500'000LL);
    QCOMPARE(third.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
        QStringLiteral("/org/orvatune/track/3"));

    // A song still opening has its length once the device read it.
    p.device.holdOpens = true;
    p.device.mediumLength = 7'700;
    Player::click(p.c.CmdNext);
    // While the open is pending the length is missing: neither 0 nor the 61.5 s of the song before
    // may stand in for it.
    QVERIFY(!adaptor(p)->Metadata().contains(QStringLiteral("mpris:length")));
    QVERIFY(p.device.releaseOpen());
    QCOMPARE(adaptor(p)->Metadata().value(QStringLiteral("mpris:length")).toLongLong(), 7'700'000LL);
}

void TestMpris::positionIsTheClock()
{
    WindowPlayer p;
    p.startSong(1);
    p.tickClock(5);
    QCOMPARE(adaptor(p)->Position(), 5'000'000LL);
    Player::click(p.c.CmdPause);
    // Ticks that come in during a pause must not move the position on from 5 s.
    p.tickClock(3);
    QCOMPARE(adaptor(p)->Position(), 5'000'000LL);
    Player::click(p.c.CmdNext);
    QCOMPARE(adaptor(p)->Position(), 0LL);
    // A seek counts from the clock: 5 s on from 0.
    p.tickClock(2);
    adaptor(p)->Seek(5'000'000);
    // The clock stood at 2 s, so 5 s more lead to 7 s, which the device gets in milliseconds.
    QCOMPARE(p.device.lastPlayFrom, 7'000);
}

void TestMpris::onlyWhatPlaysIsAnnounced()
{
    WindowPlayer p;
    // First way to fail: the device refuses at once, a message is shown, and the song never gets
    // into the metadata.
    p.device.failing << QStringLiteral("open");
    p.clickRow(1);
    Player::click(p.c.CmdPlay);
    QCOMPARE(p.messages.size(), 1);
    QVERIFY(!adaptor(p)->Metadata().contains(QStringLiteral("xesam:title")));

    p.device.failing.clear();
    p.device.holdOpens = true;
    // Second way to fail: the open is held back and goes wrong only when released. Until then the
    // song is shown as the current one, and the late failure has to take it out again.
    p.device.failOpen = true;
    Player::click(p.c.CmdPlay);
    QVERIFY(adaptor(p)->Metadata().contains(QStringLiteral("xesam:title")));
    QVERIFY(p.device.releaseOpen()); // the open failed after all
    QVERIFY(!adaptor(p)->Metadata().contains(QStringLiteral("xesam:title")));
}

void TestMpris::metadataOfTheTags_data()
{
    QTest::addColumn<SongTags>("tags");
    QTest::addColumn<QVariantMap>("shown"); // besides trackid, url and length
    const QString listed = Player::title(1);
    // Without a title tag the title of the list is used, also when other tags are present, as the
    // last row shows.
    QTest::newRow("no tags") << SongTags {} << QVariantMap { { "xesam:title", listed } };
    SongTags title;
    title.title = QStringLiteral("Tagged");
    QTest::newRow("a title only") << title << QVariantMap { { "xesam:title", QStringLiteral("Tagged") } };
    SongTags every;
    every.title = QStringLiteral("Süß");
    every.artist = QStringLiteral("Ann");
    every.album = QStringLiteral("Rows");
    every.albumArtist = QStringLiteral("Various");
    every.genre = QStringLiteral("Folk");
    every.trackNumber = 7;
    every.coverFile = QStringLiteral("/cache/covers/ab cd.jpg");
    // Artist, album artist and genre go out as lists, even for a single name, and the cover's path
    // becomes a file URL with its space written as %20.
    QTest::newRow("every field") << every
                                 << QVariantMap { { "xesam:title", QStringLiteral("Süß") },
                                        { "xesam:artist", QStringList { QStringLiteral("Ann") } },
                                        { "xesam:album", QStringLiteral("Rows") },
                                        { "xesam:albumArtist", QStringList { QStringLiteral("Various") } },
                                        { "xesam:genre", QStringList { QStringLiteral("Folk") } },
                                        { "xesam:trackNumber", 7 },
                                        { "mpris:artUrl",
                                            QStringLiteral("file:///cache/covers/ab%20cd.jpg") } };
    SongTags artist;
    artist.artist = QStringLiteral("Ann");
    QTest::newRow("an artist without a title")
        << artist
        << QVariantMap { { "xesam:title", listed },
               { "xesam:artist", QStringList { QStringLiteral("Ann") } } };
}

void TestMpris::metadataOfTheTags()
{
    QFETCH(SongTags, tags);
    QFETCH(QVariantMap, shown);
    WindowPlayer p;
    auto *mpris = p.form.findChild<Mpris *>();
    p.startSong(1);
    // Lets the announcement of the song's start go out before the spy exists, so that the one
    // counted below comes from the tags.
    QTest::qWait(0);
    QSignalSpy announced(mpris, &Mpris::propertiesChanged);
    Q_EMIT p.device.tagsRead(tags);
    QVariantMap metadata = adaptor(p)->Metadata();
    // Takes out the three entries that are there with or without tags. What is left must equal the
    // expected map exactly, so an empty artist or a track number 0 added for a missing tag would
    // fail.
    for (const char *fixed : { "mpris:trackid", "xesam:url", "mpris:length" })
        QVERIFY(metadata.take(QString::fromLatin1(fixed)).isValid());
    QCOMPARE(metadata, shown);
    // Empty tags leave the metadata as they were, so that row has no announcement to wait for.
    if (tags != SongTags {})
        QTRY_COMPARE(announced.size(), 1);
}

void TestMpris::tagsOfASongThatFailedAreNotShown()
{
    WindowPlayer p;
    p.startSong(1);
    QTest::qWait(0);
    Q_EMIT p.device.failed(QStringLiteral("unreadable"));
    QTest::qWait(0);
    SongTags tags;
    tags.title = QStringLiteral("Tagged");
    // Tags may arrive after the song has failed. They must not bring it back, neither under the
    // tagged title nor under the listed one.
    Q_EMIT p.device.tagsRead(tags);
    QTest::qWait(0);
    QVERIFY(!adaptor(p)->Metadata().contains(QStringLiteral("xesam:title")));
}

void TestMpris::tagsOfASongSoughtInAnotherRowAreNotShown()
{
    WindowPlayer p;
    p.startSong(1);
    QTest::qWait(0);
    // A row clicked, then the slider released: the device plays that row's song
    // from there, while the labels, and what the desktop is told, stay with the
    // song that Play started. That song's tags do not become the other's.
    p.clickRow(3);
    p.c.StStatus->releaseAt(30);
    // Makes sure the two really differ: the device has song 3 while the labels still name song 1.
    // Otherwise the checks below would prove nothing.
    QCOMPARE(p.device.FileName(), Player::path(3));
    SongTags tags;
    // Only an artist is set, since the list supplies none: if one shows up, it can only come from
    // these tags.
    tags.artist = QStringLiteral("Ann");
    Q_EMIT p.device.tagsRead(tags);
    QTest::qWait(0);
    const QVariantMap shown = adaptor(p)->Metadata();
    QCOMPARE(shown.value(QStringLiteral("xesam:title")).toString(), Player::title(1));
    QVERIFY(!shown.contains(QStringLiteral("xesam:artist")));
}

void TestMpris::volume_data()
{
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("volume");
    QTest::newRow("half") << 0.5 << 0.5;
    QTest::newRow("silent") << 0.0 << 0.0;
    QTest::newRow("above the top") << 1.7 << 1.0;
    QTest::newRow("below the bottom") << -0.2 << 0.0;
    // Equal to 0.0 in any comparison, so the test looks at the sign bit as well.
    QTest::newRow("negative zero") << -0.0 << 0.0;
    // Not a number is refused, not limited to the scale: the 0.8 set beforehand stays.
    QTest::newRow("no number") << std::nan("") << 0.8;
}

void TestMpris::volume()
{
    QFETCH(double, set);
    QFETCH(double, volume);
    WindowPlayer p;
    auto *mpris = p.form.findChild<Mpris *>();
    p.device.setVolume(0.8);
    QTest::qWait(0);
    QSignalSpy announced(mpris, &Mpris::propertiesChanged);
    // setProperty returns false for a name that is not a declared property, so this also proves
    // that Volume exists and can be written.
    QVERIFY(adaptor(p)->setProperty("Volume", set));
    // The interface is where a volume comes in: the device is given one on its scale.
    // Exactly (QCOMPARE takes 1e-320 for 0), and without a sign.
    QVERIFY2(p.device.volume() == volume, qPrintable(QString::number(p.device.volume(), 'g', 17)));
    QVERIFY(!std::signbit(p.device.volume()));
    QCOMPARE(adaptor(p)->property("Volume").toDouble(), volume);
    // Only the row without a number keeps 0.8, and there nothing has changed that could be
    // announced.
    if (volume != 0.8) {
        QTRY_COMPARE(announced.size(), 1);
        QCOMPARE(announced.last().at(1).toMap().value(QStringLiteral("Volume")).toDouble(), volume);
    }
    // A change made at the sound server's mixer is followed and announced.
    Q_EMIT p.device.volumeChanged(0.25);
    p.device.deviceVolume = 0.25;
    // Waits for the value and not for a count, as the rows come here with different numbers of
    // announcements. The row that kept 0.8 may have none yet, and last() must not be called on an
    // empty list.
    QTRY_VERIFY(!announced.isEmpty()
        && announced.last().at(1).toMap().value(QStringLiteral("Volume")).toDouble() == 0.25);
}

void TestMpris::changesAreAnnounced()
{
    WindowPlayer p;
    auto *mpris = p.form.findChild<Mpris *>();
    QSignalSpy announced(mpris, &Mpris::propertiesChanged);
    // The second argument of the signal maps each changed property to its new value. Call this
    // only after the count has been checked, as last() needs at least one entry.
    const auto last = [&] { return announced.last().at(1).toMap(); };

    p.clickRow(1);
    QTRY_COMPARE(announced.size(), 1);
    QCOMPARE(announced.last().at(0).toString(), QStringLiteral("org.mpris.MediaPlayer2.Player"));
    // The whole map is compared: one click changes three properties, which arrive together in a
    // single signal and without any that stayed the same.
    QCOMPARE(last(), (QVariantMap { { "CanPlay", true }, { "CanGoNext", true }, { "CanGoPrevious", true } }));

    Player::click(p.c.CmdPlay);
    p.status(MediaDevice::Mode::Playing);
    // The click and the status event both happen before the event loop runs again, so their
    // changes are gathered into one announcement and the count goes from 1 to 2.
    QTRY_COMPARE(announced.size(), 2);
    QCOMPARE(last().value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    QCOMPARE(last().value(QStringLiteral("CanPause")).toBool(), true);
    QCOMPARE(last().value(QStringLiteral("CanSeek")).toBool(), true);
    QVERIFY(last().contains(QStringLiteral("Metadata")));

    // A status event that changes nothing is not announced.
    p.status(MediaDevice::Mode::Playing);
    // An announcement would only come out of the event loop, so the loop has to run before an
    // unchanged count means anything.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(announced.size(), 2);

    Player::click(p.c.CmdPause);
    QTRY_COMPARE(announced.size(), 3);
    // Pausing changes the status alone; CanPause and CanSeek keep their values and must not be
    // repeated.
    QCOMPARE(last(), (QVariantMap { { "PlaybackStatus", QStringLiteral("Paused") } }));

    Player::click(p.c.CmdStop);
    p.status(MediaDevice::Mode::Stopped);
    QTRY_COMPARE(announced.size(), 4);
    QCOMPARE(last().value(QStringLiteral("CanPause")).toBool(), false);
    QCOMPARE(last().value(QStringLiteral("CanSeek")).toBool(), false);
}

void TestMpris::raiseAndQuit()
{
    WindowPlayer p;
    auto *root = p.form.findChild<MprisRoot *>();
    QVERIFY(root);
    // No OpenUri, so no scheme nor type is offered for it.
    QVERIFY(root->SupportedUriSchemes().isEmpty());
    QVERIFY(root->SupportedMimeTypes().isEmpty());
    // The lookup goes by the full signature and gives -1 when there is no such method.
    QCOMPARE(root->metaObject()->indexOfMethod("OpenUri(QString)"), -1);
    // Properties the interface leaves optional and the player has no use for.
    for (const char *left : { "LoopStatus", "Shuffle" })
        QCOMPARE(adaptor(p)->metaObject()->indexOfProperty(left), -1);
    // Minimized first so that Raise has something to undo. The state may take a moment to arrive,
    // hence the wait.
    p.form.showMinimized();
    QTRY_VERIFY(p.form.isMinimized());
    root->Raise();
    QVERIFY(!p.form.isMinimized());
    QVERIFY(p.form.isVisible());

    // Quit goes through the window's own Exit action, triggered once, and that hides the window.
    QSignalSpy exit(p.c.Exit, &QAction::triggered);
    root->Quit();
    QCOMPARE(exit.size(), 1);
    QVERIFY(!p.form.isVisible());
}

// Calls that arrive over the bus while a modal box is open are run inside its
// event loop: they must not open a box within the box.
void TestMpris::commandsWaitWhileABoxIsOpen()
{
    // Declared before the player, so it is destroyed after the window that uses it.
    MessageBoxMessenger boxes; // the window's own message boxes
    WindowPlayer p(3, &boxes);
    p.clickRow(1);
    p.device.failing << QStringLiteral("open"); // every Play shows Invalid Song
    MprisPlayer *player = adaptor(p);
    // Queues 3000 rounds of five calls, 15'000 in all, with Quit behind them. None runs until the
    // event loop does: then the first Play fails to open its song and shows the box, whose own
    // loop is handed the rest.
    for (int i = 0; i < 3000; ++i) {
        for (const char *command : { "Play", "Next", "PlayPause", "Previous" })
            QMetaObject::invokeMethod(player, command, Qt::QueuedConnection);
        QMetaObject::invokeMethod(player, "Seek", Qt::QueuedConnection, Q_ARG(qlonglong, 1'000'000));
    }
    QMetaObject::invokeMethod(p.form.findChild<MprisRoot *>(), "Quit", Qt::QueuedConnection);

    // Any box that comes up while the first is open is counted and closed.
    int shown = 0;
    int nested = 0;
    QMessageBox *first = nullptr;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Passes over anything that is not a message box, a box not yet on screen, and the first
        // box, which later ticks may find still open.
        if (!box || !box->isVisible() || box == first)
            return;
        ++shown;
        if (!first) {
            first = box;
            // Every queued call runs inside the first box; properties still answer.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            // The failed open left nothing playing, so the status is Stopped and the position 0.
            // CanPlay still holds, because reading a property is answered even while commands are
            // turned away.
            QCOMPARE(player->PlaybackStatus(), QStringLiteral("Stopped"));
            QVERIFY(player->CanPlay());
            QCOMPARE(player->Position(), 0LL);
            box->accept();
        } else {
            ++nested;
            box->reject();
        }
    });
    watch.start();
    // Waiting here runs the event loop and so sets off the queued calls. The second wait lasts
    // until no modal box is left.
    QTRY_VERIFY(first);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    watch.stop();

    QCOMPARE(nested, 0);
    QCOMPARE(shown, 1);
    // Only the first Play got as far as the device. Calls that arrive during the box are dropped,
    // not saved up: a Play carried out after it closed would log a second open and show a second
    // box.
    QCOMPARE(p.device.log.count(QStringLiteral("open")), 1);
    QVERIFY(p.form.isVisible()); // Quit did not run either
}

QTEST_MAIN(TestMpris)
#include "tst_mpris.moc"
