// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles/gatedsource.h"
#include "doubles/memorysource.h"
#include "doubles/pulledoutput.h"
#include "engine/decoding/decoder.h"
#include "engine/decoding/opendecoder.h"
#include "engine/output/edgefader.h"
#include "engine/player/mmc.h"
#include "engine/player/songend.h"
#include "engine/sources/filesource.h"
#include "enginefixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

using namespace EngineFixtures;

namespace {

constexpr int Patience = 10000;
// A fade's frames at 44.1 kHz: what a cut of the sound still plays.
constexpr std::size_t FadeFrames = 44100 * EdgeFader::FadeMs / 1000;

// A device whose output the test pulls by hand, and waits on its reports.
struct PulledDevice
{
    PulledDevice()
    {
        auto pulled = std::make_unique<PulledOutput>(512);
        output = pulled.get();
        device = std::make_unique<MMC>(std::move(pulled));
        // Time passes as the test pulls, or moves the output's clock: never by itself.
        device->setClock([clock = output] { return clock->clockMs(); });
        watch();
    }
    // Spies on what the device reports, from now on.
    void watch()
    {
        known = std::make_unique<QSignalSpy>(device.get(), &MediaDevice::lengthKnown);
        failures = std::make_unique<QSignalSpy>(device.get(), &MediaDevice::failed);
        ends = std::make_unique<QSignalSpy>(device.get(), &MediaDevice::songEnded);
    }
    // "open", and the wait for what the decode thread found: true once the
    // length is known, false when the open was refused or failed.
    bool open(const QString &file)
    {
        device->setFileName(file);
        const qsizetype knownBefore = known->count();
        const qsizetype failuresBefore = failures->count();
        if (!device->Command(QStringLiteral("open")))
            return false;
        QDeadlineTimer deadline(Patience);
        while (known->count() == knownBefore && failures->count() == failuresBefore && !deadline.hasExpired())
            known->wait(20);
        return known->count() > knownBefore;
    }
    // "play", and the wait until the output pulls from the song.
    bool play(std::optional<qint32> from = std::nullopt)
    {
        if (from)
            device->setFrom(*from);
        if (!device->Command(QStringLiteral("play")))
            return false;
        return started();
    }
    // Pulls the fade-out with which a cut ends what sounded.
    std::size_t hearCut(std::vector<float> *keep = nullptr)
    {
        return output->pullFrames(FadeFrames, keep, 200);
    }
    bool started()
    {
        QDeadlineTimer deadline(Patience);
        while (!output->isStarted() && !deadline.hasExpired())
            QTest::qWait(2);
        return output->isStarted();
    }
    bool untilMode(MediaDevice::Mode mode)
    {
        QDeadlineTimer deadline(Patience);
        while (device->mode() != mode && !deadline.hasExpired())
            QTest::qWait(2);
        return device->mode() == mode;
    }
    // The reason of the only failure reported.
    QString failure() const
    {
        return failures->count() == 1 ? failures->first().first().toString() : QString();
    }

    PulledOutput *output = nullptr;
    std::unique_ptr<MMC> device;
    std::unique_ptr<QSignalSpy> known;
    std::unique_ptr<QSignalSpy> failures;
    std::unique_ptr<QSignalSpy> ends;
};

// Makes the device read `file` through a gate that the test opens.
std::shared_ptr<GatedSource::Gate> gateReads(MMC &device)
{
    auto gate = std::make_shared<GatedSource::Gate>();
    device.setSourceOpener([gate](const QString &name, QString *error) -> std::unique_ptr<ByteSource> {
        std::unique_ptr<ByteSource> file = FileSource::open(name, error);
        if (!file)
            return nullptr;
        return std::make_unique<GatedSource>(std::move(file), gate);
    });
    return gate;
}

// A WAV of `frames` frames that count: frame k is (k % 30000 + 1) / 32768 on
// the left, and minus that on the right.
QString writeCountingWave(const QTemporaryDir &dir, qint64 frames)
{
    QByteArray samples;
    samples.reserve(int(frames * 4));
    for (qint64 k = 0; k < frames; ++k) {
        const auto value = quint16(qint16(k % 30000 + 1));
        samples += littleEndian(value, 2) + littleEndian(quint16(-qint16(k % 30000 + 1)), 2);
    }
    QFile file(dir.filePath(QStringLiteral("counting.wav")));
    file.open(QIODevice::WriteOnly);
    file.write(
        riffWave(riffChunk("fmt ", waveFormat(1, 2, 44100, 44100 * 4, 4, 16)) + riffChunk("data", samples)));
    return file.fileName();
}

// What a listener heard of a counting WAV: how many of its frames, whether each
// was the one after the one before (none lost, none twice), and how many were
// faded (heard at less than their value, alike on both channels).
struct Counted
{
    qint64 frames = 0;
    qint64 faded = 0;
    QString flaw;
};
Counted countHeard(const std::vector<float> &tape)
{
    Counted counted;
    for (std::size_t i = 0; i + 1 < tape.size(); i += 2) {
        const float left = tape[i];
        if (left == 0.0f && tape[i + 1] == 0.0f)
            continue;
        const float expected = float(counted.frames % 30000 + 1) / 32768.0f;
        const bool whole = left == expected && tape[i + 1] == -expected;
        const bool faded = left > 0.0f && left < expected && std::fabs(left + tape[i + 1]) < 1e-6f;
        if (!whole && !faded && counted.flaw.isEmpty())
            counted.flaw = QStringLiteral("at frame %1 heard %2, %3")
                               .arg(counted.frames)
                               .arg(left * 32768)
                               .arg(tape[i + 1] * 32768);
        counted.faded += faded;
        ++counted.frames;
    }
    return counted;
}

} // namespace

// The media device: commands, modes, position, end of medium, bad input, slow
// storage, load.
class TestMMC : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void modesFollowTheCommands();
    void typedCommandsAreTheWords();
    void takesCommandsInAnyCase_data();
    void takesCommandsInAnyCase();
    void failedCommandsSayWhy();
    void statusComesEverySecondInEveryMode();
    void playsToTheEndAndStopsByItself_data();
    void playsToTheEndAndStopsByItself();
    void playStartsAtFromOnce();
    void pauseHoldsAndResumesWherePaused();
    void fadesAreOfWhatTheOutputHeld_data();
    void fadesAreOfWhatTheOutputHeld();
    void aPauseAtTheVeryEndStillEndsTheSongWhole();
    void aLongPauseLetsTheStreamGo();
    void stopKeepsTheFileOpen();
    void closeKeepsTheStreamUntilIdle();
    void oneStreamWhileTheFormatHolds_data();
    void oneStreamWhileTheFormatHolds();
    void endComesOnceTheLastFrameIsHeard_data();
    void endComesOnceTheLastFrameIsHeard();
    void endComesWhereTheServerPlaysTheTailOnlyOnceDrained();
    void endComesWhenTheCountSaysTheLastFrameIsHeard_data();
    void endComesWhenTheCountSaysTheLastFrameIsHeard();
    void noOutputMakesPlayFail();
    void volumeScalesWhereTheOutputHasNone();
    void volumeIsSaidAsTheServerHoldsIt_data();
    void volumeIsSaidAsTheServerHoldsIt();
    void tagsComeWhenTheSongPlays();
    void streamIsNamedAfterTheTags();
    void readErrorStopsTheDevice_data();
    void readErrorStopsTheDevice();
    void badInput_data();
    void badInput();
    void commandsReturnWhileReadsAreStuck();
    void stopWhileOpeningCancelsIt_data();
    void stopWhileOpeningCancelsIt();
    void failedOpenReportsOnce_data();
    void failedOpenReportsOnce();
    void twoQuickPlaysLeaveTheSecond();
    void reportsAboutWhatWasCancelledAreDropped();
    void stuckReadIsLeftToItsThread();
    void slowStorageIsReadInFewCalls_data();
    void slowStorageIsReadInFewCalls();
    void songsOfOneFormatFollowWithoutAGap_data();
    void songsOfOneFormatFollowWithoutAGap();
    void theEndWaitsForTheNextSongToBeAdopted_data();
    void theEndWaitsForTheNextSongToBeAdopted();
    void anotherFormatFollowsWithoutAGap_data();
    void anotherFormatFollowsWithoutAGap();
    void rapidCommandsStayConsistent();
    void destroyingWhilePlayingEndsCleanly();
    void playsThroughSdl();
};

void TestMMC::modesFollowTheCommands()
{
    PulledDevice d;
    QCOMPARE(d.device->mode(), MediaDevice::Mode::NotOpen);
    QCOMPARE(d.device->length(), 0);
    d.device->setFileName(path(QStringLiteral("cbr_tagged.mp3")));
    QVERIFY(d.device->Command(QStringLiteral("open")));
    // Stopped at once; the length once the decode thread has read it.
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(d.device->length(), 0);
    QVERIFY(d.known->wait(Patience));
    QCOMPARE(d.known->count(), 1);
    QCOMPARE(d.known->first().first().toInt(), 3000);
    QCOMPARE(d.device->length(), 3000);
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Paused);
    QVERIFY(d.device->Command(QStringLiteral("Stop")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QVERIFY(d.device->Command(QStringLiteral("close")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::NotOpen);
    QCOMPARE(d.device->length(), 0);
    // Closing what is closed is no failure: every song start begins with it.
    QVERIFY(d.device->Command(QStringLiteral("close")));
    QTest::qWait(20);
    QCOMPARE(d.known->count(), 1);
    QCOMPARE(d.failures->count(), 0);
}

void TestMMC::typedCommandsAreTheWords()
{
    PulledDevice d;
    MediaDevice &device = *d.device;
    QVERIFY(device.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QCOMPARE(device.mode(), MediaDevice::Mode::Stopped);
    QVERIFY(device.play(1500));
    QCOMPARE(device.mode(), MediaDevice::Mode::Playing);
    QCOMPARE(device.position(), 1500);
    QVERIFY(d.started());
    QCOMPARE(device.position(), 1500);
    QVERIFY(device.pause());
    QCOMPARE(device.mode(), MediaDevice::Mode::Paused);
    QVERIFY(device.play());
    QCOMPARE(device.position(), 0);
    QVERIFY(device.stop());
    QVERIFY(device.close());
    QCOMPARE(device.mode(), MediaDevice::Mode::NotOpen);
    // A From set before "close" does not reach the next song's "play".
    device.setFileName(path(QStringLiteral("cbr_tagged.mp3")));
    device.setFrom(2000);
    QVERIFY(device.Command(QStringLiteral("close")));
    QVERIFY(device.Command(QStringLiteral("open")));
    QVERIFY(device.Command(QStringLiteral("play")));
    QCOMPARE(device.position(), 0);
    QVERIFY(d.started());
    QCOMPARE(device.position(), 0);
}

void TestMMC::takesCommandsInAnyCase_data()
{
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("play");
    QTest::addColumn<QString>("stop");
    QTest::newRow("lower") << QStringLiteral("open") << QStringLiteral("play") << QStringLiteral("stop");
    QTest::newRow("as the handlers send")
        << QStringLiteral("open") << QStringLiteral("play") << QStringLiteral("Stop");
    QTest::newRow("upper") << QStringLiteral("OPEN") << QStringLiteral("PLAY") << QStringLiteral("STOP");
    QTest::newRow("mixed") << QStringLiteral("oPeN") << QStringLiteral("Play") << QStringLiteral("sToP");
}

void TestMMC::takesCommandsInAnyCase()
{
    QFETCH(QString, open);
    QFETCH(QString, play);
    QFETCH(QString, stop);
    PulledDevice d;
    d.device->setFileName(path(QStringLiteral("pcm16.wav")));
    QVERIFY(d.device->Command(open));
    QVERIFY(d.device->Command(play));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    QVERIFY(d.device->Command(stop));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
}

void TestMMC::failedCommandsSayWhy()
{
    PulledDevice d;
    // Refused at once, saying why.
    QVERIFY(!d.device->Command(QStringLiteral("play")));
    QVERIFY(!d.device->errorString().isEmpty());
    QVERIFY(!d.device->Command(QStringLiteral("rewind")));
    QVERIFY(d.device->errorString().contains(QStringLiteral("rewind")));
    QVERIFY(!d.open(QString()));
    QVERIFY(!d.device->errorString().isEmpty());
    // Found later, on the decode thread: reported once, saying why.
    QVERIFY(d.device->open(path(QStringLiteral("no such file.mp3"))));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QVERIFY(d.failures->wait(Patience));
    QVERIFY2(d.failure().contains(QStringLiteral("no such file.mp3")), qPrintable(d.failure()));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::NotOpen);
    // A success clears the reason.
    QVERIFY(!d.device->Command(QStringLiteral("play")));
    QVERIFY(d.open(path(QStringLiteral("pcm16.wav"))));
    QVERIFY(d.device->errorString().isEmpty());
}

void TestMMC::statusComesEverySecondInEveryMode()
{
    PulledDevice d;
    QTimer *timer = d.device->statusTimer();
    QSignalSpy status(d.device.get(), &MediaDevice::statusUpdate);
    const auto check = [&] {
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        const auto before = status.count();
        d.device->statusTick();
        QCOMPARE(status.count(), before + 1);
    };
    // Once, the real thing: the timer's own tick raises the status event.
    QVERIFY(status.wait(1500));
    QCOMPARE(status.count(), 1);
    check();
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    check();
    QVERIFY(d.device->Command(QStringLiteral("play")));
    check();
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    check();
    QVERIFY(d.device->Command(QStringLiteral("Stop")));
    check();
    QVERIFY(d.device->Command(QStringLiteral("close")));
    check();
    QVERIFY(!d.open(QStringLiteral("/nonexistent")));
    check();
}

void TestMMC::playsToTheEndAndStopsByItself_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("frequency");
    QTest::newRow("cbr mp3") << QStringLiteral("cbr_tagged.mp3") << 440.0;
    QTest::newRow("185.5 s vbr mp3 without tag") << QStringLiteral("vbr_untagged.mp3") << 440.0;
    QTest::newRow("mpeg-2.5 8 kHz mono") << QStringLiteral("rate_8000.mp3") << 300.0;
    QTest::newRow("8-bit wav") << QStringLiteral("pcm8.wav") << 660.0;
    QTest::newRow("ima adpcm wav") << QStringLiteral("ima_adpcm.wav") << 660.0;
}

void TestMMC::playsToTheEndAndStopsByItself()
{
    QFETCH(QString, file);
    QFETCH(double, frequency);
    PulledDevice d;
    QVERIFY(d.open(path(file)));
    const qint32 length = d.device->length();
    QVERIFY(d.play());
    std::vector<float> lastSecond;
    qint64 pulled = 0;
    const qint64 rate = d.device->sampleRate();
    for (;;) {
        std::vector<float> chunk;
        const std::size_t got = d.output->pullFrames(std::size_t(rate), &chunk);
        if (got == 0)
            break;
        pulled += qint64(got);
        if (chunk.size() >= std::size_t(rate / 2 * d.device->channels()))
            lastSecond.swap(chunk);
    }
    QVERIFY(d.output->drained());
    // Stopped by itself once the last frame was heard, and told at once.
    QVERIFY(d.ends->wait(Patience));
    QCOMPARE(d.ends->count(), 1);
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(d.device->position(), length);
    QCOMPARE(qint32(pulled * 1000 / rate), length);
    QVERIFY(withinFullScale(lastSecond));
    QVERIFY(std::fabs(toneFrequency(lastSecond, d.device->channels(), int(rate)) - frequency) < 3.0);
    // The file stays open; the stream is silent.
    d.device->statusTick();
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QVERIFY(!d.output->isStarted());
    QCOMPARE(d.device->length(), length);
    QCOMPARE(d.failures->count(), 0);
}

void TestMMC::playStartsAtFromOnce()
{
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("onset.mp3"))));
    d.device->setFrom(89950);
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.device->position(), 89950);
    QVERIFY(d.started());
    QCOMPARE(d.device->position(), 89950);
    std::vector<float> frames;
    QCOMPARE(d.output->pullFrames(4410, &frames), std::size_t(4410));
    QCOMPARE(d.device->position(), 90050);
    std::size_t onset = 0;
    while (onset < 4410 && std::fabs(frames[onset * 2]) <= 0.05f)
        ++onset;
    QVERIFY2(std::fabs(onset / 44.1 - 50.0) <= 10.0, qPrintable(QString::number(onset / 44.1)));

    // The next "play" without a new From starts at the start.
    QVERIFY(d.play());
    QCOMPARE(d.device->position(), 0);
    // A From past the end plays nothing and stops.
    d.device->setFrom(200000);
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.hearCut(), FadeFrames);
    QVERIFY(d.untilMode(MediaDevice::Mode::Stopped));
    QCOMPARE(d.output->pullFrames(512, nullptr, 50), std::size_t(0));
    QCOMPARE(d.device->position(), d.device->length());
}

void TestMMC::pauseHoldsAndResumesWherePaused()
{
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d.play());
    QCOMPARE(d.output->pullFrames(44100), std::size_t(44100));
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Paused);
    // A fade-out of the frames that follow, then nothing more while paused.
    QCOMPARE(d.output->pullFrames(FadeFrames + 512, nullptr, 50), FadeFrames);
    QCOMPARE(d.output->pull(512), std::size_t(0));
    QCOMPARE(d.device->positionFrames(), 44100 + qint64(FadeFrames));
    d.device->statusTick();
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Paused);
    // "pause" while paused resumes where it paused.
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    QVERIFY(d.started());
    QCOMPARE(d.output->pullFrames(22050), std::size_t(22050));
    QCOMPARE(d.device->positionFrames(), 66150 + qint64(FadeFrames));
}

void TestMMC::fadesAreOfWhatTheOutputHeld_data()
{
    QTest::addColumn<qint64>("heldMs"); // by the output, unheard, at the pause
    QTest::addColumn<qint64>("leadFrames"); // of them that it leaves in place
    QTest::addColumn<qint64>("pausedMs"); // by its clock
    QTest::addColumn<bool>("letGo"); // the stream let go while paused
    QTest::newRow("a second held") << qint64(1000) << qint64(0) << qint64(300) << false;
    QTest::newRow("a second held, some left in place") << qint64(1000) << qint64(44) << qint64(300) << false;
    QTest::newRow("less than a fade held") << qint64(3) << qint64(0) << qint64(300) << false;
    QTest::newRow("resumed before the fade-out was heard") << qint64(500) << qint64(0) << qint64(2) << false;
    QTest::newRow("a second held, the stream let go") << qint64(1000) << qint64(0) << qint64(300) << true;
}

void TestMMC::fadesAreOfWhatTheOutputHeld()
{
    QFETCH(qint64, heldMs);
    QFETCH(qint64, leadFrames);
    QFETCH(qint64, pausedMs);
    QFETCH(bool, letGo);
    QTemporaryDir dir;
    const qint64 length = 3 * 44100;
    PulledDevice d;
    d.output->countInRealTime(true);
    d.output->setRetakeLead(leadFrames);
    d.output->keepTape(true);
    QVERIFY(d.open(writeCountingWave(dir, length)));
    QVERIFY(d.play());
    // The output takes a second and a half, of which it plays a part.
    QCOMPARE(d.output->pullFrames(66150), std::size_t(66150));
    d.output->advance((66150 - heldMs * 44100 / 1000) * 1000 / 44100);
    const qint64 heard = d.device->positionFrames();
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    // What it held beyond the lead was taken back, and a fade-out of it put in
    // its place, which is heard; then it is corked.
    QCOMPARE(d.output->retakes(), 1);
    d.output->pullFrames(std::size_t(44100 * heldMs / 1000 + FadeFrames), nullptr, 20);
    d.output->advance(pausedMs);
    d.device->settleOutput();
    if (pausedMs > 20) {
        QVERIFY(!d.output->isStarted());
        // Paused after the fade: the lead and the fade were heard.
        QVERIFY(std::abs(d.device->positionFrames() - (heard + leadFrames + qint64(FadeFrames))) <= 44);
    }
    if (letGo) {
        d.device->releasePausedOutput();
        QVERIFY(!d.output->isOpen());
    }
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QVERIFY(d.started());
    // To the song's end, heard as it plays.
    for (int i = 0; i < 100 && !d.output->drained() && d.ends->count() == 0; ++i) {
        d.output->pullFrames(4410, nullptr, 10);
        d.output->advance(100);
    }
    d.output->advance(100);
    QVERIFY(d.ends->wait(Patience));
    const Counted counted = countHeard(d.output->tape());
    QVERIFY2(counted.flaw.isEmpty(), qPrintable(counted.flaw));
    QCOMPARE(counted.frames, length);
    QVERIFY2(counted.faded > 0 && counted.faded <= 2 * qint64(FadeFrames),
        qPrintable(QString::number(counted.faded)));
    QCOMPARE(d.device->position(), 3000);
}

void TestMMC::aPauseAtTheVeryEndStillEndsTheSongWhole()
{
    QTemporaryDir dir;
    const qint64 length = 44100 / 2;
    PulledDevice d;
    d.output->countInRealTime(true);
    d.output->keepTape(true);
    QVERIFY(d.open(writeCountingWave(dir, length)));
    QVERIFY(d.play());
    // All of it handed over, and played but for its last 3 ms.
    QCOMPARE(d.output->pullFrames(std::size_t(length) + 4096, nullptr, 200), std::size_t(length));
    d.output->advance(497);
    // The song's end is known to be there (its feed was finished).
    QTRY_VERIFY_WITH_TIMEOUT(d.output->drained(), Patience);
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    d.output->pullFrames(4096, nullptr, 50);
    d.output->advance(300);
    d.device->settleOutput();
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Paused);
    QCOMPARE(d.ends->count(), 0);
    // Resumed, it ends, heard whole: its last frames were not faded.
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    d.output->pullFrames(4096, nullptr, 50);
    d.output->advance(100);
    QVERIFY(d.ends->wait(Patience));
    QCOMPARE(d.ends->count(), 1);
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    const Counted counted = countHeard(d.output->tape());
    QVERIFY2(counted.flaw.isEmpty(), qPrintable(counted.flaw));
    QCOMPARE(counted.frames, length);
    QCOMPARE(counted.faded, 0);
    QCOMPARE(d.device->position(), 500);
}

void TestMMC::aLongPauseLetsTheStreamGo()
{
    PulledDevice d;
    QString error;
    std::unique_ptr<Decoder> reference = openDecoderForFile(path(QStringLiteral("pcm16.wav")), &error);
    QVERIFY2(reference, qPrintable(error));
    QVERIFY(d.open(path(QStringLiteral("pcm16.wav"))));
    QVERIFY(d.play());
    QCOMPARE(d.output->pullFrames(12345), std::size_t(12345));
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QCOMPARE(d.hearCut(), FadeFrames);
    const qint64 pausedAt = 12345 + qint64(FadeFrames);
    // A few seconds paused, the stream goes, as after a Stop; the song stays paused.
    QVERIFY(d.device->pauseTimer()->isActive());
    QVERIFY(d.device->pauseTimer()->interval() >= 2000 && d.device->pauseTimer()->interval() <= 10000);
    d.device->releasePausedOutput();
    QVERIFY(!d.output->isOpen());
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Paused);
    d.device->statusTick();
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Paused);
    QCOMPARE(d.device->positionFrames(), pausedAt);
    // Resumed on a new stream at the very frame it paused at, faded in.
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    QVERIFY(d.started());
    QCOMPARE(d.output->opens(), 2);
    QCOMPARE(d.device->positionFrames(), pausedAt);
    std::vector<float> heard;
    QCOMPARE(d.output->pullFrames(4410, &heard), std::size_t(4410));
    std::vector<float> expected(4410 * 2);
    QVERIFY(reference->seek(pausedAt));
    QCOMPARE(reference->read(expected.data(), 4410), qint64(4410));
    for (std::size_t i = 0; i < FadeFrames * 2; ++i)
        QVERIFY(std::fabs(heard[i]) <= std::fabs(expected[i]) && heard[i] * expected[i] >= 0.0f);
    QVERIFY(std::equal(heard.begin() + FadeFrames * 2, heard.end(), expected.begin() + FadeFrames * 2));
    QCOMPARE(d.device->positionFrames(), pausedAt + 4410);
    // A short pause keeps the stream.
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QVERIFY(!d.device->pauseTimer()->isActive());
    QVERIFY(d.device->Command(QStringLiteral("Stop")));
    d.device->releasePausedOutput();
    QVERIFY(d.output->isOpen());
}

void TestMMC::stopKeepsTheFileOpen()
{
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d.play());
    QCOMPARE(d.output->pullFrames(22050), std::size_t(22050));
    QVERIFY(d.device->Command(QStringLiteral("Stop")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(d.output->pullFrames(FadeFrames + 512, nullptr, 50), FadeFrames);
    QCOMPARE(d.output->pull(512), std::size_t(0));
    QCOMPARE(d.device->length(), 3000);
    // "pause" while stopped changes nothing.
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QVERIFY(d.play());
    QCOMPARE(d.device->position(), 0);
    QCOMPARE(d.output->pullFrames(512), std::size_t(512));
    // Read once: the stop did not make the file be opened again.
    QCOMPARE(d.known->count(), 1);
    QCOMPARE(d.ends->count(), 0);
}

void TestMMC::closeKeepsTheStreamUntilIdle()
{
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d.play());
    QVERIFY(d.output->isOpen());
    QVERIFY(d.device->Command(QStringLiteral("close")));
    // Silent once faded out, and then what was queued is dropped; the stream
    // waits for the next song.
    QCOMPARE(d.output->pullFrames(FadeFrames + 512, nullptr, 50), FadeFrames);
    QCOMPARE(d.output->pull(512), std::size_t(0));
    QTRY_VERIFY(d.output->flushes() > 0);
    QVERIFY(d.output->isOpen());
    QVERIFY(!d.device->Command(QStringLiteral("play")));
    // Idle long enough, it is closed; a playing or paused device keeps it.
    QVERIFY(d.device->idleTimer()->isActive());
    QVERIFY(d.device->idleTimer()->interval() >= 1000);
    d.device->closeIdleOutput();
    QVERIFY(!d.output->isOpen());
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d.play());
    QVERIFY(!d.device->idleTimer()->isActive());
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    d.device->closeIdleOutput();
    QVERIFY(d.output->isOpen());
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QCOMPARE(d.output->pullFrames(512), std::size_t(512));
}

void TestMMC::oneStreamWhileTheFormatHolds_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("opens");
    QTest::newRow("the same song again (a seek)")
        << QStringLiteral("cbr_tagged.mp3") << QStringLiteral("cbr_tagged.mp3") << 1;
    QTest::newRow("another song of the same format")
        << QStringLiteral("cbr_tagged.mp3") << QStringLiteral("pcm16.wav") << 1;
    QTest::newRow("44.1 kHz, then 48 kHz") << QStringLiteral("pcm16.wav") << QStringLiteral("pcm24.wav") << 2;
    QTest::newRow("stereo, then mono") << QStringLiteral("pcm16.wav") << QStringLiteral("float64.wav") << 2;
}

void TestMMC::oneStreamWhileTheFormatHolds()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, opens);
    PulledDevice d;
    QVERIFY(d.open(path(first)));
    QVERIFY(d.play());
    QCOMPARE(d.output->pullFrames(4410), std::size_t(4410));
    // Of those, the output holds a tenth of a second unheard.
    d.output->setUnheardFrames(4410);
    const int retakes = d.output->retakes();
    // A song start as the handlers send it.
    QVERIFY(d.device->Command(QStringLiteral("close")));
    QVERIFY(d.open(path(second)));
    d.device->setFrom(100);
    QVERIFY(d.device->Command(QStringLiteral("play")));
    // What the output held is taken back, and the fade-out plays in its place.
    QCOMPARE(d.output->retakes(), retakes + 1);
    QCOMPARE(d.hearCut(), FadeFrames);
    d.output->setUnheardFrames(0);
    QTRY_COMPARE_WITH_TIMEOUT(d.output->opens(), opens, Patience);
    QVERIFY(d.started());
    QCOMPARE(d.output->sampleRate(), d.device->sampleRate());
    QCOMPARE(d.output->channels(), d.device->channels());
    QCOMPARE(d.device->position(), 100);
    QCOMPARE(d.output->pullFrames(512), std::size_t(512));
}

void TestMMC::endComesOnceTheLastFrameIsHeard_data()
{
    QTest::addColumn<qint64>("unheard");
    QTest::newRow("all heard") << qint64(0);
    QTest::newRow("one frame at the server") << qint64(1);
    QTest::newRow("a quarter second at the server") << qint64(11025);
}

void TestMMC::endComesOnceTheLastFrameIsHeard()
{
    QFETCH(qint64, unheard);
    PulledDevice d;
    d.output->setUnheardFrames(unheard);
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d.play());
    // Every frame handed over (the feed may yet wait for a next song while some is unheard).
    QCOMPARE(d.output->pullFrames(132300 + 4096, nullptr, 200), std::size_t(132300));
    if (unheard) {
        // Handed over, but not yet heard: still playing, and the position says so.
        QVERIFY(!d.ends->wait(100));
        d.device->statusTick();
        QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
        QCOMPARE(d.device->positionFrames(), 132300 - unheard);
        // The server plays it meanwhile.
        d.output->setUnheardFrames(0);
        d.output->advance(unheard * 1000 / 44100 + 1);
    }
    QVERIFY(d.ends->wait(Patience));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(d.device->position(), 3000);
    QTest::qWait(20);
    QCOMPARE(d.ends->count(), 1);
}

void TestMMC::endComesWhereTheServerPlaysTheTailOnlyOnceDrained()
{
    // No next song is named, and what the server holds never runs down until the
    // stream is drained: the song must not wait for a next one for ever.
    PulledDevice d;
    d.output->setUnheardFrames(11025);
    d.output->holdTailUntilDrained(true);
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d.play());
    QCOMPARE(d.output->pullFrames(132300 + 4096, nullptr, 200), std::size_t(132300));
    // As long as the tail lasts passes, and the song has no next one to wait for.
    d.output->advance(250);
    QVERIFY(d.ends->wait(Patience));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(d.device->position(), 3000);
}

void TestMMC::endComesWhenTheCountSaysTheLastFrameIsHeard_data()
{
    QTest::addColumn<int>("songMs");
    QTest::addColumn<int>("startThresholdMs");
    QTest::addColumn<int>("startDelayMs");
    // When the output starts to play it, by its clock: at its first pull.
    QTest::addColumn<int>("playsFromMs");
    QTest::newRow("a song the output plays at once") << 1000 << 0 << 0 << 0;
    // Shorter than the server's start threshold: held back until drained, which
    // the song does once no next song is named 50 ms before its end (by the clock),
    // and then started a little late.
    QTest::newRow("a short song the server holds back") << 200 << 250 << 100 << 150 + 100;
}

void TestMMC::endComesWhenTheCountSaysTheLastFrameIsHeard()
{
    QFETCH(int, songMs);
    QFETCH(int, startThresholdMs);
    QFETCH(int, startDelayMs);
    QFETCH(int, playsFromMs);
    // Silence, then a tone in its last half: the tail is what must not be cut.
    const int frames = songMs * 44100 / 1000;
    QByteArray samples;
    for (int i = 0; i < frames; ++i) {
        const auto value = qint16(i < frames / 2 ? 0 : 16000 * std::sin(2 * M_PI * 441.0 * i / 44100));
        samples += littleEndian(quint16(value), 2) + littleEndian(quint16(value), 2);
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("short.wav")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        riffWave(riffChunk("fmt ", waveFormat(1, 2, 44100, 44100 * 4, 4, 16)) + riffChunk("data", samples)));
    file.close();

    PulledDevice d;
    d.output->countInRealTime(true);
    d.output->setStartThreshold(qint64(startThresholdMs) * 44100 / 1000);
    d.output->setStartDelay(startDelayMs);
    QVERIFY(d.open(file.fileName()));
    QVERIFY(d.play());
    // The whole song handed to the output at once: what it holds is heard as its
    // clock moves.
    QCOMPARE(d.output->pullFrames(std::size_t(frames) + 4096, nullptr, 200), std::size_t(frames));
    qint64 toldAt = -1;
    QObject::connect(d.device.get(), &MediaDevice::songEnded, d.device.get(), [&] {
        toldAt = d.output->clockMs();
        QCOMPARE(d.device->positionFrames(), qint64(frames));
    });
    const qint64 lastHeardAt = playsFromMs + songMs;
    while (toldAt < 0 && d.output->clockMs() < lastHeardAt + 100) {
        d.output->advance(1);
        QTest::qWait(1);
    }
    // Neither before its last frame is heard, nor some 20 ms late with the
    // server's word.
    QVERIFY2(toldAt >= lastHeardAt && toldAt <= lastHeardAt + 2 + SongEnd::LastFrameJitterMs,
        qPrintable(
            QStringLiteral("told at %1 ms, the last frame heard at %2 ms").arg(toldAt).arg(lastHeardAt)));
    QCOMPARE(d.ends->count(), 1);
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
}

void TestMMC::noOutputMakesPlayFail()
{
    PulledDevice d;
    d.output->setFailOpen(true);
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    // Accepted: the stream opens on the decode thread, and its failure comes later.
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QVERIFY(d.failures->wait(Patience));
    QVERIFY2(d.failure().contains(QStringLiteral("No audio output")), qPrintable(d.failure()));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(d.ends->count(), 0);

    // The same through SDL when its driver does not exist.
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    MMC sdl;
    QSignalSpy failures(&sdl, &MediaDevice::failed);
    sdl.setFileName(path(QStringLiteral("cbr_tagged.mp3")));
    QVERIFY(sdl.Command(QStringLiteral("open")));
    QVERIFY(sdl.Command(QStringLiteral("play")));
    const bool failed = failures.wait(Patience);
    qputenv("SDL_AUDIODRIVER", "dummy");
    QVERIFY(failed);
    const QString reason = failures.first().first().toString();
    QVERIFY2(reason.startsWith(QStringLiteral("No audio output could be opened")), qPrintable(reason));
    QCOMPARE(sdl.mode(), MediaDevice::Mode::Stopped);
}

void TestMMC::volumeScalesWhereTheOutputHasNone()
{
    PulledDevice d;
    QSignalSpy changed(d.device.get(), &MediaDevice::volumeChanged);
    const auto peak = [&] {
        std::vector<float> frames;
        d.output->pullFrames(4410, &frames);
        float loudest = 0.0f;
        for (float sample : frames)
            loudest = std::max(loudest, std::fabs(sample));
        return loudest;
    };
    QVERIFY(d.open(path(QStringLiteral("pcm16.wav"))));
    QVERIFY(d.play());
    const float loud = peak();
    QVERIFY(loud > 0.4f);
    // The mixer's scale: 0.5 is -18 dB, heard at once, and said back.
    d.device->setVolume(0.5);
    QVERIFY(changed.wait(Patience));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toDouble(), 0.5);
    QCOMPARE(d.device->volume(), 0.5);
    QVERIFY2(std::fabs(peak() / loud - 0.125f) < 0.002f, qPrintable(QString::number(peak() / loud)));
    d.device->setVolume(1.0);
    QVERIFY(changed.wait(Patience));
    QCOMPARE(changed.last().first().toDouble(), 1.0);
    QVERIFY(std::fabs(peak() / loud - 1.0f) < 0.002f);
}

void TestMMC::tagsComeWhenTheSongPlays()
{
    PulledDevice d;
    QSignalSpy tags(d.device.get(), &MediaDevice::tagsRead);
    QVERIFY(d.open(path(QStringLiteral("id3_tagged.mp3"))));
    QTest::qWait(50);
    QCOMPARE(tags.count(), 0);
    QVERIFY(d.play());
    QVERIFY(tags.count() == 1 || tags.wait(Patience));
    const auto read = tags.first().first().value<SongTags>();
    QCOMPARE(read.title, QStringLiteral("A tone"));
    QCOMPARE(read.artist, QStringLiteral("Orvatune"));
    // Once a song: a seek in it tells nothing new.
    QVERIFY(d.play(1000));
    QTest::qWait(50);
    QCOMPARE(tags.count(), 1);
}

void TestMMC::streamIsNamedAfterTheTags()
{
    // "Artist – Title" once the tags name an artist; else the list's title.
    PulledDevice d;
    QSignalSpy tags(d.device.get(), &MediaDevice::tagsRead);
    d.device->setMediaTitle(QStringLiteral("As listed"));
    QVERIFY(d.open(path(QStringLiteral("id3_tagged.mp3"))));
    QVERIFY(d.play());
    QVERIFY(tags.count() == 1 || tags.wait(Patience));
    QCOMPARE(d.output->mediaName(), QStringLiteral("Orvatune \u2013 A tone"));
    QVERIFY(d.device->Command(QStringLiteral("close")));
    d.device->setMediaTitle(QStringLiteral("Untagged"));
    QVERIFY(d.open(path(QStringLiteral("pcm16.wav"))));
    QVERIFY(d.play());
    QVERIFY(tags.count() == 2 || tags.wait(Patience));
    QCOMPARE(d.output->mediaName(), QStringLiteral("Untagged"));
}

void TestMMC::volumeIsSaidAsTheServerHoldsIt_data()
{
    // The server keeps a volume in steps of 1/65536 (pa_volume_t): what it holds
    // is what is said back, so that a desktop reading it sees what is heard.
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("held");
    QTest::newRow("half") << 0.5 << 0.5;
    QTest::newRow("between two steps") << 0.3 << 19661.0 / 65536;
    QTest::newRow("below the first step") << 1e-320 << 0.0;
    QTest::newRow("negative zero") << -0.0 << 0.0;
    QTest::newRow("full") << 1.0 << 1.0;
}

void TestMMC::volumeIsSaidAsTheServerHoldsIt()
{
    QFETCH(double, set);
    QFETCH(double, held);
    PulledDevice d;
    QSignalSpy changed(d.device.get(), &MediaDevice::volumeChanged);
    d.device->setVolume(set);
    QVERIFY(changed.wait(Patience));
    QCOMPARE(changed.count(), 1);
    // Exactly (QCOMPARE takes 1e-320 for 0), and without a sign.
    for (const double said : { changed.first().first().toDouble(), d.device->volume() }) {
        QVERIFY2(said == held, qPrintable(QString::number(said, 'g', 17)));
        QVERIFY(!std::signbit(said));
    }
}

void TestMMC::readErrorStopsTheDevice_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("mp3") << QStringLiteral("cbr_tagged.mp3");
    QTest::newRow("wav") << QStringLiteral("pcm16.wav");
}

void TestMMC::readErrorStopsTheDevice()
{
    QFETCH(QString, file);
    PulledDevice d;
    const QByteArray content = bytes(file);
    d.device->setSourceOpener([content](const QString &, QString *) -> std::unique_ptr<ByteSource> {
        return std::make_unique<MemorySource>(content, content.size() / 2, content.size() - 1000);
    });
    QVERIFY2(d.open(file), qPrintable(d.failure()));
    QVERIFY(d.device->Command(QStringLiteral("play")));
    // Played until the decoder meets the bad spot; it runs ahead of the
    // output, so the ring still holds frames when its read fails (where it runs
    // far enough ahead, as on a busy machine, before the stream has started:
    // then nothing starts).
    QDeadlineTimer deadline(Patience);
    while (d.failures->isEmpty() && !deadline.hasExpired()) {
        if (d.output->pull(512) == 0)
            QTest::qWait(1);
    }
    QVERIFY(d.failures->count() == 1 || d.failures->wait(Patience));
    // What the ring still holds after the error is not played either.
    QCOMPARE(d.output->pull(512), std::size_t(0));
    QVERIFY2(d.failure().contains(QStringLiteral("Read error")), qPrintable(d.failure()));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QVERIFY(d.device->position() < d.device->length());
    QTest::qWait(20);
    QCOMPARE(d.failures->count(), 1);
    QCOMPARE(d.ends->count(), 0);
}

void TestMMC::badInput_data()
{
    enum Outcome { Fails, Either, PlaysSome, PlaysWhole };
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("outcome");
    // The song's length as known from outside (the fixture's, from sox or the
    // mpg123 player): what the device may report at most, and what a song that
    // plays whole must be heard to its end within; -1: no bound.
    QTest::addColumn<int>("minLengthMs");
    QTest::addColumn<int>("maxLengthMs");

    const QByteArray mp3 = bytes(QStringLiteral("cbr_untagged.mp3"));
    const QByteArray tagged = bytes(QStringLiteral("cbr_tagged.mp3"));
    const QByteArray wav = bytes(QStringLiteral("pcm16.wav"));
    QVERIFY(!mp3.isEmpty() && !wav.isEmpty());
    qint64 mp3Frames = 0;
    for (const Expected &e : expected())
        if (e.file == QStringLiteral("cbr_untagged.mp3"))
            mp3Frames = e.frames;
    QVERIFY(mp3Frames > 0);
    const auto untaggedMs = int(mp3Frames * 1000 / 44100);
    const int frameMs = 1152 * 1000 / 44100 + 1;
    QByteArray random(20000, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char &byte : random)
        byte = char(generator.bounded(256));
    const QString asMp3 = QStringLiteral("song.mp3");
    const QString asWav = QStringLiteral("song.wav");

    QTest::newRow("empty") << QByteArray() << asMp3 << int(Fails) << -1 << -1;
    QTest::newRow("text") << QByteArray("Just some words, not a song.\n").repeated(50) << asMp3 << int(Fails)
                          << -1 << -1;
    QTest::newRow("random bytes") << random << asWav << int(Fails) << -1 << -1;
    QTest::newRow("ogg under an mp3 name")
        << (QByteArray("OggS") + random) << asMp3 << int(Fails) << -1 << -1;
    QTest::newRow("riff that is no wave")
        << (QByteArray("RIFF\x10\0\0\0AVI ", 12) + random) << asWav << int(Fails) << -1 << -1;
    QTest::newRow("wav header only") << wav.left(44) << asWav << int(Either) << -1 << -1;
    QTest::newRow("wav cut in its header") << wav.left(30) << asWav << int(Fails) << -1 << -1;
    QTest::newRow("wav cut mid-data") << wav.left(wav.size() / 3) << asWav << int(PlaysSome) << -1 << -1;
    QByteArray badFmt = wav;
    badFmt.replace(20, 16, QByteArray(16, '\xff'));
    QTest::newRow("wav with a corrupt fmt chunk") << badFmt << asWav << int(Fails) << -1 << -1;
    QTest::newRow("id3 and nothing else")
        << QByteArray("ID3\x03\0\0\0\0\0\x10", 10) << asMp3 << int(Fails) << -1 << -1;
    for (int cut : { 4, 100, 417, 5000 })
        QTest::addRow("mp3 cut at %d", cut)
            << mp3.left(cut) << asMp3 << int(cut < 1000 ? Either : PlaysSome) << -1 << -1;
    // Its tag promises twice the bytes it has: the length comes from a scan, and all of it plays.
    QTest::newRow("tagged mp3 cut in half")
        << tagged.left(tagged.size() / 2) << asMp3 << int(PlaysWhole) << 1400 << 1600;
    QTest::newRow("wav under an mp3 name") << wav << asMp3 << int(PlaysWhole) << 1000 << 1000;
    QTest::newRow("mp3 under a wav name") << mp3 << asWav << int(PlaysWhole) << untaggedMs << untaggedMs;
    QByteArray zeros = mp3;
    zeros.insert(mp3.size() / 2, QByteArray(4000, '\0'));
    QTest::newRow("zeros between frames")
        << zeros << asMp3 << int(PlaysWhole) << untaggedMs - frameMs << untaggedMs + frameMs;
    QByteArray garbage = mp3;
    garbage.insert(mp3.size() / 2, random.left(4000));
    QTest::newRow("garbage between frames")
        << garbage << asMp3 << int(PlaysWhole) << untaggedMs - frameMs << untaggedMs + frameMs;
    // What follows the last frame is no song: a long tail of zeros or of noise
    // neither lengthens the song nor slows it down.
    const QByteArray zeroTail(3 * 1024 * 1024, '\0');
    QByteArray noiseTail(3 * 1024 * 1024, Qt::Uninitialized);
    for (char &byte : noiseTail)
        byte = char(generator.bounded(256));
    QTest::newRow("mp3 and a tail of zeros")
        << (mp3 + zeroTail) << asMp3 << int(PlaysWhole) << untaggedMs << untaggedMs;
    QTest::newRow("mp3 and a tail of noise")
        << (mp3 + noiseTail) << asMp3 << int(PlaysWhole) << untaggedMs << untaggedMs;
    QTest::newRow("tagged mp3 and a tail of zeros")
        << (tagged + zeroTail) << asMp3 << int(PlaysWhole) << 3000 << 3000;
    QTest::newRow("tagged mp3 and a tail of noise")
        << (tagged + noiseTail) << asMp3 << int(PlaysWhole) << 3000 << 3000;
    // An ID3v2 tag whose size says more than it holds, then the stream.
    QTest::newRow("id3 tag with a wrong size")
        << (QByteArray("ID3\x03\0\0\0\0\x01\0", 10) + QByteArray(20, 'T') + mp3) << asMp3 << int(PlaysSome)
        << -1 << -1;
}

void TestMMC::badInput()
{
    enum Outcome { Fails, Either, PlaysSome, PlaysWhole };
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(int, outcome);
    QFETCH(int, minLengthMs);
    QFETCH(int, maxLengthMs);
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    PulledDevice d;
    const bool opened = d.open(file.fileName());
    if (outcome == Fails || (outcome == Either && !opened)) {
        QVERIFY(!opened);
        QVERIFY(!d.failure().isEmpty());
        QCOMPARE(d.device->mode(), MediaDevice::Mode::NotOpen);
        return;
    }
    QVERIFY2(opened, qPrintable(d.failure()));
    if (maxLengthMs >= 0)
        QVERIFY2(d.device->length() <= maxLengthMs, qPrintable(QString::number(d.device->length())));
    QVERIFY(d.device->Command(QStringLiteral("play")));
    std::vector<float> frames;
    // Pulled for as long as it plays: the device must stop by itself.
    QDeadlineTimer deadline(60000);
    while (d.device->mode() == MediaDevice::Mode::Playing && !deadline.hasExpired()) {
        d.output->pullFrames(std::size_t(d.device->sampleRate()), &frames, 20);
        QTest::qWait(1);
    }
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QVERIFY(withinFullScale(frames));
    if (outcome == PlaysWhole) {
        QCOMPARE(d.device->position(), d.device->length());
        QVERIFY2(d.device->position() >= minLengthMs && d.device->position() <= maxLengthMs,
            qPrintable(QStringLiteral("heard to %1 ms").arg(d.device->position())));
    }
}

namespace {
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}
} // namespace

void TestMMC::commandsReturnWhileReadsAreStuck()
{
    PulledDevice d;
    const std::shared_ptr<GatedSource::Gate> gate = gateReads(*d.device);
    QVERIFY(d.device->open(path(QStringLiteral("cbr_tagged.mp3"))));
    // The file is read on the decode thread, which now waits at the gate.
    QVERIFY(gate->waitForReader(Patience));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(d.device->length(), 0);
    QVERIFY(d.device->play());
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    QCOMPARE(d.device->position(), 0);
    QVERIFY(d.device->pause());
    QVERIFY(d.device->pause());
    d.device->statusTick();
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    QTest::qWait(50);
    QCOMPARE(d.known->count(), 0);
    QVERIFY(!d.output->isStarted());
    // The reads come through: the length follows, and the song plays.
    gate->open();
    QVERIFY(d.known->wait(Patience));
    QCOMPARE(d.known->first().first().toInt(), 3000);
    QVERIFY(d.started());
    std::vector<float> frames;
    QCOMPARE(d.output->pullFrames(22050, &frames), std::size_t(22050));
    QVERIFY(std::fabs(toneFrequency(frames, 2, 44100) - 440.0) < 3.0);
    QCOMPARE(d.device->position(), 500);
    QCOMPARE(d.failures->count(), 0);
}

void TestMMC::stopWhileOpeningCancelsIt_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<MediaDevice::Mode>("mode");
    QTest::newRow("stop") << QStringLiteral("Stop") << MediaDevice::Mode::Stopped;
    QTest::newRow("close") << QStringLiteral("close") << MediaDevice::Mode::NotOpen;
}

void TestMMC::stopWhileOpeningCancelsIt()
{
    QFETCH(QString, command);
    QFETCH(MediaDevice::Mode, mode);
    PulledDevice d;
    const std::shared_ptr<GatedSource::Gate> gate = gateReads(*d.device);
    // Untagged: its length takes a scan through the whole file.
    d.device->setFileName(path(QStringLiteral("vbr_untagged.mp3")));
    QVERIFY(d.device->Command(QStringLiteral("open")));
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QVERIFY(gate->waitForReader(Patience));
    QVERIFY(d.device->Command(command));
    QCOMPARE(d.device->mode(), mode);
    gate->open();
    // The read under way finishes; the next one is never made, and what the
    // thread found is dropped.
    QTRY_COMPARE_WITH_TIMEOUT(d.device->decodeThreads(), std::size_t(0), Patience);
    QCOMPARE(gate->passed(), 1);
    QTest::qWait(50);
    QCOMPARE(d.known->count(), 0);
    QCOMPARE(d.failures->count(), 0);
    QCOMPARE(d.ends->count(), 0);
    QCOMPARE(d.output->opens(), 0);
    QCOMPARE(d.device->mode(), mode);
    QCOMPARE(d.device->length(), 0);
    // Played again, the file is read again.
    if (mode == MediaDevice::Mode::Stopped) {
        QVERIFY(d.play());
        QTRY_COMPARE_WITH_TIMEOUT(d.known->count(), 1, Patience);
        QCOMPARE(d.output->pullFrames(4096), std::size_t(4096));
    }
}

void TestMMC::failedOpenReportsOnce_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such file") << QStringLiteral("no such file.mp3") << QStringLiteral("no such file.mp3");
    QTest::newRow("no song") << QStringLiteral("expected.txt") << QStringLiteral("neither an MP3 nor a WAV");
    QTest::newRow("read error") << QStringLiteral("unreadable") << QStringLiteral("Read error");
}

void TestMMC::failedOpenReportsOnce()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    PulledDevice d;
    if (file == u"unreadable") {
        const QByteArray content = bytes(QStringLiteral("cbr_tagged.mp3"));
        d.device->setSourceOpener([content](const QString &, QString *) -> std::unique_ptr<ByteSource> {
            return std::make_unique<MemorySource>(content, 0, content.size());
        });
    }
    // As the handlers start a song: the play waits for the open, which fails.
    d.device->setFileName(path(file));
    QVERIFY(d.device->Command(QStringLiteral("close")));
    QVERIFY(d.device->Command(QStringLiteral("open")));
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QVERIFY(d.failures->wait(Patience));
    QVERIFY2(d.failure().contains(reason), qPrintable(d.failure()));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::NotOpen);
    QVERIFY(!d.device->Command(QStringLiteral("play")));
    QTest::qWait(50);
    QCOMPARE(d.failures->count(), 1);
    QCOMPARE(d.known->count(), 0);
    QCOMPARE(d.ends->count(), 0);
    QCOMPARE(d.output->opens(), 0);
}

void TestMMC::twoQuickPlaysLeaveTheSecond()
{
    PulledDevice d;
    // The first song lies on a stalled share; the second does not.
    const QString slow = path(QStringLiteral("cbr_tagged.mp3"));
    auto gate = std::make_shared<GatedSource::Gate>();
    d.device->setSourceOpener(
        [gate, slow](const QString &name, QString *error) -> std::unique_ptr<ByteSource> {
            std::unique_ptr<ByteSource> file = FileSource::open(name, error);
            if (file && name == slow)
                return std::make_unique<GatedSource>(std::move(file), gate);
            return file;
        });
    const auto start = [&](const QString &file, std::optional<qint32> from) {
        QVERIFY(d.device->Command(QStringLiteral("close")));
        d.device->setFileName(file);
        QVERIFY(d.device->Command(QStringLiteral("open")));
        if (from)
            d.device->setFrom(*from);
        QVERIFY(d.device->Command(QStringLiteral("play")));
    };
    start(slow, std::nullopt);
    QVERIFY(gate->waitForReader(Patience));
    start(path(QStringLiteral("pcm16.wav")), 250);
    QVERIFY(d.started());
    gate->open();
    std::vector<float> frames;
    QCOMPARE(d.output->pullFrames(22050, &frames), std::size_t(22050));
    QVERIFY(std::fabs(toneFrequency(frames, 2, 44100) - 660.0) < 3.0);
    QTRY_COMPARE_WITH_TIMEOUT(d.device->decodeThreads(), std::size_t(1), Patience);
    QTest::qWait(50);
    QCOMPARE(d.known->count(), 1);
    QCOMPARE(d.known->first().first().toInt(), 1000);
    QCOMPARE(d.device->position(), 750);

    // Two plays of one song in a row: the second start holds.
    QVERIFY(d.device->play(100));
    QVERIFY(d.device->play(600));
    QCOMPARE(d.hearCut(), FadeFrames);
    QVERIFY(d.started());
    QCOMPARE(d.device->position(), 600);
    QCOMPARE(d.output->pullFrames(4410), std::size_t(4410));
    QCOMPARE(d.device->position(), 700);
    QCOMPARE(d.failures->count(), 0);
}

void TestMMC::reportsAboutWhatWasCancelledAreDropped()
{
    PulledDevice d;
    // The first song's length is on its way to the UI thread when a new open
    // comes: it must not pass for the new song's.
    QVERIFY(d.device->open(path(QStringLiteral("cbr_tagged.mp3"))));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::shared_ptr<GatedSource::Gate> gate = gateReads(*d.device);
    QVERIFY(d.device->open(path(QStringLiteral("pcm16.wav"))));
    QTest::qWait(50);
    QCOMPARE(d.known->count(), 0);
    QCOMPARE(d.device->length(), 0);
    gate->open();
    QVERIFY(d.known->wait(Patience));
    QCOMPARE(d.known->first().first().toInt(), 1000);

    // The end of a play is on its way when another play starts: the new one goes on.
    QVERIFY(d.play(900));
    QCOMPARE(d.output->pullFrames(44100), std::size_t(4410));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QVERIFY(d.device->play(0));
    QTest::qWait(50);
    QCOMPARE(d.ends->count(), 0);
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    QVERIFY(d.started());
    QCOMPARE(d.output->pullFrames(4410), std::size_t(4410));
}

void TestMMC::stuckReadIsLeftToItsThread()
{
    const int threadsBefore = threadCount();
    auto d = std::make_unique<PulledDevice>();
    const std::shared_ptr<GatedSource::Gate> gate = gateReads(*d->device);
    QVERIFY(d->device->open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d->device->play());
    QVERIFY(gate->waitForReader(Patience));
    // The read stays stuck; another song gets a fresh thread and plays.
    d->device->setSourceOpener([](const QString &name, QString *error) -> std::unique_ptr<ByteSource> {
        return FileSource::open(name, error);
    });
    QVERIFY(d->device->close());
    QVERIFY(d->open(path(QStringLiteral("pcm16.wav"))));
    QVERIFY(d->play());
    QCOMPARE(d->device->decodeThreads(), std::size_t(2));
    QCOMPARE(d->output->pullFrames(4410), std::size_t(4410));
    // Stuck again when the device goes: it does not wait for the read, and the
    // thread ends by itself once the read comes back, touching nothing of the
    // device (the sanitizer stages watch that).
    QVERIFY(d->device->close());
    d->device->setSourceOpener([gate](const QString &name, QString *error) -> std::unique_ptr<ByteSource> {
        std::unique_ptr<ByteSource> file = FileSource::open(name, error);
        return file ? std::make_unique<GatedSource>(std::move(file), gate) : nullptr;
    });
    gate->close();
    QVERIFY(d->device->open(path(QStringLiteral("pcm16.wav"))));
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 2, Patience);
    d.reset();
    QCOMPARE(gate->passed(), 0);
    gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, Patience);
}

void TestMMC::slowStorageIsReadInFewCalls_data()
{
    // Each call may take long (a share, a disk that answers late): the file is
    // read in blocks of 64 KiB, front to back, without a seek between them.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("passes"); // times the open reads the whole file
    QTest::newRow("wav") << QStringLiteral("pcm16.wav") << 1;
    QTest::newRow("tagged mp3") << QStringLiteral("vbr_tagged.mp3") << 0;
    // The walk for its length and frame index, once: libmpg123 does not scan it again.
    QTest::newRow("untagged vbr mp3") << QStringLiteral("vbr_untagged.mp3") << 1;
}

void TestMMC::slowStorageIsReadInFewCalls()
{
    QFETCH(QString, file);
    QFETCH(int, passes);
    PulledDevice d;
    const std::shared_ptr<GatedSource::Gate> gate = gateReads(*d.device);
    gate->open();
    QVERIFY(d.open(path(file)));
    const int blocks = int(QFileInfo(path(file)).size() / (64 * 1024)) + 1;
    QVERIFY2(gate->passed() <= passes * blocks + 3, qPrintable(QString::number(gate->passed())));
    QVERIFY2(gate->seeks() <= 2 * passes + 4, qPrintable(QString::number(gate->seeks())));
}

namespace {

// The handlers' sequence on songEnded(): Stop, then Next's Stop, close, the
// file, open and play; `next` names the file Next would play.
void playNextAsTheHandlersDo(MMC &device, const QString &next, std::optional<qint32> from = std::nullopt)
{
    device.Command(QStringLiteral("Stop"));
    device.Command(QStringLiteral("Stop"));
    device.Command(QStringLiteral("close"));
    device.setFileName(next);
    device.Command(QStringLiteral("open"));
    if (from)
        device.setFrom(*from);
    device.Command(QStringLiteral("play"));
}

// The longest run of samples (first channel) near silence, and the largest step
// between neighbouring samples, within `radius` frames of `frame`.
struct Seam
{
    int silentRun = 0;
    float largestStep = 0.0f;
};
Seam seamAround(const std::vector<float> &frames, int channels, qint64 frame, qint64 radius)
{
    Seam seam;
    int run = 0;
    const auto count = qint64(frames.size()) / channels;
    for (qint64 i = std::max<qint64>(1, frame - radius); i < std::min(count, frame + radius); ++i) {
        const float sample = frames[std::size_t(i * channels)];
        run = std::fabs(sample) < 0.002f ? run + 1 : 0;
        seam.silentRun = std::max(seam.silentRun, run);
        seam.largestStep
            = std::max(seam.largestStep, std::fabs(sample - frames[std::size_t((i - 1) * channels)]));
    }
    return seam;
}

} // namespace

void TestMMC::songsOfOneFormatFollowWithoutAGap_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // As the handlers do: the next song named at once after "open" and "play",
    // before the first song is even read (it is read ahead once the first is).
    QTest::addColumn<bool>("namedAtOnce");
    QTest::newRow("wav") << QStringLiteral("half1.wav") << QStringLiteral("half2.wav") << false;
    // Gapless only with the encoder's delay and padding taken off (libmpg123's MPG123_GAPLESS).
    QTest::newRow("mp3") << QStringLiteral("half1.mp3") << QStringLiteral("half2.mp3") << false;
    QTest::newRow("wav, the next named at once")
        << QStringLiteral("half1.wav") << QStringLiteral("half2.wav") << true;
}

void TestMMC::songsOfOneFormatFollowWithoutAGap()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, namedAtOnce);
    PulledDevice d;
    if (namedAtOnce) {
        QVERIFY(d.device->open(path(first)));
        QVERIFY(d.device->play());
        d.device->preloadNext(path(second));
        QVERIFY(d.started());
        // Read ahead once the first song is read (the test's clock would not wait for it).
        QTRY_VERIFY_WITH_TIMEOUT(d.device->nextSongReady(), Patience);
    } else {
        QVERIFY(d.open(path(first)));
        d.device->preloadNext(path(second));
        QTRY_VERIFY_WITH_TIMEOUT(d.device->nextSongReady(), Patience);
        QVERIFY(d.play());
    }
    qint64 positionAtTheEnd = -1;
    QObject::connect(d.device.get(), &MediaDevice::songEnded, d.device.get(), [&] {
        if (positionAtTheEnd >= 0)
            return; // the second song's end
        positionAtTheEnd = d.device->positionFrames();
        playNextAsTheHandlersDo(*d.device, path(second));
    });
    const int flushes = d.output->flushes();
    std::vector<float> heard;
    // Up to a frame before the end: the first song still sounds.
    QCOMPARE(d.output->pullFrames(44099, &heard), std::size_t(44099));
    QVERIFY(!d.ends->wait(100));
    QCOMPARE(d.device->positionFrames(), 44099);
    // Its last frame heard, the second song's first one is the one heard next.
    QCOMPARE(d.output->pullFrames(1, &heard), std::size_t(1));
    QCOMPARE(d.device->positionFrames(), 0);
    QVERIFY(d.ends->wait(Patience));
    QCOMPARE(d.ends->count(), 1);
    // Told once the first frame of the second song is heard, and no sooner.
    QCOMPARE(positionAtTheEnd, 0);
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    QCOMPARE(d.device->FileName(), path(second));
    QTRY_COMPARE_WITH_TIMEOUT(d.known->count(), 2, Patience);
    QCOMPARE(d.known->last().first().toInt(), 1500);
    QCOMPARE(d.device->length(), 1500);
    // The rest of the tone, in the same stream, to the second song's end.
    QCOMPARE(d.output->pullFrames(66150 + 4096, &heard, 500), std::size_t(66150));
    // What sounded went on: the stream was neither flushed nor opened again.
    QCOMPARE(d.output->flushes(), flushes);
    QCOMPARE(d.output->opens(), 1);
    QVERIFY(d.ends->wait(Patience));
    QCOMPARE(d.ends->count(), 2);
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    // At the join, no silence and no step larger than the tone's own (2 pi 441 /
    // 44100 of half scale is 0.031; MP3 adds a little of its own).
    const Seam seam = seamAround(heard, 2, 44100, 200);
    QVERIFY2(seam.silentRun < 3, qPrintable(QString::number(seam.silentRun)));
    QVERIFY2(seam.largestStep < 0.04f, qPrintable(QString::number(seam.largestStep)));
    QCOMPARE(d.failures->count(), 0);
}

void TestMMC::theEndWaitsForTheNextSongToBeAdopted_data()
{
    QTest::addColumn<QString>("handlers");
    QTest::addColumn<QString>("plays"); // "next", "other", or "nothing"
    QTest::addColumn<qint64>("from"); // the frame of it heard first
    QTest::newRow("Stop and Next") << QStringLiteral("next") << QStringLiteral("next") << qint64(0);
    QTest::newRow("Stop and Next, seeking")
        << QStringLiteral("next from 500") << QStringLiteral("next") << qint64(22050);
    QTest::newRow("Stop alone") << QStringLiteral("stop") << QStringLiteral("nothing") << qint64(0);
    QTest::newRow("Stop and another song") << QStringLiteral("other") << QStringLiteral("other") << qint64(0);
}

void TestMMC::theEndWaitsForTheNextSongToBeAdopted()
{
    QFETCH(QString, handlers);
    QFETCH(QString, plays);
    QFETCH(qint64, from);
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("half1.wav"))));
    d.device->preloadNext(path(QStringLiteral("half2.wav")));
    QTRY_VERIFY_WITH_TIMEOUT(d.device->nextSongReady(), Patience);
    QVERIFY(d.play());
    QObject::connect(d.device.get(), &MediaDevice::songEnded, d.device.get(), [&] {
        if (handlers == u"stop")
            d.device->Command(QStringLiteral("Stop"));
        else if (handlers == u"other")
            playNextAsTheHandlersDo(*d.device, path(QStringLiteral("pcm16.wav")));
        else
            playNextAsTheHandlersDo(*d.device, path(QStringLiteral("half2.wav")),
                handlers == u"next" ? std::nullopt : std::optional<qint32>(500));
    });
    // Where the handlers cut the next song, a frame of it is heard first: it has
    // begun to sound. (At the first song's last frame alone, a busy machine may
    // not have put the next one into the feed yet, and then nothing is to fade.)
    const std::size_t beyond = handlers == u"next" ? 0 : 1;
    QCOMPARE(d.output->pullFrames(44100 + beyond), std::size_t(44100 + beyond));
    QVERIFY(d.ends->wait(Patience));
    if (plays == u"nothing") {
        // Held until the end of the emission, then done: silent, stopped at the
        // first song's end, which stays open.
        QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
        // The next song had begun to sound: it fades out.
        QCOMPARE(d.hearCut(), FadeFrames);
        QCOMPARE(d.output->pull(512), std::size_t(0));
        QCOMPARE(d.device->position(), 1000);
        QCOMPARE(d.device->FileName(), path(QStringLiteral("half1.wav")));
        // The next song read ahead still opens at once, and plays from its start.
        playNextAsTheHandlersDo(*d.device, path(QStringLiteral("half2.wav")));
        QVERIFY(d.started());
        QCOMPARE(d.device->positionFrames(), 0);
        QCOMPARE(d.output->pullFrames(4410), std::size_t(4410));
        QCOMPARE(d.device->length(), 1500);
        return;
    }
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    // Unless adopted, the next song, which had begun to sound, is cut: it fades out.
    if (handlers != u"next")
        QCOMPARE(d.hearCut(), FadeFrames);
    QVERIFY(d.started());
    std::vector<float> frames;
    QCOMPARE(d.output->pullFrames(4410, &frames), std::size_t(4410));
    QCOMPARE(d.device->positionFrames(), from + 4410);
    const double frequency = toneFrequency(frames, 2, 44100);
    QVERIFY2(std::fabs(frequency - (plays == u"next" ? 441.0 : 660.0)) < 5.0,
        qPrintable(QString::number(frequency)));
    QCOMPARE(d.failures->count(), 0);
}

void TestMMC::anotherFormatFollowsWithoutAGap_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<qint64>("frames"); // the song's, at the stream's rate
    QTest::newRow("48 kHz, converted to 44.1") << QStringLiteral("pcm24.wav") << 660.0 << qint64(44100);
    // The same rate: mono frames taken for stereo ones would play at twice the speed.
    QTest::newRow("mono at the same rate") << QStringLiteral("float64.wav") << 660.0 << qint64(44100);
}

void TestMMC::anotherFormatFollowsWithoutAGap()
{
    QFETCH(QString, file);
    QFETCH(double, frequency);
    QFETCH(qint64, frames);
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("half1.wav"))));
    const QString next = path(file);
    d.device->preloadNext(next);
    QTRY_VERIFY_WITH_TIMEOUT(d.device->nextSongReady(), Patience);
    QVERIFY(d.play());
    bool followed = false;
    QObject::connect(d.device.get(), &MediaDevice::songEnded, d.device.get(), [&] {
        if (!std::exchange(followed, true))
            playNextAsTheHandlersDo(*d.device, next);
    });
    std::vector<float> heard;
    QCOMPARE(d.output->pullFrames(44100, &heard), std::size_t(44100));
    // Its first frame follows the last one of the song before, in the same stream.
    QCOMPARE(d.output->pullFrames(1, &heard), std::size_t(1));
    QVERIFY(d.ends->wait(Patience));
    QCOMPARE(d.output->opens(), 1);
    QCOMPARE(d.output->flushes(), 0);
    QCOMPARE(d.device->FileName(), next);
    // Whole, at its own pitch, in both channels.
    std::vector<float> second;
    QCOMPARE(d.output->pullFrames(std::size_t(frames) + 4096, &second, 500), std::size_t(frames) - 1);
    QVERIFY2(std::fabs(toneFrequency(second, 2, 44100) - frequency) < 3.0,
        qPrintable(QString::number(toneFrequency(second, 2, 44100))));
    for (std::size_t i = 0; i + 1 < second.size(); i += 2)
        QCOMPARE(second[i], second[i + 1]);
    QVERIFY(d.ends->wait(Patience));
    QCOMPARE(d.device->position(), 1000);
    QCOMPARE(d.failures->count(), 0);
}

void TestMMC::rapidCommandsStayConsistent()
{
    const int threadsBefore = threadCount();
    PulledDevice d;
    // Another thread pulls all the while, as a sound card would.
    std::atomic<bool> running { true };
    std::thread card([&] {
        while (running.load()) {
            d.output->pull(512);
            std::this_thread::yield();
        }
    });
    const QString files[] = { path(QStringLiteral("cbr_tagged.mp3")), path(QStringLiteral("pcm24.wav")),
        path(QStringLiteral("rate_8000.mp3")) };
    for (int i = 0; i < 100; ++i) {
        QVERIFY(d.device->Command(QStringLiteral("close")));
        QVERIFY(d.device->open(files[i % 3]));
        if (i % 4 == 1)
            d.device->setFrom(500);
        QVERIFY(d.device->Command(QStringLiteral("play")));
        QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
        QVERIFY(d.device->Command(QStringLiteral("pause")));
        if (i % 2)
            QVERIFY(d.device->Command(QStringLiteral("pause")));
        QVERIFY(d.device->Command(QStringLiteral("Stop")));
        QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
        if (i % 5 == 0)
            QVERIFY(d.device->Command(QStringLiteral("play")));
    }
    QVERIFY(d.device->Command(QStringLiteral("close")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::NotOpen);
    QVERIFY(!d.output->isStarted());
    running = false;
    card.join();
    d.device.reset();
    QCOMPARE(threadCount(), threadsBefore);

    // Through SDL too: its stream and audio thread end with the device.
    auto sdl = std::make_unique<MMC>();
    for (int i = 0; i < 10; ++i) {
        QVERIFY(sdl->Command(QStringLiteral("close")));
        sdl->setFileName(files[i % 3]);
        QVERIFY(sdl->Command(QStringLiteral("open")));
        QVERIFY2(sdl->Command(QStringLiteral("play")), qPrintable(sdl->errorString()));
        QVERIFY(sdl->Command(QStringLiteral("pause")));
        QVERIFY(sdl->Command(QStringLiteral("pause")));
        QVERIFY(sdl->Command(QStringLiteral("Stop")));
    }
    QVERIFY(sdl->Command(QStringLiteral("close")));
    sdl.reset();
    QCOMPARE(threadCount(), threadsBefore);
}

void TestMMC::destroyingWhilePlayingEndsCleanly()
{
    const int threadsBefore = threadCount();
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("vbr_tagged.mp3"))));
    QVERIFY(d.play());
    QCOMPARE(d.output->pullFrames(4096), std::size_t(4096));
    d.device.reset();
    // The decode thread was joined, not left behind.
    QCOMPARE(threadCount(), threadsBefore);

    // And through SDL, with its own audio thread running.
    MMC *sdl = new MMC;
    sdl->setFileName(path(QStringLiteral("cbr_tagged.mp3")));
    QVERIFY(sdl->Command(QStringLiteral("open")));
    QVERIFY2(sdl->Command(QStringLiteral("play")), qPrintable(sdl->errorString()));
    QTRY_VERIFY(sdl->position() > 0);
    delete sdl;
    QCOMPARE(threadCount(), threadsBefore);
}

void TestMMC::playsThroughSdl()
{
    MMC device;
    device.setFileName(path(QStringLiteral("rate_8000.mp3")));
    QVERIFY(device.Command(QStringLiteral("open")));
    QVERIFY2(device.Command(QStringLiteral("play")), qPrintable(device.errorString()));
    // SDL's dummy driver takes frames at the real rate: one second of sound.
    QTRY_COMPARE_WITH_TIMEOUT(device.mode(), MediaDevice::Mode::Stopped, 10000);
    QCOMPARE(device.position(), device.length());
}

QTEST_GUILESS_MAIN(TestMMC)
#include "tst_mmc.moc"
