#pragma once

#include <QObject>
#include <QString>

// The media device as the player's handlers see it: text commands, the file to
// open, where the next "play" starts, the mode, the medium length and a status
// signal once a second. MMC is the real device; widget tests script their own.
//
// Threads: every member is called on the UI thread only, and statusUpdate() is
// emitted on it.
class MediaDevice : public QObject
{
    Q_OBJECT
public:
    // Mode codes as the handlers compare them.
    enum : int {
        ModeNotOpen = 524,
        ModeStopped = 525,
        ModePlaying = 526,
        ModePaused = 529,
    };

    using QObject::QObject;

    // Carries out "close", "open", "play", "pause" or "stop", in any letter case.
    // Returns false when the command failed; errorString() then says why.
    virtual bool Command(const QString &command) = 0;

    // The file that the next "open" opens.
    virtual void setFileName(const QString &path) = 0;
    virtual QString FileName() const = 0;

    // Where the next "play" starts, in milliseconds; a "play" uses it once.
    virtual void setFrom(qint32 milliseconds) = 0;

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
};
