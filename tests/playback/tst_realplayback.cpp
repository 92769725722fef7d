// SPDX-License-Identifier: GPL-3.0-or-later
// The handlers with the real media device: a short WAV made here plays
// through SDL's dummy audio driver, and the status event follows it.

#include "doubles/gatedsource.h"
#include "doubles/pulledoutput.h"
#include "engine/player/mmc.h"
#include "engine/sources/filesource.h"
#include "playback/elapsedclock.h"
#include "playback/transport.h"
#include "playlists/playlistlist.h"
#include "playlists/playlistworker.h"
#include "shell/form1.h"
#include "shell/mpris/mpris.h"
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
    void lateTagsOfAReplacedSongAreNotShown();

private:
    // Waits for the device's status events until `done` holds; false after 5 s.
    static bool untilStatus(MMC &device, const std::function<bool()> &done);
    void choosePlaylistAndSong(Form1 &form);

    QTemporaryDir m_dir;
    QString m_playlists;
    QString m_song;
};

namespace {

// Writes 4 s of a 440 Hz tone to `path`, with the artist and title in its
// LIST INFO chunk unless they are empty: time for a status event or two while
// it plays, even on a loaded machine. Written in-process: a test that forks
// (sox through QProcess) cannot run under ThreadSanitizer once the device's
// threads exist.
bool writeTone(const QString &path, const char *artist = "", const char *title = "")
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    SF_INFO format {};
    format.samplerate = 44100;
    format.channels = 2;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *wav = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &format);
    if (!wav)
        return false;
    if (*artist)
        sf_set_string(wav, SF_STR_ARTIST, artist);
    if (*title)
        sf_set_string(wav, SF_STR_TITLE, title);
    std::vector<short> frames(size_t(format.samplerate) * 4 * 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = short(8000 * std::sin(2 * M_PI * 440 * double(i / 2) / format.samplerate));
    const sf_count_t written = sf_writef_short(wav, frames.data(), sf_count_t(frames.size() / 2));
    return sf_close(wav) == 0 && written == sf_count_t(frames.size() / 2);
}

// Runs `before`, then hands over the report that the device takes next, then
// runs `after`, once it is armed: the user acts while that report is on its
// way, and the report arrives late.
class LateReport : public QObject
{
public:
    explicit LateReport(MMC &device)
    {
        // The device's reports come as events of its own to a child of its own.
        for (QObject *child : device.children()) {
            if (!qobject_cast<QTimer *>(child))
                child->installEventFilter(this);
        }
    }
    std::function<void()> before;
    std::function<void()> after;
    bool armed = false;
    bool delivered = false;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (!armed || event->type() < QEvent::User)
            return false;
        armed = false;
        before();
        receiver->event(event);
        delivered = true;
        after();
        return true;
    }
};

} // namespace

void TestRealPlayback::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_song = m_dir.filePath(QStringLiteral("tone.wav"));
    QVERIFY(writeTone(m_song));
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

void TestRealPlayback::lateTagsOfAReplacedSongAreNotShown()
{
    // A tagged song with its cover beside it; the one named next after it on a
    // stalled share, so that nothing of that one reports meanwhile; an untagged one.
    const QString tagged = m_dir.filePath(QStringLiteral("tagged/tone.wav"));
    const QString stalled = m_dir.filePath(QStringLiteral("stalled/tone.wav"));
    const QString plain = m_dir.filePath(QStringLiteral("plain/tone.wav"));
    QVERIFY(writeTone(tagged, "Ann", "Tagged"));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("tagged/cover.jpg")), "\xFF\xD8\xFF"));
    QVERIFY(writeTone(stalled));
    QVERIFY(writeTone(plain));

    auto pulled = std::make_unique<PulledOutput>();
    PulledOutput *output = pulled.get();
    MMC device(std::move(pulled));
    auto gate = std::make_shared<GatedSource::Gate>();
    device.setSourceOpener(
        [gate, stalled](const QString &name, QString *error) -> std::unique_ptr<ByteSource> {
            std::unique_ptr<ByteSource> file = FileSource::open(name, error);
            if (file && name == stalled)
                return std::make_unique<GatedSource>(std::move(file), gate);
            return file;
        });
    PlaylistWorker playlists(PlaylistWorker::UntilDone);
    Form1 form(&device, m_playlists, { .playlistWorker = &playlists });
    form.show();
    const Form1::Controls &c = form.controls();
    auto *transport = form.findChild<Transport *>();
    const auto *mpris = form.findChild<Mpris *>();
    QVERIFY(transport && mpris);
    for (const auto &[title, path] :
        { std::pair { "First", tagged }, { "Stalled", stalled }, { "Plain", plain } })
        c.ListView1->setPath(c.ListView1->add(QString::fromLatin1(title)), path);
    const auto playRow = [&](int row) {
        c.ListView1->select(row);
        transport->DblClick();
    };

    // The first song's tags are read once it plays; the user double-clicks the
    // third row while they are on their way.
    LateReport late(device);
    QVariantMap shown;
    QString songLabel;
    QString stream;
    QSignalSpy tags(&device, &MediaDevice::tagsRead);
    qsizetype tagsTold = -1;
    late.before = [&] { playRow(3); };
    late.after = [&] {
        shown = mpris->metadata();
        songLabel = c.LblSong->text();
        stream = output->mediaName();
        tagsTold = tags.count();
    };
    connect(&device, &MediaDevice::lengthKnown, &late,
        [&] { late.armed = !late.delivered && device.FileName() == tagged; });
    playRow(1);
    QTRY_VERIFY(late.delivered);
    QCOMPARE(shown.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Plain"));
    QVERIFY2(
        !shown.contains(QStringLiteral("xesam:artist")), qPrintable(shown.value("xesam:artist").toString()));
    QVERIFY(!shown.contains(QStringLiteral("mpris:artUrl")));
    QCOMPARE(songLabel, QStringLiteral("Plain"));
    QCOMPARE(stream, QStringLiteral("Plain"));
    QCOMPARE(tagsTold, 0);

    // Played again, the first song shows its own tags: they were what came late.
    playRow(1);
    QTRY_COMPARE(
        mpris->metadata().value(QStringLiteral("xesam:artist")).toStringList(), QStringList { "Ann" });
    QCOMPARE(mpris->metadata().value(QStringLiteral("mpris:artUrl")).toString(),
        QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("tagged/cover.jpg"))).toString(QUrl::FullyEncoded));
    QCOMPARE(output->mediaName(), QStringLiteral("Ann \u2013 Tagged"));
    QCOMPARE(c.LblSong->text(), QStringLiteral("First"));
    gate->open();
}

QTEST_MAIN(TestRealPlayback)
#include "tst_realplayback.moc"
