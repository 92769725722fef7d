// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/mediadevice.h"

#include <QHash>
#include <QStringList>

// A media device whose every answer the test sets: it records the commands and
// members it is given, takes the mode and length the test chooses, and raises
// its status signal only when the test calls fireStatus().
//
// It acts out the device's promises as the test says when: an open may be held
// until releaseOpen() (the length, or a failure, then follows), a later
// failure comes at failLater(), and the song is heard as the test advances the
// device's time (advance()), ending with songEnded() once its last millisecond
// was heard. A stop, close or new open cancels a held open: nothing of it is
// reported afterwards. The signals are emitted at once where the real device
// queues them: the test stands for the event loop that delivers them.
class ScriptedDevice : public MediaDevice
{
    Q_OBJECT
public:
    using MediaDevice::MediaDevice;

    bool Command(const QString &command) override
    {
        const QString name = command.toLower();
        log << name;
        if (failing.contains(name)) {
            error = QStringLiteral("scripted failure of ") + name;
            return false;
        }
        error.clear();
        if (name == QLatin1String("close")) {
            cancel();
            deviceMode = Mode::NotOpen;
            lengthRead = false;
            playedMilliseconds = 0;
        } else if (name == QLatin1String("open")) {
            cancel();
            // As the real device: an open of the song named next takes it, and
            // nothing is named next until the handlers name the one after.
            if (fileName == nextNamed)
                nextNamed.clear();
            deviceMode = Mode::Stopped;
            playedMilliseconds = 0;
            openHeld = holdOpens;
            lengthRead = !holdOpens;
        } else if (name == QLatin1String("play")) {
            lastPlayFrom = pendingFrom;
            playedMilliseconds = pendingFrom;
            pendingFrom = 0;
            deviceMode = Mode::Playing;
        } else if (name == QLatin1String("pause")) {
            deviceMode = deviceMode == Mode::Paused ? Mode::Playing : Mode::Paused;
        } else if (name == QLatin1String("stop")) {
            cancel();
            deviceMode = Mode::Stopped;
        }
        return true;
    }
    void setFileName(const QString &path) override
    {
        fileName = path;
        log << QStringLiteral("file=") + path;
    }
    QString FileName() const override { return fileName; }
    // The typed commands, recorded as the words they stand for.
    bool open(const QString &path) override
    {
        setFileName(path);
        return Command(QStringLiteral("open"));
    }
    bool play(std::optional<qint32> fromMs) override
    {
        if (fromMs)
            setFrom(*fromMs);
        return Command(QStringLiteral("play"));
    }
    bool pause() override { return Command(QStringLiteral("pause")); }
    bool stop() override { return Command(QStringLiteral("stop")); }
    bool close() override { return Command(QStringLiteral("close")); }
    void setFrom(qint32 milliseconds) override
    {
        pendingFrom = milliseconds;
        log << QStringLiteral("from=") + QString::number(milliseconds);
    }
    Mode mode() const override { return deviceMode; }
    // Known once the open is done: at once, or when a held open is released.
    qint32 length() const override { return lengthRead ? lengthOf(fileName) : 0; }
    qint32 position() const override { return playedMilliseconds; }
    QString errorString() const override { return error; }
    void setMediaTitle(const QString &title) override { mediaTitle = title; }
    void preloadNext(const QString &path) override
    {
        preloaded << path;
        nextNamed = path;
    }
    double volume() const override { return deviceVolume; }
    void setVolume(double volume) override
    {
        // As given: the caller clamps it, and the tests see whether it did.
        deviceVolume = volume;
        Q_EMIT volumeChanged(deviceVolume);
    }

    void fireStatus() { Q_EMIT statusUpdate(deviceMode); }

    qint32 lengthOf(const QString &path) const { return lengths.value(path, mediumLength); }

    // Ends the held open: the length follows, or the failure when failOpen is
    // set. False when there is none (it was cancelled, or never held).
    bool releaseOpen()
    {
        if (!openHeld)
            return false;
        openHeld = false;
        if (failOpen) {
            deviceMode = Mode::NotOpen;
            Q_EMIT failed(QStringLiteral("scripted failed open"));
            return true;
        }
        lengthRead = true;
        Q_EMIT lengthKnown(length());
        return true;
    }
    // A play that was accepted fails afterwards.
    void failLater()
    {
        deviceMode = Mode::Stopped;
        Q_EMIT failed(QStringLiteral("scripted failed play"));
    }
    // `milliseconds` more of the song are heard while it plays; at its last one
    // the device stops by itself and says that the song ended.
    void advance(qint32 milliseconds)
    {
        if (deviceMode != Mode::Playing || openHeld || !lengthRead)
            return;
        playedMilliseconds = qMin(playedMilliseconds + milliseconds, length());
        if (playedMilliseconds == length())
            endSong();
    }
    // The last sample of the song was heard.
    void endSong()
    {
        deviceMode = Mode::Stopped;
        Q_EMIT songEnded();
    }

    QStringList log; // commands in lower case, "file=<path>", "from=<ms>"
    QStringList failing; // commands (lower case) that are refused
    QStringList preloaded; // the paths named as the next song, in order
    QString nextNamed; // the song the device would read ahead now
    Mode deviceMode = Mode::NotOpen;
    qint32 mediumLength = 185999; // of every song not in `lengths`
    QHash<QString, qint32> lengths; // by path
    qint32 playedMilliseconds = 0;
    qint32 pendingFrom = 0;
    qint32 lastPlayFrom = 0; // the From that the last "play" started at
    bool holdOpens = false; // each open waits for releaseOpen()
    bool failOpen = false; // a released open fails
    bool openHeld = false;
    bool lengthRead = false;
    int cancelledOpens = 0; // held opens that a command cancelled
    double deviceVolume = 1.0;
    QString fileName;
    QString error;
    QString mediaTitle; // the title the sound server would list

private:
    void cancel()
    {
        if (openHeld)
            ++cancelledOpens;
        openHeld = false;
    }
};
