// SPDX-License-Identifier: GPL-3.0-or-later
// The media device's song threads are bounded: songs on storage that never
// answers leave at most four threads stuck in their reads, the songs after them
// fail at once, and a thread that comes back makes room again. A song that gets
// no thread at all (the process limit) fails as one that cannot be read, and the
// device goes on.
#include "doubles/gatedsource.h"
#include "doubles/pulledoutput.h"
#include "engine/device/threadstarter.h"
#include "engine/player/mmc.h"
#include "engine/player/workerthreads.h"
#include "engine/sources/filesource.h"
#include "enginefixtures.h"

#include <QSignalSpy>
#include <QTest>
#include <array>

using namespace EngineFixtures;

namespace {

constexpr int Patience = 10000;

// A device whose songs named /hung/<n> are read through gate n, which stays
// shut until the test opens it, as storage that does not answer; other names
// are read as files are.
struct HungStorage
{
    std::array<std::shared_ptr<GatedSource::Gate>, 6> gates;
    std::unique_ptr<MMC> device = std::make_unique<MMC>(std::make_unique<PulledOutput>(512));
    QSignalSpy failed { device.get(), &MediaDevice::failed };
    QSignalSpy known { device.get(), &MediaDevice::lengthKnown };

    HungStorage()
    {
        for (auto &gate : gates)
            gate = std::make_shared<GatedSource::Gate>();
        device->setSourceOpener(
            [gates = gates](const QString &name, QString *error) -> std::unique_ptr<ByteSource> {
                if (!name.startsWith(QStringLiteral("/hung/")))
                    return FileSource::open(name, error);
                std::unique_ptr<ByteSource> file = FileSource::open(path(QStringLiteral("pcm16.wav")), error);
                return std::make_unique<GatedSource>(std::move(file), gates.at(name.mid(6).toUInt()));
            });
    }
    // Every read goes through, so that the threads end before the device goes.
    ~HungStorage()
    {
        for (auto &gate : gates)
            gate->open();
        device.reset();
    }
    static QString hung(int n) { return QStringLiteral("/hung/%1").arg(n); }
    // Opens and plays the song (the song before it is given up).
    bool start(const QString &song) { return device->open(song) && device->play(); }
};

} // namespace

class TestSongThreads : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stuckReadsAreBounded();
    void songWithoutAThreadFails_data();
    void songWithoutAThreadFails();
};

void TestSongThreads::stuckReadsAreBounded()
{
    HungStorage s;
    for (int n = 0; n < int(WorkerThreads::MostStuck); ++n) {
        QVERIFY(s.start(HungStorage::hung(n)));
        QVERIFY(s.gates.at(n)->waitForReader(Patience));
    }
    QCOMPARE(s.failed.count(), 0);
    QCOMPARE(s.device->decodeThreads(), WorkerThreads::MostStuck);

    // The last of them given up too: the next song gets no thread and fails
    // at once, whatever its storage, and no thread more is left behind.
    QVERIFY(s.start(HungStorage::hung(4)));
    QVERIFY(s.failed.wait(Patience));
    QVERIFY2(s.failed.first().first().toString().contains(QStringLiteral("4 songs given up")),
        qPrintable(s.failed.first().first().toString()));
    QCOMPARE(s.device->mode(), MediaDevice::Mode::NotOpen);
    QVERIFY(s.start(path(QStringLiteral("pcm16.wav"))));
    QVERIFY(s.failed.wait(Patience));
    QCOMPARE(s.failed.count(), 2);
    QCOMPARE(s.device->decodeThreads(), WorkerThreads::MostStuck);
    QCOMPARE(s.gates.at(4)->passed() + s.gates.at(4)->waiting(), 0);

    // One comes back: it is counted out, and a song plays again.
    s.gates.at(0)->open();
    QTRY_COMPARE_WITH_TIMEOUT(s.device->decodeThreads(), WorkerThreads::MostStuck - 1, Patience);
    QVERIFY(s.start(path(QStringLiteral("pcm16.wav"))));
    QVERIFY(s.known.wait(Patience));
    QCOMPARE(s.failed.count(), 2);
    QCOMPARE(s.device->mode(), MediaDevice::Mode::Playing);
}

void TestSongThreads::songWithoutAThreadFails_data()
{
    QTest::addColumn<QString>("refused"); // whose thread: the song's, the next song's, the play's
    QTest::addColumn<MediaDevice::Mode>("after"); // the mode the failure leaves
    QTest::newRow("the song's") << "song" << MediaDevice::Mode::NotOpen;
    QTest::newRow("the next song's, opened ahead") << "next" << MediaDevice::Mode::NotOpen;
    QTest::newRow("the play's") << "play" << MediaDevice::Mode::Stopped;
}

void TestSongThreads::songWithoutAThreadFails()
{
    QFETCH(QString, refused);
    QFETCH(MediaDevice::Mode, after);
    HungStorage s;
    const QString song = path(QStringLiteral("pcm16.wav"));
    const QString nextSong = path(QStringLiteral("cbr_tagged.mp3"));
    if (refused == u"next") {
        QVERIFY(s.start(song));
        QVERIFY(s.known.wait(Patience));
        {
            const ThreadStarter::Refusal refusal;
            s.device->preloadNext(nextSong);
        }
        QVERIFY(!s.device->nextSongReady());
        // Nothing is said of it until it is the song: the one playing goes on.
        QTest::qWait(20);
        QCOMPARE(s.failed.count(), 0);
        QCOMPARE(s.device->mode(), MediaDevice::Mode::Playing);
        QVERIFY(s.start(nextSong));
    } else if (refused == u"play") {
        QVERIFY(s.device->open(song));
        QVERIFY(s.known.wait(Patience));
        const ThreadStarter::Refusal refusal;
        QVERIFY(s.device->play());
    } else {
        const ThreadStarter::Refusal refusal;
        QVERIFY(s.start(song));
    }
    QVERIFY(s.failed.wait(Patience));
    QCOMPARE(s.failed.count(), 1);
    QVERIFY2(s.failed.first().first().toString().contains(QStringLiteral("no thread could be started")),
        qPrintable(s.failed.first().first().toString()));
    QCOMPARE(s.device->mode(), after);

    // The device goes on: the next song gets its thread and plays.
    const qsizetype known = s.known.count();
    QVERIFY(s.start(song));
    QVERIFY(s.known.count() > known || s.known.wait(Patience));
    QCOMPARE(s.device->mode(), MediaDevice::Mode::Playing);
    QCOMPARE(s.failed.count(), 1);
}

QTEST_GUILESS_MAIN(TestSongThreads)
#include "tst_songthreads.moc"
