// SPDX-License-Identifier: GPL-3.0-or-later
// The device front: commands given while the engine library is still loading are
// answered at once and reach the real device in order once it is made; without
// a library every song fails once and the device goes on.
#include "engine/device/engineloader.h"
#include "engine/device/lazydevice.h"
#include "engine/device/threadstarter.h"
#include "support/scripteddevice.h"
#include "support/unusableengines.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using Mode = MediaDevice::Mode;

namespace {

MediaDevice *makeScripted(quint32 interface, int)
{
    return interface == EngineInterface ? new ScriptedDevice : nullptr;
}

// A front whose library load waits at a gate until the test opens it; the gate
// opens by itself as the fixture ends, so that a failed test does not hang.
struct HeldFront
{
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    LazyDevice front;

    explicit HeldFront(std::function<EngineLoad()> load =
                           [] {
                               return EngineLoad { makeScripted, {}, {} };
                           })
        : front([gate = gate, load] {
            gate->acquire();
            return load();
        })
    {
    }
    ~HeldFront() { gate->release(); }

    // Lets the load end, and waits until the front has taken what it found.
    bool loadEnds()
    {
        QSignalSpy ready(&front, &LazyDevice::engineReady);
        gate->release();
        return ready.wait(10000);
    }
    ScriptedDevice *scripted() const { return static_cast<ScriptedDevice *>(front.device()); }
};

// Gives the device one command: "open <path>", "play [<ms>]", "pause", "stop", "close".
bool give(MediaDevice &device, const QString &command)
{
    const QString word = command.section(QLatin1Char(' '), 0, 0);
    const QString argument = command.section(QLatin1Char(' '), 1);
    if (word == u"open")
        return device.open(argument);
    if (word == u"play")
        return argument.isEmpty() ? device.play() : device.play(argument.toInt());
    if (word == u"pause")
        return device.pause();
    if (word == u"stop")
        return device.stop();
    return device.close();
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestLazyDevice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commandsBeforeTheLoad_data();
    void commandsBeforeTheLoad();
    void signalsOfTheLoadedDevice();
    void realEnginePlaysASongStartedBeforeItLoaded();
    void realEngineWithoutItsSdlLibrary_data();
    void realEngineWithoutItsSdlLibrary();
    void withoutAnEngine_data();
    void withoutAnEngine();
    void loadWithoutAThread();
};

void TestLazyDevice::commandsBeforeTheLoad_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("answers"); // 1 accepted, 0 refused, one a command
    QTest::addColumn<Mode>("mode"); // before the load and after it
    QTest::addColumn<QStringList>("replayed"); // what the real device is given

    const QString a = QStringLiteral("file=/m/a.mp3");
    const QString b = QStringLiteral("file=/m/b.mp3");
    QTest::newRow("open, play") << QStringList { "open /m/a.mp3", "play" } << "11" << Mode::Playing
                                << QStringList { a, "open", "play" };
    QTest::newRow("stop after play: nothing plays") << QStringList { "open /m/a.mp3", "play",
        "stop" } << "111" << Mode::Stopped << QStringList { a, "open", "play", "stop" };
    QTest::newRow("paused") << QStringList { "open /m/a.mp3", "play", "pause" } << "111" << Mode::Paused
                            << QStringList { a, "open", "play", "pause" };
    QTest::newRow("paused and resumed")
        << QStringList { "open /m/a.mp3", "play", "pause", "pause" } << "1111" << Mode::Playing
        << QStringList { a, "open", "play", "pause", "pause" };
    QTest::newRow("play at a position") << QStringList { "open /m/a.mp3", "play 5000" } << "11"
                                        << Mode::Playing << QStringList { a, "open", "from=5000", "play" };
    QTest::newRow("a second song after the first")
        << QStringList { "close", "open /m/a.mp3", "play", "close", "open /m/b.mp3", "play" } << "111111"
        << Mode::Playing << QStringList { "close", a, "open", "play", "close", b, "open", "play" };
    QTest::newRow("closed") << QStringList { "open /m/a.mp3", "play", "close" } << "111" << Mode::NotOpen
                            << QStringList { a, "open", "play", "close" };
    QTest::newRow("nothing open: refused, not kept")
        << QStringList { "play", "pause", "stop" } << "000" << Mode::NotOpen << QStringList {};
    QTest::newRow("no name: closes and is refused") << QStringList { "open /m/a.mp3", "play",
        "open " } << "110" << Mode::NotOpen << QStringList { a, "open", "play", "close" };
}

void TestLazyDevice::commandsBeforeTheLoad()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, answers);
    QFETCH(Mode, mode);
    QFETCH(QStringList, replayed);

    HeldFront held;
    QString given;
    for (const QString &command : commands)
        given += give(held.front, command) ? u'1' : u'0';
    QCOMPARE(given, answers);
    QCOMPARE(held.front.mode(), mode);
    QVERIFY(!held.front.device());
    if (answers.endsWith(u'0'))
        QVERIFY(!held.front.errorString().isEmpty());

    QVERIFY(held.loadEnds());
    QVERIFY(held.scripted());
    QCOMPARE(held.scripted()->log, replayed);
    QCOMPARE(held.front.mode(), mode);
}

void TestLazyDevice::signalsOfTheLoadedDevice()
{
    HeldFront held;
    QSignalSpy status(&held.front, &MediaDevice::statusUpdate);
    QSignalSpy failed(&held.front, &MediaDevice::failed);
    QSignalSpy ended(&held.front, &MediaDevice::songEnded);
    QSignalSpy volume(&held.front, &MediaDevice::volumeChanged);

    // Until the device is there the front ticks itself, with its own mode.
    QVERIFY(held.front.statusTimer()->isActive());
    QVERIFY(held.front.open(QStringLiteral("/m/a.mp3")));
    held.front.statusTick();
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).value<Mode>(), Mode::Stopped);

    held.front.setVolume(0.25);
    QVERIFY(held.loadEnds());
    ScriptedDevice &device = *held.scripted();
    QCOMPARE(device.deviceVolume, 0.25);
    QCOMPARE(volume.size(), 1);
    // From now on the device ticks; the front does not tick besides.
    QVERIFY(!held.front.statusTimer()->isActive());
    device.deviceMode = Mode::Playing;
    device.fireStatus();
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(1).at(0).value<Mode>(), Mode::Playing);

    device.failLater();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(held.front.mode(), Mode::Stopped);
    device.endSong();
    QCOMPARE(ended.size(), 1);
    device.playedMilliseconds = 1234;
    QCOMPARE(held.front.position(), 1234);
    QCOMPARE(held.front.length(), device.mediumLength);
}

// The engine library the program loads, dlopened: a song opened and started
// before the load sounds once it is done; its length comes through the front.
void TestLazyDevice::realEnginePlaysASongStartedBeforeItLoaded()
{
    HeldFront held([] { return loadEngineLibrary(QStringLiteral(ORVATUNE_ENGINE_LIBRARY)); });
    QSignalSpy length(&held.front, &MediaDevice::lengthKnown);
    QSignalSpy failed(&held.front, &MediaDevice::failed);
    QVERIFY(held.front.open(QStringLiteral(ORVATUNE_FIXTURES "/pcm16.wav")));
    QVERIFY(held.front.play());
    QCOMPARE(held.front.mode(), Mode::Playing);

    QVERIFY(held.loadEnds());
    QVERIFY2(held.front.device(), qPrintable(held.front.engineError()));
    QVERIFY(length.wait(10000));
    QVERIFY(held.front.length() > 0);
    QCOMPARE(length.at(0).at(0).toInt(), held.front.length());
    QTRY_VERIFY_WITH_TIMEOUT(held.front.position() > 0, 10000);
    QCOMPARE(held.front.mode(), Mode::Playing);
    QVERIFY(failed.isEmpty());
    QVERIFY(held.front.stop());
}

void TestLazyDevice::realEngineWithoutItsSdlLibrary_data()
{
    QTest::addColumn<QString>("sdl"); // what lies beside the engine library
    QTest::addColumn<QString>("reason");
    QTest::newRow("none") << QString() << QStringLiteral("liborvatune-sdl.so is missing");
    QTest::newRow("one its group may write")
        << QStringLiteral("group-writable")
        << QStringLiteral("liborvatune-sdl.so is refused: its group (gid 65534) may write it");
    QTest::newRow("a link to one") << QStringLiteral("link")
                                   << QStringLiteral("liborvatune-sdl.so is refused: it is a symbolic link");
}

// SDL2 comes from liborvatune-sdl.so beside the engine library that was loaded,
// under the same checks, loaded only when it is needed (here at once:
// SDL_AUDIODRIVER names SDL's dummy driver). Without one it may load the song
// fails once, saying why, and the device goes on.
void TestLazyDevice::realEngineWithoutItsSdlLibrary()
{
    QFETCH(QString, sdl);
    QFETCH(QString, reason);
    if (sdl == u"group-writable" && ::geteuid() != 0)
        QSKIP("only root can give a file to another group");
    QTemporaryDir folder;
    const QString engine = folder.filePath(QStringLiteral("liborvatune-engine.so"));
    QVERIFY(QFile::copy(QStringLiteral(ORVATUNE_ENGINE_LIBRARY), engine));
    const QString beside = folder.filePath(QStringLiteral("liborvatune-sdl.so"));
    if (sdl == u"group-writable") {
        QVERIFY(QFile::copy(QStringLiteral(ORVATUNE_SDL_LIBRARY), beside));
        QVERIFY(::chown(QFile::encodeName(beside).constData(), uid_t(-1), 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(beside).constData(), 0775) == 0);
    } else if (sdl == u"link") {
        QVERIFY(QFile::link(QStringLiteral(ORVATUNE_SDL_LIBRARY), beside));
    }
    HeldFront held([engine] { return loadEngineLibrary(engine); });
    QSignalSpy failed(&held.front, &MediaDevice::failed);
    QVERIFY(held.front.open(QStringLiteral(ORVATUNE_FIXTURES "/pcm16.wav")));
    QVERIFY(held.front.play());
    QVERIFY(held.loadEnds());
    QVERIFY2(held.front.device(), qPrintable(held.front.engineError()));
    QVERIFY(failed.wait(10000));
    QVERIFY2(failed.at(0).at(0).toString().contains(reason), qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(held.front.mode(), Mode::Stopped);
    QTest::qWait(50);
    QCOMPARE(failed.size(), 1);
}

void TestLazyDevice::withoutAnEngine_data()
{
    addUnusableEngineRows();
}

void TestLazyDevice::withoutAnEngine()
{
    QFETCH(QString, library);
    HeldFront held([library] { return loadEngineLibrary(library); });
    QSignalSpy failed(&held.front, &MediaDevice::failed);

    // A song started while the library loads fails once the load did.
    QVERIFY(held.front.open(QStringLiteral("/m/a.mp3")));
    QVERIFY(held.front.play());
    QVERIFY(held.loadEnds());
    QVERIFY(!held.front.device());
    QVERIFY(!held.front.engineError().isEmpty());
    settle();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(held.front.mode(), Mode::NotOpen);

    // Each later song fails once, after its commands returned, and its failure
    // leaves the device NotOpen; a song closed before its failure came has none.
    QVERIFY(held.front.close());
    QVERIFY(held.front.open(QStringLiteral("/m/b.mp3")));
    QCOMPARE(held.front.mode(), Mode::Stopped);
    QVERIFY(held.front.play());
    QCOMPARE(held.front.mode(), Mode::Playing);
    QCOMPARE(failed.size(), 1);
    settle();
    QCOMPARE(failed.size(), 2);
    QCOMPARE(held.front.mode(), Mode::NotOpen);
    QVERIFY(!held.front.play());

    QVERIFY(held.front.open(QStringLiteral("/m/c.mp3")));
    QVERIFY(held.front.close());
    settle();
    QCOMPARE(failed.size(), 2);
}

// No thread for the load (the process limit): the song fails as without a
// library, and the next command starts the load again.
void TestLazyDevice::loadWithoutAThread()
{
    HeldFront held;
    QSignalSpy failed(&held.front, &MediaDevice::failed);
    {
        const ThreadStarter::Refusal refused;
        held.front.load();
        QVERIFY(held.front.open(QStringLiteral("/m/a.mp3")));
        QVERIFY(held.front.play());
    }
    settle();
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.first().first().toString().contains(u"no thread could be started"),
        qPrintable(failed.first().first().toString()));
    QCOMPARE(held.front.mode(), Mode::NotOpen);

    QVERIFY(held.front.open(QStringLiteral("/m/b.mp3")));
    QVERIFY(held.front.play());
    QVERIFY(held.loadEnds());
    QVERIFY(held.scripted());
    QCOMPARE(held.scripted()->log, (QStringList { "file=/m/b.mp3", "open", "play" }));
    settle();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(held.front.mode(), Mode::Playing);
}

QTEST_GUILESS_MAIN(TestLazyDevice)
#include "tst_lazydevice.moc"
