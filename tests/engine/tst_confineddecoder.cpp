// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles/pulledoutput.h"
#include "engine/decoding/decoder.h"
#include "engine/decoding/opendecoder.h"
#include "engine/player/confineddecoders.h"
#include "engine/player/decoderprocess.h"
#include "engine/player/mmc.h"
#include "enginefixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace EngineFixtures;

namespace {

constexpr int Patience = 10000;

// A device whose songs are decoded by `program`, its output pulled by the test.
struct ConfinedDevice
{
    explicit ConfinedDevice(const QString &program = QStringLiteral(ORVATUNE_DECODER))
    {
        auto pulled = std::make_unique<PulledOutput>(512);
        output = pulled.get();
        device = std::make_unique<MMC>(std::move(pulled));
        device->setClock([clock = output] { return clock->clockMs(); });
        decoders = ConfinedDecoders::start(program);
        device->setConfinedDecoders(decoders);
        known = std::make_unique<QSignalSpy>(device.get(), &MediaDevice::lengthKnown);
        failures = std::make_unique<QSignalSpy>(device.get(), &MediaDevice::failed);
        tags = std::make_unique<QSignalSpy>(device.get(), &MediaDevice::tagsRead);
    }
    // "close", "open" and "play", as the handlers start a song; true once its length is
    // known and the output pulls from it. (The stream of a song before it may still
    // play its fade-out: only the length tells that this song was opened.)
    bool start(const QString &file)
    {
        device->Command(QStringLiteral("close"));
        device->setFileName(file);
        const qsizetype failuresBefore = failures->count();
        const qsizetype knownBefore = known->count();
        if (!device->Command(QStringLiteral("open")) || !device->Command(QStringLiteral("play")))
            return false;
        const auto started = [&] { return known->count() > knownBefore && output->isStarted(); };
        QDeadlineTimer deadline(Patience);
        while (!started() && !deadline.hasExpired() && failures->count() == failuresBefore)
            QTest::qWait(2);
        return started();
    }
    // The process that takes new songs.
    std::shared_ptr<DecoderProcess> current() const
    {
        const auto all = decoders->processes();
        return all.empty() ? nullptr : all.front();
    }
    QString lastFailure() const
    {
        return failures->isEmpty() ? QString() : failures->last().first().toString();
    }

    PulledOutput *output = nullptr;
    std::unique_ptr<MMC> device;
    std::shared_ptr<ConfinedDecoders> decoders;
    std::unique_ptr<QSignalSpy> known;
    std::unique_ptr<QSignalSpy> failures;
    std::unique_ptr<QSignalSpy> tags;
};

// What /proc says of a process: the value of one of its status lines.
QString statusLine(pid_t pid, const char *name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(name).append(':')))
            return QString::fromLatin1(line.mid(int(std::strlen(name)) + 1).trimmed());
    return {};
}

// The frames a decoder in this process gives for `file` from its start.
std::vector<float> referenceFrames(const QString &file, std::size_t frames)
{
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoderForFile(file, &error);
    std::vector<float> samples(frames * std::size_t(decoder ? decoder->channels() : 0));
    if (decoder)
        decoder->read(samples.data(), qint64(frames));
    return samples;
}

} // namespace

// The songs' bytes parsed in a confined process of their own, whose fall costs
// one song.
class TestConfinedDecoder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void playsWhatThisProcessWouldDecode_data();
    void playsWhatThisProcessWouldDecode();
    void theProcessIsConfined();
    void aHostileDecoderReachesNothing_data();
    void aHostileDecoderReachesNothing();
    void aKilledDecoderCostsOneSong_data();
    void aKilledDecoderCostsOneSong();
    void stuckReadsCostAProcessEach();
    void withoutTheProcessSongsAreDecodedHere();
};

void TestConfinedDecoder::playsWhatThisProcessWouldDecode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("lengthMs");
    QTest::newRow("wav") << QStringLiteral("pcm16.wav") << 1000;
    QTest::newRow("mp3") << QStringLiteral("cbr_tagged.mp3") << 3000;
    QTest::newRow("untagged vbr mp3") << QStringLiteral("vbr_untagged.mp3") << int(8182656LL * 1000 / 44100);
}

void TestConfinedDecoder::playsWhatThisProcessWouldDecode()
{
    QFETCH(QString, file);
    QFETCH(int, lengthMs);
    ConfinedDevice d;
    QVERIFY2(d.decoders->usable(), qPrintable(d.decoders->whyNot()));
    QVERIFY2(d.start(path(file)), qPrintable(d.lastFailure()));
    QTRY_COMPARE_WITH_TIMEOUT(d.known->count(), 1, Patience);
    QCOMPARE(d.device->length(), lengthMs);
    std::vector<float> heard;
    QCOMPARE(d.output->pullFrames(20000, &heard), std::size_t(20000));
    QVERIFY(heard == referenceFrames(path(file), 20000));
    // A seek goes on in the same process, to the frame.
    QVERIFY(d.device->play(500));
    QTRY_VERIFY_WITH_TIMEOUT(d.output->isStarted(), Patience);
    QCOMPARE(d.device->position(), 500);
    QCOMPARE(d.failures->count(), 0);
}

void TestConfinedDecoder::theProcessIsConfined()
{
    ConfinedDevice d;
    QVERIFY2(d.start(path(QStringLiteral("id3_tagged.mp3"))), qPrintable(d.lastFailure()));
    const std::shared_ptr<DecoderProcess> process = d.current();
    QVERIFY(process);
    QCOMPARE(statusLine(process->pid(), "Seccomp"), QStringLiteral("2"));
    QCOMPARE(statusLine(process->pid(), "NoNewPrivs"), QStringLiteral("1"));
    // It holds its socket, standard error and the song's two descriptors; nothing of ours.
    QDir descriptors(QStringLiteral("/proc/%1/fd").arg(process->pid()));
    QVERIFY(descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size() <= 8);
    // The tags come back as text, and are the song's.
    QTRY_COMPARE_WITH_TIMEOUT(d.tags->count(), 1, Patience);
    const auto tags = d.tags->first().first().value<SongTags>();
    QCOMPARE(tags.title, QStringLiteral("A tone"));
    QCOMPARE(tags.artist, QStringLiteral("Orvatune"));
}

void TestConfinedDecoder::aHostileDecoderReachesNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("reads the user's file") << QStringLiteral("open");
    QTest::newRow("makes a socket") << QStringLiteral("socket");
    QTest::newRow("connects to the session") << QStringLiteral("connect");
    QTest::newRow("runs a shell") << QStringLiteral("exec");
    QTest::newRow("kills the window") << QStringLiteral("kill");
    QTest::newRow("traces the window") << QStringLiteral("ptrace");
    QTest::newRow("forks") << QStringLiteral("fork");
    QTest::newRow("maps code") << QStringLiteral("exec-memory");
    QTest::newRow("tells of a sound no output plays") << QStringLiteral("lie");
}

void TestConfinedDecoder::aHostileDecoderReachesNothing()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    // What it reaches for: a file of the user's, a socket of the session's.
    const QString canary = dir.filePath(QStringLiteral("canary"));
    QFile secret(canary);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("the user's secret\n");
    secret.close();
    const QString socketPath = dir.filePath(QStringLiteral("bus"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path - 1);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 4), 0);
    const QString where = what == u"open" ? canary : socketPath;
    QFile song(dir.filePath(QStringLiteral("hostile.mp3")));
    QVERIFY(song.open(QIODevice::WriteOnly));
    song.write(QStringLiteral("HOSTILE %1 %2\n").arg(what, where).toUtf8());
    song.close();

    ConfinedDevice d { QStringLiteral(ORVATUNE_HOSTILE_DECODER) };
    QVERIFY2(d.decoders->usable(), qPrintable(d.decoders->whyNot()));
    const pid_t first = d.current()->pid();
    d.device->setFileName(song.fileName());
    QVERIFY(d.device->Command(QStringLiteral("open")));
    QVERIFY(d.device->Command(QStringLiteral("play")));
    QVERIFY(d.failures->wait(Patience));
    // Once, "Invalid Song" as any unreadable song, saying nothing it got.
    const QString reason = d.lastFailure();
    QVERIFY2(!reason.contains(QStringLiteral("secret")) && !reason.contains(QStringLiteral("made"))
            && !reason.contains(QStringLiteral("connected")) && !reason.contains(QStringLiteral("killed"))
            && !reason.contains(QStringLiteral("traced")) && !reason.contains(QStringLiteral("forked"))
            && !reason.contains(QStringLiteral("mapped")),
        qPrintable(reason));
    // Killed by its filter (not refused by a call that returned), but for the lie,
    // which it was free to tell and which is not believed.
    if (what != u"lie")
        QVERIFY2(reason.contains(QStringLiteral("a call it may not make")), qPrintable(reason));
    sockaddr_un peer = {};
    socklen_t size = sizeof peer;
    ::fcntl(listener, F_SETFL, O_NONBLOCK);
    QCOMPARE(::accept(listener, reinterpret_cast<sockaddr *>(&peer), &size), -1);
    ::close(listener);
    QTest::qWait(50);
    QCOMPARE(d.failures->count(), 1);
    QCOMPARE(d.device->mode(), MediaDevice::Mode::NotOpen);
    // The next song plays, in a process of its own where the first went.
    QVERIFY2(d.start(path(QStringLiteral("pcm16.wav"))), qPrintable(d.lastFailure()));
    QCOMPARE(d.output->pullFrames(4410), std::size_t(4410));
    if (what != u"lie")
        QVERIFY(d.current()->pid() != first);
    QCOMPARE(d.failures->count(), 1);
}

void TestConfinedDecoder::aKilledDecoderCostsOneSong_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("while it opens a song") << QStringLiteral("open");
    QTest::newRow("while a song plays") << QStringLiteral("play");
    QTest::newRow("at the join of two songs") << QStringLiteral("join");
}

void TestConfinedDecoder::aKilledDecoderCostsOneSong()
{
    QFETCH(QString, when);
    ConfinedDevice d;
    for (int round = 0; round < 100; ++round) {
        const qsizetype failuresBefore = d.failures->count();
        std::shared_ptr<DecoderProcess> victim;
        if (when == u"open") {
            d.device->Command(QStringLiteral("close"));
            d.device->setFileName(path(QStringLiteral("vbr_untagged.mp3")));
            QVERIFY(d.device->Command(QStringLiteral("open")));
            QVERIFY(d.device->Command(QStringLiteral("play")));
            // The song may not have reached a process yet: then it goes to a new one.
            victim = d.current();
            if (victim)
                victim->kill();
        } else {
            const QString first = when == u"join" ? QStringLiteral("half1.wav") : QStringLiteral("pcm16.wav");
            QVERIFY2(d.start(path(first)), qPrintable(d.lastFailure()));
            if (when == u"join") {
                d.device->preloadNext(path(QStringLiteral("half2.wav")));
                QTRY_VERIFY_WITH_TIMEOUT(d.device->nextSongReady(), Patience);
                d.output->pullFrames(44100 - 64);
            } else {
                d.output->pullFrames(4410);
            }
            victim = d.current();
            victim->kill();
            d.output->pullFrames(44100, nullptr, 100);
        }
        QTRY_VERIFY_WITH_TIMEOUT(d.failures->count() > failuresBefore || !victim || !victim->alive(), Patience);
        QTest::qWait(5);
        // At most one song fails for one fall.
        QVERIFY2(d.failures->count() - failuresBefore <= 1, qPrintable(d.lastFailure()));
        // And the next song plays.
        QVERIFY2(d.start(path(QStringLiteral("pcm16.wav"))), qPrintable(d.lastFailure()));
        QCOMPARE(d.output->pullFrames(512), std::size_t(512));
    }
}

void TestConfinedDecoder::stuckReadsCostAProcessEach()
{
    QTemporaryDir dir;
    QFile song(dir.filePath(QStringLiteral("stuck.mp3")));
    QVERIFY(song.open(QIODevice::WriteOnly));
    song.write("HOSTILE hang\n");
    song.close();
    ConfinedDevice d { QStringLiteral(ORVATUNE_HOSTILE_DECODER) };
    std::vector<pid_t> seen;
    // Each stuck song keeps its process, which takes no new songs: the next song
    // goes to a new one, until MostStuck are stuck.
    for (std::size_t stuck = 1; stuck <= ConfinedDecoders::MostStuck; ++stuck) {
        d.device->Command(QStringLiteral("close"));
        d.device->setFileName(song.fileName());
        QVERIFY(d.device->Command(QStringLiteral("open")));
        QTRY_VERIFY_WITH_TIMEOUT(d.current() && d.current()->liveSongs() == 1, Patience);
        seen.push_back(d.current()->pid());
        d.device->Command(QStringLiteral("close"));
        QTest::qWait(int(ConfinedDecoders::StuckAfter.count()) + 100);
        if (stuck < ConfinedDecoders::MostStuck) {
            QVERIFY2(d.start(path(QStringLiteral("pcm16.wav"))), qPrintable(d.lastFailure()));
            QVERIFY(d.current()->pid() != seen.back());
        }
    }
    QCOMPARE(d.failures->count(), 0);
    // Then a new song fails at once, until one of them returns.
    d.device->Command(QStringLiteral("close"));
    d.device->setFileName(path(QStringLiteral("pcm16.wav")));
    QVERIFY(d.device->Command(QStringLiteral("open")));
    QVERIFY(d.failures->wait(Patience));
    QVERIFY2(d.lastFailure().contains(QStringLiteral("stuck")), qPrintable(d.lastFailure()));
    // A stuck one let go (its read returned, here its process killed from outside).
    ::kill(seen.front(), SIGKILL);
    QTest::qWait(100);
    QVERIFY2(d.start(path(QStringLiteral("pcm16.wav"))), qPrintable(d.lastFailure()));
    QCOMPARE(d.output->pullFrames(512), std::size_t(512));
}

void TestConfinedDecoder::withoutTheProcessSongsAreDecodedHere()
{
    ConfinedDevice d { QStringLiteral("/nonexistent/orvatune-decoder") };
    QVERIFY(!d.decoders->usable());
    QVERIFY(!d.decoders->whyNot().isEmpty());
    QVERIFY(!d.device->confinedDecoders());
    QVERIFY2(d.start(path(QStringLiteral("pcm16.wav"))), qPrintable(d.lastFailure()));
    QCOMPARE(d.output->pullFrames(4410), std::size_t(4410));
}

QTEST_GUILESS_MAIN(TestConfinedDecoder)
#include "tst_confineddecoder.moc"
