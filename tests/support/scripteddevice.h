// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/mediadevice.h"

#include <QStringList>

// A media device whose every answer the test sets: it records the commands and
// members it is given, takes the mode and length the test chooses, and raises
// its status signal only when the test calls fireStatus().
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
        if (name == QLatin1String("close"))
            deviceMode = Mode::NotOpen;
        else if (name == QLatin1String("open"))
            deviceMode = Mode::Stopped;
        else if (name == QLatin1String("play")) {
            lastPlayFrom = pendingFrom;
            pendingFrom = 0;
            deviceMode = Mode::Playing;
        } else if (name == QLatin1String("pause"))
            deviceMode = deviceMode == Mode::Paused ? Mode::Playing : Mode::Paused;
        else if (name == QLatin1String("stop"))
            deviceMode = Mode::Stopped;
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
    qint32 length() const override { return mediumLength; }
    qint32 position() const override { return playedMilliseconds; }
    QString errorString() const override { return error; }
    void setMediaTitle(const QString &title) override { mediaTitle = title; }

    void fireStatus() { Q_EMIT statusUpdate(deviceMode); }

    QStringList log; // commands in lower case, "file=<path>", "from=<ms>"
    QStringList failing; // commands (lower case) that fail
    Mode deviceMode = Mode::NotOpen;
    qint32 mediumLength = 185999;
    qint32 playedMilliseconds = 0;
    qint32 pendingFrom = 0;
    qint32 lastPlayFrom = 0; // the From that the last "play" started at
    QString fileName;
    QString error;
    QString mediaTitle; // the title the sound server would list
};
