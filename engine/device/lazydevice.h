// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/engineloader.h"
#include "engine/device/mediadevice.h"
#include "engine/device/modechange.h"

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QTimer;

// The device the window holds from its start: it loads the engine library on a
// thread of its own when load() is called (right after the window's first
// paint) or at the first command, whichever comes first, and from then on
// passes every command to the device the library makes and every signal of that
// device on, as its own.
//
// Commands given before the library is loaded are answered at once, as the real
// device would answer them (open: Stopped; play: Playing), and those it accepts
// are kept in order; the real device is given them, in that order, as soon as
// it is made. So a song
// started before the load plays once it is done, and the UI thread never waits
// for it. Without a library (missing, lacking its factory, or of another
// version) every song fails as a song that cannot be read does: failed(reason)
// once per song, queued, leaving the device NotOpen; why is said once on stderr.
// So does each song while no thread can be started for the load (the process
// limit): each command tries to start it again.
//
// Threads: every member is called on the UI thread, and every signal is emitted
// there; the loader runs on the device's own loading thread.
class LazyDevice : public MediaDevice
{
    Q_OBJECT
public:
    // Finds and loads the library, on the loading thread; tests hold it at a gate.
    using Loader = std::function<EngineLoad()>;

    // Loads the program's own engine library (engineLibraryPath()).
    explicit LazyDevice(QObject *parent = nullptr);
    explicit LazyDevice(Loader loader, QObject *parent = nullptr);
    // Waits for a load under way (it cannot be stopped midway), then ends the device.
    ~LazyDevice() override;

    // Starts loading the library, unless that has started already; returns at
    // once. Without a thread for it, songs fail until a later call starts it.
    void load();
    // The device the library made; null until then, and for good without a library.
    MediaDevice *device() const { return m_device.get(); }
    // Why there is no engine, once the load has failed; empty otherwise.
    QString engineError() const { return m_engineError; }
    // The timer that calls statusTick() every 1000 ms until the real device ticks.
    QTimer *statusTimer() const { return m_statusTimer; }

    bool open(const QString &path) override;
    bool play(std::optional<qint32> fromMs = std::nullopt) override;
    bool pause() override;
    bool stop() override;
    bool close() override;
    Mode mode() const override;
    qint32 length() const override;
    qint32 position() const override;
    QString errorString() const override;
    void setMediaTitle(const QString &title) override;
    void preloadNext(const QString &path) override;
    double volume() const override;
    void setVolume(double volume) override;

Q_SIGNALS:
    // The load has ended: the real device is there (device()), or not (engineError()).
    void engineReady(bool loaded);

public Q_SLOTS:
    // Emits statusUpdate() with the mode.
    void statusTick();

protected:
    bool refuse(const QString &command) override;

private Q_SLOTS:
    // Takes what the loading thread found, once it has ended.
    void loadEnded();

private:
    using Command = std::function<void(MediaDevice &)>;

    bool waiting() const { return !m_device; }
    void keep(Command command);
    void takeDevice(std::unique_ptr<MediaDevice> device);
    void goWithout(const QString &reason);
    void failSongLater();
    bool answer(bool accepted, const QString &error = {});
    // Answers a command as the real device would, by the rules they share; what
    // it keeps for the device is done only when the command is accepted.
    bool change(ModeChange::Command command, const std::function<void()> &whenAccepted = {});

    Loader m_loader;
    std::thread m_loading;
    // What the loading thread found; read on the UI thread after it was joined.
    EngineLoad m_load;
    bool m_loadStarted = false;
    std::unique_ptr<MediaDevice> m_device;
    QString m_engineError;
    QTimer *m_statusTimer = nullptr;

    // Until the device is there: the commands kept for it, and what they made
    // of the mode, the volume and the error.
    std::vector<Command> m_kept;
    Mode m_mode = Mode::NotOpen;
    double m_volume = 1.0;
    QString m_error;
    // Without a library: songs are numbered, so that the failure of one closed
    // or replaced before it came is dropped.
    quint64 m_song = 0;
    quint64 m_failing = 0;
};
