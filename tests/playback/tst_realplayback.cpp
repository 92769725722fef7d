// SPDX-License-Identifier: GPL-3.0-or-later
// The handlers with the real media device: a short WAV made here plays
// through SDL's dummy audio driver, and the status event follows it.

#include "engine/player/mmc.h"
#include "playback/elapsedclock.h"
#include "playback/transport.h"
#include "playlists/playlistlist.h"
#include "playlists/playlistworker.h"
#include "shell/form1.h"
#include "support/clicks.h"
#include "support/testfiles.h"
#include "ui/seekslider.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <sndfile.h>
#include <vector>

class TestRealPlayback : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void playsAndStops();
    void songPlaysToItsEndByItself();

private:
    // Waits for the device's status events until `done` holds; false after 5 s.
    static bool untilStatus(MMC &device, const std::function<bool()> &done);
    void choosePlaylistAndSong(Form1 &form);

    QTemporaryDir m_dir;
    QString m_playlists;
    QString m_song;
};

void TestRealPlayback::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_song = m_dir.filePath(QStringLiteral("tone.wav"));
    // Written in-process: a test that forks (sox through QProcess) cannot run
    // under ThreadSanitizer once the device's threads exist.
    SF_INFO format {};
    format.samplerate = 44100;
    format.channels = 2;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *wav = sf_open(QFile::encodeName(m_song).constData(), SFM_WRITE, &format);
    QVERIFY(wav);
    // 4 s of a 440 Hz tone: time for a status event or two while it plays, even
    // on a loaded machine.
    std::vector<short> frames(size_t(format.samplerate) * 4 * 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = short(8000 * std::sin(2 * M_PI * 440 * double(i / 2) / format.samplerate));
    QCOMPARE(
        sf_writef_short(wav, frames.data(), sf_count_t(frames.size() / 2)), sf_count_t(frames.size() / 2));
    QCOMPARE(sf_close(wav), 0);
    m_playlists = m_dir.filePath(QStringLiteral("Playlist"));
    QVERIFY(QDir().mkpath(m_playlists));
    QVERIFY(writeFile(m_playlists + QStringLiteral("/Tones.mku"), mkuEntry(QStringLiteral("Tone"), m_song)));
}

bool TestRealPlayback::untilStatus(MMC &device, const std::function<bool()> &done)
{
    QSignalSpy status(&device, &MediaDevice::statusUpdate);
    for (int i = 0; i < 5 && !done(); ++i) {
        if (!status.wait(1500))
            return false;
    }
    return done();
}

void TestRealPlayback::choosePlaylistAndSong(Form1 &form)
{
    const Form1::Controls &c = form.controls();
    // The user chooses the playlist, then its song.
    QListWidgetItem *entry = c.File1->item(0);
    QVERIFY(entry);
    clickPlaylistEntry(c.File1, 0);
    QCOMPARE(c.ListView1->count(), 1);
    QCOMPARE(c.ListView1->path(1), m_song);
    clickSongRow(c.ListView1, 1);
    QVERIFY(c.CmdPlay->isEnabled());
}

void TestRealPlayback::playsAndStops()
{
    MMC device;
    PlaylistWorker playlists(PlaylistWorker::UntilDone); // each read done before the click returns
    Form1 form(&device, m_playlists, { .playlistWorker = &playlists });
    form.show();
    const Form1::Controls &c = form.controls();
    choosePlaylistAndSong(form);

    QTest::mouseClick(c.CmdPlay, Qt::LeftButton);
    // The length once the device's decode thread has read it.
    QTRY_COMPARE(c.LblTLen->text(), QStringLiteral("00:04"));
    QCOMPARE(c.StStatus->maximum(), 4);
    QCOMPARE(c.LblSong->text(), QStringLiteral("Tone"));
    QVERIFY(c.Timer2->isActive());

    // Within a second the status event sees the song playing.
    QVERIFY(untilStatus(device, [&] { return !c.CmdPlay->isEnabled(); }));
    QCOMPARE(device.mode(), MediaDevice::Mode::Playing);
    QVERIFY(c.CmdStop->isEnabled());
    QVERIFY(c.CmdPause->isEnabled());
    QVERIFY(!c.CmdAdd->isEnabled());
    QVERIFY(c.StStatus->isEnabled());
    QVERIFY(c.Timer1->isActive());

    QTest::mouseClick(c.CmdStop, Qt::LeftButton);
    QCOMPARE(device.mode(), MediaDevice::Mode::Stopped);
    QVERIFY(untilStatus(device, [&] { return c.CmdPlay->isEnabled(); }));
    QVERIFY(!c.CmdStop->isEnabled());
    QVERIFY(c.CmdAdd->isEnabled());
    QVERIFY(!c.StStatus->isEnabled());
    QVERIFY(!c.Timer1->isActive());
    QVERIFY(!c.Timer2->isActive());
}

void TestRealPlayback::songPlaysToItsEndByItself()
{
    MMC device;
    PlaylistWorker playlists(PlaylistWorker::UntilDone); // each read done before the click returns
    Form1 form(&device, m_playlists, { .playlistWorker = &playlists });
    form.show();
    const Form1::Controls &c = form.controls();
    choosePlaylistAndSong(form);
    // A clock left past the song's length: Play counts from 00:00 all the same.
    ElapsedClock *clock = form.findChild<ElapsedClock *>();
    clock->setSeconds(5);
    QSignalSpy ended(&device, &MediaDevice::songEnded);
    QTest::mouseClick(c.CmdPlay, Qt::LeftButton);
    QCOMPARE(clock->seconds(), 0);
    QVERIFY(untilStatus(
        device, [&] { return device.mode() == MediaDevice::Mode::Playing && c.Timer1->isActive(); }));

    // Heard to its end, the one song of the list goes on with the next: itself.
    QVERIFY(ended.wait(8000));
    QCOMPARE(device.mode(), MediaDevice::Mode::Playing);
    QVERIFY(c.Timer2->isActive());
    QCOMPARE(c.LblSec->text(), QStringLiteral("00"));
    QCOMPARE(c.ListView1->selectedIndex(), 1);
}

QTEST_MAIN(TestRealPlayback)
#include "tst_realplayback.moc"
