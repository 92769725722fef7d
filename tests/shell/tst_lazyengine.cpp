// SPDX-License-Identifier: GPL-3.0-or-later
// The real window with the device front: a song double-clicked while the engine
// library still loads plays once it has loaded; without a usable library each
// song shows "Invalid Song" once, and the window goes on.
#include "doubles/pulledoutput.h"
#include "engine/device/engineloader.h"
#include "engine/device/lazydevice.h"
#include "engine/player/mmc.h"
#include "playlists/playlistlist.h"
#include "shell/firstinput.h"
#include "support/pidscap.h"
#include "support/player.h"
#include "support/testfiles.h"
#include "support/unusableengines.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QWheelEvent>
#include <memory>

namespace {

MediaDevice *makeScripted(quint32 interface, int)
{
    return interface == EngineInterface ? new ScriptedDevice : nullptr;
}

// What the window's device loads, and the gate it waits at until the test opens it.
struct Engine
{
    static inline std::function<EngineLoad()> load;
    static inline std::shared_ptr<QSemaphore> gate;
};

// The whole main window on a device front whose load waits at Engine's gate.
struct FrontWindow
{
    QTemporaryDir folder;
    std::shared_ptr<QSemaphore> gate = Engine::gate;
    LazyDevice device { [gate = gate, load = Engine::load] {
        gate->acquire();
        return load();
    } };
    QList<ShownMessage> messages;
    RecordingMessenger recording { messages };
    PlaylistWorker playlists { PlaylistWorker::UntilDone };
    Form1 form;
    const Form1::Controls &c = form.controls();

    explicit FrontWindow(Messenger *)
        : form(&device, folder.path(),
            { .messenger = &recording, .songChooser = nullptr, .playlistWorker = &playlists })
    {
    }
    // A failed test does not leave the load waiting.
    ~FrontWindow() { gate->release(); }
    QWidget &shown() { return form; }

    bool loadEnds()
    {
        QSignalSpy ready(&device, &LazyDevice::engineReady);
        gate->release();
        return ready.wait(10000);
    }
};

using Window = PlayerOf<FrontWindow>;

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

const ShownMessage invalidSong { QStringLiteral("An error occurred while playing the file"),
    QStringLiteral("Invalid Song"), Messenger::Icon::Error };

} // namespace

class TestLazyEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Engine::gate = std::make_shared<QSemaphore>();
        Engine::load = [] { return EngineLoad { makeScripted, {}, {} }; };
    }
    void firstInputCallsOnce_data();
    void firstInputCallsOnce();
    void doubleClickBeforeTheLoadPlays();
    void withoutAnEngine_data();
    void withoutAnEngine();
    void atTheProcessLimit();
};

void TestLazyEngine::firstInputCallsOnce_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("mouse press") << "mouse";
    QTest::newRow("key press") << "key";
    QTest::newRow("wheel") << "wheel";
}

// What the program loads the engine library with: not while the window is
// shown and painted untouched; once at the user's first input, after it has
// been handled, and only once.
void TestLazyEngine::firstInputCallsOnce()
{
    QFETCH(QString, input);
    QWidget window;
    window.resize(100, 100);
    int calls = 0;
    FirstInput first([&calls] { ++calls; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    settle();
    QCOMPARE(calls, 0);
    if (input == u"mouse") {
        QTest::mousePress(&window, Qt::LeftButton);
    } else if (input == u"key") {
        QTest::keyPress(&window, Qt::Key_A);
    } else {
        QWheelEvent wheel(QPointF(50, 50), window.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &wheel);
    }
    QCOMPARE(calls, 0); // queued behind the event
    QTRY_COMPARE(calls, 1);
    QTest::mouseClick(&window, Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_B);
    settle();
    QCOMPARE(calls, 1);
}

void TestLazyEngine::doubleClickBeforeTheLoadPlays()
{
    Window w(2);
    w.doubleClickRow(2);
    // Answered at once, as the device would: the song is on.
    QCOMPARE(w.device.mode(), MediaDevice::Mode::Playing);
    QCOMPARE(w.c.LblSong->text(), Window::title(2));

    QVERIFY(w.loadEnds());
    auto *device = static_cast<ScriptedDevice *>(w.device.device());
    QVERIFY(device);
    QCOMPARE(device->log.mid(device->log.size() - 4), Window::songStart(2));
    QCOMPARE(device->deviceMode, MediaDevice::Mode::Playing);
    QVERIFY(w.messages.isEmpty());
}

void TestLazyEngine::withoutAnEngine_data()
{
    addUnusableEngineRows();
}

void TestLazyEngine::withoutAnEngine()
{
    QFETCH(QString, library);
    Engine::load = [library] { return loadEngineLibrary(library); };
    Window w(2);

    // Double-clicked while the library loads: Invalid Song once it failed.
    w.doubleClickRow(1);
    QVERIFY(w.loadEnds());
    QVERIFY(!w.device.engineError().isEmpty());
    settle();
    QCOMPARE(w.messages, QList<ShownMessage> { invalidSong });

    // Each song after it: Invalid Song once; the window goes on.
    w.doubleClickRow(2);
    settle();
    QCOMPARE(w.messages, (QList<ShownMessage> { invalidSong, invalidSong }));
    QCOMPARE(w.device.mode(), MediaDevice::Mode::NotOpen);
    w.clickRow(1);
    Window::click(w.c.CmdPlay);
    settle();
    QCOMPARE(w.messages.size(), 3);
    QCOMPARE(w.c.LblSong->text(), Window::title(1));
    QVERIFY(w.form.isVisible());
}

// The process limit reached for real (a pids cgroup capped at the test's own
// tasks): no thread of ours starts, and the window goes on. A song fails with
// Invalid Song (the engine's load, the engine's own song thread), a playlist
// chosen is not read, saying why; once threads can start again, all is well.
// Hidden meanwhile: Qt paints large areas on threads of its own pool, and waits
// for ever for one it cannot start (Qt 6.4).
void TestLazyEngine::atTheProcessLimit()
{
    Window w(2);
    QVERIFY(writeFile(w.folder.filePath(QStringLiteral("a.mku")), mkuEntry("one.mp3", "/m/one.mp3")));
    w.c.File1->refresh();
    QCOMPARE(w.c.File1->listCount(), 1);
    MMC engine(std::make_unique<PulledOutput>(512));
    QSignalSpy engineFailed(&engine, &MediaDevice::failed);
    w.form.hide();
    {
        const PidsCap cap;
        if (!cap.holds())
            QSKIP(qPrintable(cap.whyNot()));
        w.doubleClickRow(1);
        settle();
        QCOMPARE(w.messages, QList<ShownMessage> { invalidSong });
        QVERIFY(w.device.engineError().contains(u"no thread could be started"));

        clickPlaylistEntry(w.c.File1, 0);
        QCOMPARE(w.messages.size(), 2);
        QCOMPARE(w.messages.last().title, QStringLiteral("Playlist Not Read"));

        engine.setFileName(QStringLiteral(ORVATUNE_TEST_LIBRARIES "/no-song.wav"));
        QVERIFY(engine.Command(QStringLiteral("open")));
        QVERIFY(engineFailed.wait(10000));
        QVERIFY2(engineFailed.first().first().toString().contains(u"no thread could be started"),
            qPrintable(engineFailed.first().first().toString()));
    }
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    clickPlaylistEntry(w.c.File1, 0);
    QCOMPARE(w.c.ListView1->count(), 1);
    w.doubleClickRow(1);
    QVERIFY(w.loadEnds());
    QCOMPARE(static_cast<ScriptedDevice *>(w.device.device())->log.mid(1),
        (QStringList { "file=/m/one.mp3", "open", "play" }));
    QCOMPARE(w.messages.size(), 2);
}

QTEST_MAIN(TestLazyEngine)
#include "tst_lazyengine.moc"
