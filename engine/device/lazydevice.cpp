// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/lazydevice.h"

#include "engine/device/threadstarter.h"

#include <QMetaMethod>
#include <QTimer>
#include <cstdio>
#include <system_error>
#include <utility>

namespace {
// Answers commands before the real device exists, and hands over to it once the engine library is
// loaded. Until then open(), play(), pause(), stop() and close() each start the load if need be,
// take their answer from change(), and leave a closure in m_kept. loadEnded() settles the wait:
// takeDevice() replays the closures and later calls go straight to m_device, or goWithout() drops
// them and songs fail from a queued call. The loading thread writes only m_load, which the UI
// thread reads after joining.
constexpr int StatusIntervalMs = 1000;
} // namespace

LazyDevice::LazyDevice(QObject *parent)
    : LazyDevice([] { return loadEngineLibrary(engineLibraryPath()); }, parent)
{
}

LazyDevice::LazyDevice(Loader loader, QObject *parent)
    : MediaDevice(parent)
    , m_loader(std::move(loader))
    , m_statusTimer(new QTimer(this))
{
    m_statusTimer->setInterval(StatusIntervalMs);
    // Qt's default coarse timer may be off by 5 per cent, so a tick could come after 950 or 1050
    // ms.
    m_statusTimer->setTimerType(Qt::PreciseTimer);
    connect(m_statusTimer, &QTimer::timeout, this, &LazyDevice::statusTick);
    m_statusTimer->start();
}

LazyDevice::~LazyDevice()
{
    // The thread uses m_loader and m_load, so it must end before the members go; destroying a
    // joinable std::thread would also terminate the program.
    if (m_loading.joinable())
        m_loading.join();
    // Ended here, while every member is still alive, because signals of the device are forwarded
    // through this object.
    m_device.reset();
}

void LazyDevice::load()
{
    if (m_loadStarted)
        return;
    try {
        m_loading = ThreadStarter::start("orvatune-load", [this] {
            m_load = m_loader();
            // By name, so that the call carries nothing of this thread's: loadEnded()
            // reads what it found once it has joined it.
            QMetaObject::invokeMethod(this, "loadEnded", Qt::QueuedConnection);
        });
    } catch (const std::system_error &failure) {
        // Tried again at the next command; until then songs fail as without a library.
        const QString reason = QStringLiteral("no thread could be started to load the engine library (%1)")
                                   .arg(QString::fromLocal8Bit(failure.code().message()));
        // The exchange yields the previous reason, so a run of failed attempts prints one line,
        // not one per command.
        if (std::exchange(m_engineError, reason).isEmpty())
            std::fputs(qPrintable(QStringLiteral("orvatune: no sound for now: %1\n").arg(reason)), stderr);
        m_kept.clear();
        return;
    }
    // Set only once the thread runs, so a failed start is retried. However fast the loader is,
    // loadEnded() waits for the event loop and finds m_loading assigned.
    m_loadStarted = true;
    // keep() drops commands while a reason is set; clearing it lets them be kept again after an
    // earlier failed start.
    m_engineError.clear();
}

void LazyDevice::loadEnded()
{
    m_loading.join();
    // The local holds the folder until this function returns, so its descriptor is still there for
    // the factory call below.
    const EngineLoad load = std::exchange(m_load, EngineLoad {});
    if (!load.factory)
        return goWithout(load.error);
    std::unique_ptr<MediaDevice> device(load.factory(EngineInterface, load.folder.descriptor()));
    if (!device)
        return goWithout(QStringLiteral("the engine library was built for another version of the program"));
    takeDevice(std::move(device));
}

void LazyDevice::takeDevice(std::unique_ptr<MediaDevice> device)
{
    m_device = std::move(device);
    // Its signals are this device's: matched by their signatures, since the
    // library has its own copy of MediaDevice's meta-object.
    const QMetaObject &ours = MediaDevice::staticMetaObject;
    const QMetaObject *theirs = m_device->metaObject();
    // Starting at methodOffset() leaves out QObject's own signals, such as destroyed(), which must
    // not be passed on as this object's.
    for (int i = ours.methodOffset(); i < ours.methodCount(); ++i) {
        const QMetaMethod signal = ours.method(i);
        if (signal.methodType() != QMetaMethod::Signal)
            continue;
        const int index = theirs->indexOfSignal(signal.methodSignature().constData());
        if (index >= 0)
            connect(m_device.get(), theirs->method(index), this, signal);
    }
    // The real device ticks from now on.
    m_statusTimer->stop();
    // Replayed after the connections are made, so that signals raised by these commands are
    // forwarded too. Their results are ignored: the callers have had their answers.
    for (const Command &command : std::exchange(m_kept, {}))
        command(*m_device);
    // A refusal left from the wait would otherwise hide the device's own text in errorString().
    m_error.clear();
    Q_EMIT engineReady(true);
}

void LazyDevice::goWithout(const QString &reason)
{
    m_engineError = reason;
    m_kept.clear();
    std::fputs(qPrintable(QStringLiteral("orvatune: no sound: %1\n").arg(reason)), stderr);
    // A song opened meanwhile fails now, as it would have failed to load.
    if (m_mode != Mode::NotOpen)
        failSongLater();
    Q_EMIT engineReady(false);
}

void LazyDevice::failSongLater()
{
    // Numbers start at 1, so 0 in m_failing means no failure is pending. If song 1 is replaced by
    // song 2 before its call runs, that call finds 2 and returns, and only song 2 fails.
    const quint64 song = ++m_song;
    m_failing = song;
    QMetaObject::invokeMethod(
        this,
        [this, song] {
            if (m_failing != song)
                return;
            // State is reset before the signal, so that a slot which opens another song from
            // failed() does not have its new state overwritten.
            m_failing = 0;
            m_mode = Mode::NotOpen;
            Q_EMIT failed(QStringLiteral("No sound: %1").arg(m_engineError));
        },
        Qt::QueuedConnection);
}

void LazyDevice::keep(Command command)
{
    if (!m_engineError.isEmpty())
        return;
    m_kept.push_back(std::move(command));
}

bool LazyDevice::answer(bool accepted, const QString &error)
{
    m_error = accepted ? QString() : error;
    return accepted;
}

bool LazyDevice::open(const QString &path)
{
    load();
    if (m_device)
        return answer(m_device->open(path));
    // Cancels the pending failure of the song this one replaces.
    m_failing = 0;
    if (path.isEmpty()) {
        // The real device closes what was open, and refuses.
        keep([](MediaDevice &device) { device.close(); });
        return change(ModeChange::Command::OpenNothing);
    }
    keep([path](MediaDevice &device) { device.open(path); });
    if (!m_engineError.isEmpty())
        failSongLater();
    return change(ModeChange::Command::Open);
}

bool LazyDevice::play(std::optional<qint32> fromMs)
{
    load();
    if (m_device)
        return answer(m_device->play(fromMs));
    return change(ModeChange::Command::Play, [this, fromMs] {
        keep([fromMs](MediaDevice &device) { device.play(fromMs); });
        // An open() followed by play() queues one failure, since m_failing is already set; after a
        // stop() cleared it, play() queues a new one.
        if (!m_engineError.isEmpty() && !m_failing)
            failSongLater();
    });
}

bool LazyDevice::pause()
{
    load();
    if (m_device)
        return answer(m_device->pause());
    return change(ModeChange::Command::Pause, [this] { keep([](MediaDevice &device) { device.pause(); }); });
}

bool LazyDevice::stop()
{
    load();
    if (m_device)
        return answer(m_device->stop());
    return change(ModeChange::Command::Stop, [this] {
        keep([](MediaDevice &device) { device.stop(); });
        m_failing = 0;
    });
}

bool LazyDevice::close()
{
    load();
    if (m_device)
        return answer(m_device->close());
    return change(ModeChange::Command::Close, [this] {
        keep([](MediaDevice &device) { device.close(); });
        m_failing = 0;
    });
}

bool LazyDevice::change(ModeChange::Command command, const std::function<void()> &whenAccepted)
{
    const ModeChange change = ModeChange::after(m_mode, command);
    if (change.accepted && whenAccepted)
        whenAccepted();
    // The mode is taken over on a refusal as well, as ModeChange gives it.
    m_mode = change.mode;
    return answer(change.accepted, change.refusal);
}

bool LazyDevice::refuse(const QString &command)
{
    return answer(false, QStringLiteral("Unknown command \"") % command % QStringLiteral("\""));
}

MediaDevice::Mode LazyDevice::mode() const
{
    return m_device ? m_device->mode() : m_mode;
}

qint32 LazyDevice::length() const
{
    return m_device ? m_device->length() : 0;
}

qint32 LazyDevice::position() const
{
    return m_device ? m_device->position() : 0;
}

QString LazyDevice::errorString() const
{
    // A refusal stored here wins over the device's text until the next accepted command empties
    // m_error.
    return m_device && m_error.isEmpty() ? m_device->errorString() : m_error;
}

void LazyDevice::setMediaTitle(const QString &title)
{
    if (m_device)
        return m_device->setMediaTitle(title);
    keep([title](MediaDevice &device) { device.setMediaTitle(title); });
}

void LazyDevice::preloadNext(const QString &path)
{
    if (m_device)
        return m_device->preloadNext(path);
    keep([path](MediaDevice &device) { device.preloadNext(path); });
}

double LazyDevice::volume() const
{
    return m_device ? m_device->volume() : m_volume;
}

void LazyDevice::setVolume(double volume)
{
    if (m_device)
        return m_device->setVolume(volume);
    m_volume = volume;
    keep([volume](MediaDevice &device) { device.setVolume(volume); });
    // With no engine the command was not kept, so the change is announced from here, queued so
    // that the caller returns first.
    if (!m_engineError.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, volume] { Q_EMIT volumeChanged(volume); }, Qt::QueuedConnection);
}

void LazyDevice::statusTick()
{
    Q_EMIT statusUpdate(mode());
}
