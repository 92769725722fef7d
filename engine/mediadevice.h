// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The media device as the player's handlers see it: typed commands, and the
// handlers' own words over them (text commands, the file to open, where the next
// "play" starts); the mode, the medium length and a status signal once a second.
// MMC is the real device; widget tests script their own.
//
// Threads: every member is called on the UI thread only, and statusUpdate() is
// emitted on it.
class MediaDevice : public QObject
{
    Q_OBJECT
public:
    enum class Mode : int {
        NotOpen = 524,
        Stopped = 525,
        Playing = 526,
        Paused = 529,
    };
    // The same codes as plain numbers, as the handlers compare them with mode().
    enum : int {
        ModeNotOpen = int(Mode::NotOpen),
        ModeStopped = int(Mode::Stopped),
        ModePlaying = int(Mode::Playing),
        ModePaused = int(Mode::Paused),
    };

    using QObject::QObject;

    // The commands. Each returns false when it failed; errorString() then says why.
    // Opens `path` (closing what was open) and reads its length.
    virtual bool open(const QString &path) = 0;
    // Starts at `fromMs`, else at the start.
    virtual bool play(std::optional<qint32> fromMs = std::nullopt) = 0;
    // Pauses while playing; resumes where it paused while paused.
    virtual bool pause() = 0;
    // Stops and keeps the file open.
    virtual bool stop() = 0;
    // Releases the file; succeeds when nothing is open.
    virtual bool close() = 0;

    // Carries out "close", "open" (of FileName), "play" (at From if it was set
    // since the last "play" or "close"), "pause" or "stop", in any letter case.
    virtual bool Command(const QString &command);

    // The file that the next "open" command opens.
    virtual void setFileName(const QString &path) { m_fileName = path; }
    virtual QString FileName() const { return m_fileName; }

    // Where the next "play" command starts, in milliseconds; a "play" uses it once.
    virtual void setFrom(qint32 milliseconds) { m_from = milliseconds; }

    // One of the Mode codes above.
    virtual int mode() const = 0;

    // Length of the open medium in milliseconds; 0 when nothing is open.
    virtual qint32 length() const = 0;

    // Milliseconds of the open medium played so far; 0 when nothing is open.
    virtual qint32 position() const = 0;

    // Why the last failed command failed; empty after a success.
    virtual QString errorString() const = 0;

    // The title of the song being played, for the sound server's list of
    // streams; the handlers set it when they know it.
    virtual void setMediaTitle(const QString &title) { Q_UNUSED(title); }

Q_SIGNALS:
    // Raised every 1000 ms from the device's creation, whatever its mode.
    void statusUpdate();

protected:
    // A Command() word that is none of the above: fails, saying why.
    virtual bool refuse(const QString &command);

private:
    QString m_fileName;
    std::optional<qint32> m_from;
};
