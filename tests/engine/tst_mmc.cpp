// SPDX-License-Identifier: GPL-3.0-or-later
#include "enginefixtures.h"
#include "doubles/memorysource.h"
#include "engine/mmc.h"
#include "doubles/pulledoutput.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

using namespace EngineFixtures;

namespace {

// A device whose output the test pulls by hand.
struct PulledDevice
{
    PulledDevice()
    {
        auto pulled = std::make_unique<PulledOutput>(512);
        output = pulled.get();
        device = std::make_unique<MMC>(std::move(pulled));
    }
    bool open(const QString &file)
    {
        device->setFileName(file);
        return device->Command(QStringLiteral("open"));
    }
    PulledOutput *output = nullptr;
    std::unique_ptr<MMC> device;
};

} // namespace

// The media device: commands, modes, position, end of medium, bad input, load.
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
    void stopKeepsTheFileOpen();
    void closeKeepsTheStreamUntilIdle();
    void oneStreamWhileTheFormatHolds_data();
    void oneStreamWhileTheFormatHolds();
    void endComesOnceTheLastFrameIsHeard_data();
    void endComesOnceTheLastFrameIsHeard();
    void noOutputMakesPlayFail();
    void readErrorStopsTheDevice_data();
    void readErrorStopsTheDevice();
    void badInput_data();
    void badInput();
    void rapidCommandsStayConsistent();
    void destroyingWhilePlayingEndsCleanly();
    void playsThroughSdl();
};

void TestMMC::modesFollowTheCommands()
{
    PulledDevice d;
    QCOMPARE(d.device->mode(), MediaDevice::Mode::NotOpen);
    QCOMPARE(d.device->length(), 0);
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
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
    QVERIFY(device.pause());
    QCOMPARE(device.mode(), MediaDevice::Mode::Paused);
    QVERIFY(device.play());
    QCOMPARE(device.position(), 0);
    QVERIFY(device.stop());
    QVERIFY(device.close());
    QCOMPARE(device.mode(), MediaDevice::Mode::NotOpen);
    QVERIFY(!device.open(path(QStringLiteral("no such file.mp3"))));
    QVERIFY(device.errorString().contains(QStringLiteral("no such file.mp3")));
    // A From set before "close" does not reach the next song's "play".
    device.setFileName(path(QStringLiteral("cbr_tagged.mp3")));
    device.setFrom(2000);
    QVERIFY(device.Command(QStringLiteral("close")));
    QVERIFY(device.Command(QStringLiteral("open")));
    QVERIFY(device.Command(QStringLiteral("play")));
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
    QVERIFY(!d.device->Command(QStringLiteral("play")));
    QVERIFY(!d.device->errorString().isEmpty());
    QVERIFY(!d.device->Command(QStringLiteral("rewind")));
    QVERIFY(d.device->errorString().contains(QStringLiteral("rewind")));
    QVERIFY(!d.open(QString()));
    QVERIFY(!d.device->errorString().isEmpty());
    QVERIFY(!d.open(path(QStringLiteral("no such file.mp3"))));
    QVERIFY(d.device->errorString().contains(QStringLiteral("no such file.mp3")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::NotOpen);
    // A success clears the reason.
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
    QVERIFY(d.device->Command(QStringLiteral("play")));
    std::vector<float> lastSecond;
    qint64 pulled = 0;
    const qint64 rate = d.device->sampleRate();
    while (d.device->mode() == MediaDevice::Mode::Playing) {
        std::vector<float> chunk;
        const std::size_t got = d.output->pullFrames(std::size_t(rate), &chunk);
        if (got == 0)
            break;
        pulled += qint64(got);
        if (chunk.size() >= std::size_t(rate / 2 * d.device->channels()))
            lastSecond.swap(chunk);
    }
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(d.device->position(), length);
    QCOMPARE(qint32(pulled * 1000 / rate), length);
    QVERIFY(withinFullScale(lastSecond));
    QVERIFY(std::fabs(toneFrequency(lastSecond, d.device->channels(), int(rate)) - frequency) < 3.0);
    // The status tick settles the stopped stream; the file stays open.
    d.device->statusTick();
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QVERIFY(!d.output->isStarted());
    QCOMPARE(d.device->length(), length);
}

void TestMMC::playStartsAtFromOnce()
{
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("onset.mp3"))));
    d.device->setFrom(89950);
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.device->position(), 89950);
    std::vector<float> frames;
    QCOMPARE(d.output->pullFrames(4410, &frames), std::size_t(4410));
    QCOMPARE(d.device->position(), 90050);
    std::size_t onset = 0;
    while (onset < 4410 && std::fabs(frames[onset * 2]) <= 0.05f)
        ++onset;
    QVERIFY2(std::fabs(onset / 44.1 - 50.0) <= 10.0, qPrintable(QString::number(onset / 44.1)));

    // The next "play" without a new From starts at the start.
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.device->position(), 0);
    // A From past the end plays nothing and stops.
    d.device->setFrom(200000);
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.output->pullFrames(512), std::size_t(0));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
}

void TestMMC::pauseHoldsAndResumesWherePaused()
{
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.output->pullFrames(44100), std::size_t(44100));
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Paused);
    // Nothing more is handed to the device while paused.
    QCOMPARE(d.output->pull(512), std::size_t(0));
    QCOMPARE(d.device->position(), 1000);
    d.device->statusTick();
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Paused);
    // "pause" while paused resumes where it paused.
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Playing);
    QCOMPARE(d.output->pullFrames(22050), std::size_t(22050));
    QCOMPARE(d.device->position(), 1500);
}

void TestMMC::stopKeepsTheFileOpen()
{
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.output->pullFrames(22050), std::size_t(22050));
    QVERIFY(d.device->Command(QStringLiteral("Stop")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(d.output->pull(512), std::size_t(0));
    QCOMPARE(d.device->length(), 3000);
    // "pause" while stopped changes nothing.
    QVERIFY(d.device->Command(QStringLiteral("pause")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.device->position(), 0);
    QCOMPARE(d.output->pullFrames(512), std::size_t(512));
}

void TestMMC::closeKeepsTheStreamUntilIdle()
{
    PulledDevice d;
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QVERIFY(d.output->isOpen());
    QVERIFY(d.device->Command(QStringLiteral("close")));
    // Silent at once, and what was queued is dropped; the stream waits for the next song.
    QCOMPARE(d.output->pull(512), std::size_t(0));
    QVERIFY(d.output->flushes() > 0);
    QVERIFY(d.output->isOpen());
    QVERIFY(!d.device->Command(QStringLiteral("play")));
    // Idle long enough, it is closed; a playing or paused device keeps it.
    QVERIFY(d.device->idleTimer()->isActive());
    QVERIFY(d.device->idleTimer()->interval() >= 1000);
    d.device->closeIdleOutput();
    QVERIFY(!d.output->isOpen());
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(d.device->Command(QStringLiteral("play")));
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
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.output->pullFrames(4410), std::size_t(4410));
    const int flushes = d.output->flushes();
    // A song start as the handlers send it.
    QVERIFY(d.device->Command(QStringLiteral("close")));
    QVERIFY(d.open(path(second)));
    d.device->setFrom(100);
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.output->opens(), opens);
    QVERIFY(d.output->flushes() > flushes);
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
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QCOMPARE(d.output->pullFrames(132300 + 4096), std::size_t(132300));
    QVERIFY(d.output->drained());
    // Handed over, but not yet heard: still playing, and the position says so.
    d.device->statusTick();
    QCOMPARE(d.device->mode(), unheard ? MediaDevice::Mode::Playing : MediaDevice::Mode::Stopped);
    QCOMPARE(d.device->positionFrames(), 132300 - unheard);
    d.output->setUnheardFrames(0);
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(d.device->position(), 3000);
}

void TestMMC::noOutputMakesPlayFail()
{
    PulledDevice d;
    d.output->setFailOpen(true);
    QVERIFY(d.open(path(QStringLiteral("cbr_tagged.mp3"))));
    QVERIFY(!d.device->Command(QStringLiteral("play")));
    QVERIFY(d.device->errorString().contains(QStringLiteral("No audio output")));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);

    // The same through SDL when its driver does not exist.
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    MMC sdl;
    sdl.setFileName(path(QStringLiteral("cbr_tagged.mp3")));
    QVERIFY(sdl.Command(QStringLiteral("open")));
    const bool played = sdl.Command(QStringLiteral("play"));
    qputenv("SDL_AUDIODRIVER", "dummy");
    QVERIFY(!played);
    QVERIFY2(sdl.errorString().startsWith(QStringLiteral("No audio output could be opened")),
        qPrintable(sdl.errorString()));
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
    d.device->setSourceOpener([&](const QString &, QString *) -> std::unique_ptr<ByteSource> {
        return std::make_unique<MemorySource>(content, content.size() / 2, content.size() - 1000);
    });
    QVERIFY2(d.open(file), qPrintable(d.device->errorString()));
    QVERIFY(d.device->Command(QStringLiteral("play")));
    // Played until the decoder meets the bad spot; it runs ahead of the
    // output, so the ring still holds frames when its read fails.
    QDeadlineTimer deadline(10000);
    while (!d.output->drained() && !deadline.hasExpired())
        d.output->pull(512);
    QVERIFY(d.output->drained());
    // What the ring still holds after the error is not played either.
    QCOMPARE(d.output->pullFrames(std::size_t(d.device->sampleRate()) * 10, nullptr, 200), std::size_t(0));
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QVERIFY(d.device->position() < d.device->length());
    d.device->statusTick();
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
}

void TestMMC::badInput_data()
{
    enum Outcome { Fails, Either, PlaysSome, PlaysWhole };
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("outcome");
    // The length that "open" may report at most; -1: any.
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
    QByteArray random(20000, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char &byte : random)
        byte = char(generator.bounded(256));
    const QString asMp3 = QStringLiteral("song.mp3");
    const QString asWav = QStringLiteral("song.wav");

    QTest::newRow("empty") << QByteArray() << asMp3 << int(Fails) << -1;
    QTest::newRow("text") << QByteArray("Just some words, not a song.\n").repeated(50) << asMp3 << int(Fails) << -1;
    QTest::newRow("random bytes") << random << asWav << int(Fails) << -1;
    QTest::newRow("ogg under an mp3 name") << (QByteArray("OggS") + random) << asMp3 << int(Fails) << -1;
    QTest::newRow("riff that is no wave")
        << (QByteArray("RIFF\x10\0\0\0AVI ", 12) + random) << asWav << int(Fails) << -1;
    QTest::newRow("wav header only") << wav.left(44) << asWav << int(Either) << -1;
    QTest::newRow("wav cut in its header") << wav.left(30) << asWav << int(Fails) << -1;
    QTest::newRow("wav cut mid-data") << wav.left(wav.size() / 3) << asWav << int(PlaysSome) << -1;
    QByteArray badFmt = wav;
    badFmt.replace(20, 16, QByteArray(16, '\xff'));
    QTest::newRow("wav with a corrupt fmt chunk") << badFmt << asWav << int(Fails) << -1;
    QTest::newRow("id3 and nothing else") << QByteArray("ID3\x03\0\0\0\0\0\x10", 10) << asMp3 << int(Fails) << -1;
    for (int cut : { 4, 100, 417, 5000 })
        QTest::addRow("mp3 cut at %d", cut) << mp3.left(cut) << asMp3 << int(cut < 1000 ? Either : PlaysSome) << -1;
    // Its tag promises twice the bytes it has: the length comes from a scan, and all of it plays.
    QTest::newRow("tagged mp3 cut in half") << tagged.left(tagged.size() / 2) << asMp3 << int(PlaysWhole) << 1600;
    QTest::newRow("wav under an mp3 name") << wav << asMp3 << int(PlaysWhole) << -1;
    QTest::newRow("mp3 under a wav name") << mp3 << asWav << int(PlaysWhole) << -1;
    QByteArray zeros = mp3;
    zeros.insert(mp3.size() / 2, QByteArray(4000, '\0'));
    QTest::newRow("zeros between frames") << zeros << asMp3 << int(PlaysWhole) << -1;
    QByteArray garbage = mp3;
    garbage.insert(mp3.size() / 2, random.left(4000));
    QTest::newRow("garbage between frames") << garbage << asMp3 << int(PlaysWhole) << -1;
    // What follows the last frame is no song: a long tail of zeros or of noise
    // neither lengthens the song nor slows it down.
    const auto untaggedMs = int(mp3Frames * 1000 / 44100);
    const QByteArray zeroTail(3 * 1024 * 1024, '\0');
    QByteArray noiseTail(3 * 1024 * 1024, Qt::Uninitialized);
    for (char &byte : noiseTail)
        byte = char(generator.bounded(256));
    QTest::newRow("mp3 and a tail of zeros") << (mp3 + zeroTail) << asMp3 << int(PlaysWhole) << untaggedMs;
    QTest::newRow("mp3 and a tail of noise") << (mp3 + noiseTail) << asMp3 << int(PlaysWhole) << untaggedMs;
    QTest::newRow("tagged mp3 and a tail of zeros") << (tagged + zeroTail) << asMp3 << int(PlaysWhole) << 3000;
    QTest::newRow("tagged mp3 and a tail of noise") << (tagged + noiseTail) << asMp3 << int(PlaysWhole) << 3000;
    // An ID3v2 tag whose size says more than it holds, then the stream.
    QTest::newRow("id3 tag with a wrong size")
        << (QByteArray("ID3\x03\0\0\0\0\x01\0", 10) + QByteArray(20, 'T') + mp3) << asMp3 << int(PlaysSome) << -1;
}

void TestMMC::badInput()
{
    enum Outcome { Fails, Either, PlaysSome, PlaysWhole };
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(int, outcome);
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
        QVERIFY(!d.device->errorString().isEmpty());
        QCOMPARE(d.device->mode(), MediaDevice::Mode::NotOpen);
        return;
    }
    QVERIFY2(opened, qPrintable(d.device->errorString()));
    if (maxLengthMs >= 0)
        QVERIFY2(d.device->length() <= maxLengthMs, qPrintable(QString::number(d.device->length())));
    QVERIFY(d.device->Command(QStringLiteral("play")));
    std::vector<float> frames;
    // Far more than any of these files holds: the device must stop by itself first.
    d.output->pullFrames(std::size_t(d.device->sampleRate()) * 60, &frames);
    QCOMPARE(d.device->mode(), MediaDevice::Mode::Stopped);
    QVERIFY(withinFullScale(frames));
    if (outcome == PlaysWhole)
        QCOMPARE(d.device->position(), d.device->length());
}

namespace {
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}
} // namespace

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
        QVERIFY(d.open(files[i % 3]));
        if (i % 4 == 1)
            d.device->setFrom(500);
        QVERIFY(d.device->Command(QStringLiteral("play")));
        QVERIFY(d.device->mode() == MediaDevice::Mode::Playing || d.device->mode() == MediaDevice::Mode::Stopped);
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
    QVERIFY(d.device->Command(QStringLiteral("play")));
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
