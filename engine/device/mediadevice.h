// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/songtags.h"

#include <QObject>
#include <QString>
#include <optional>

// The media device as the player's handlers see it: typed commands, and the
// handlers' own words over them (text commands, the file to open, where the next
// "play" starts); the mode, the medium length, and signals that carry what the
// device learns: the mode once a second, the length once the medium is read,
// a failure found after a command returned, the end of a song once its last
// sample was heard, the song's tags, and the stream's volume.
// MMC is the real device; widget tests script their own.
//
// Commands return at once whatever the storage or the sound server does: the
// file is opened, read and decoded elsewhere. A command that returns false was
// refused at once (errorString() says why); a failure that is found later comes
// as failed(). The signals are emitted on the UI thread, never from inside a
// command, and only for the medium open at that moment: what a cancelled open
// found is dropped.
//
// Threads: every member is called on the UI thread only, and every signal is
// emitted on it.
class MediaDevice : public QObject
{
    Q_OBJECT
public:
    // The mode codes that the handlers compare.
    enum class Mode : int {
        NotOpen = 524,
        Stopped = 525,
        Playing = 526,
        Paused = 529,
    };
    Q_ENUM(Mode)

    using QObject::QObject;

    // The commands. Each returns false when it was refused; errorString() then
    // says why.
    // Opens `path` (closing what was open); the length follows as lengthKnown().
    virtual bool open(const QString &path) = 0;
    // Starts at `fromMs`, else at the start; while the open is still under way,
    // as soon as it is done.
    virtual bool play(std::optional<qint32> fromMs = std::nullopt) = 0;
    // Pauses while playing; resumes where it paused while paused.
    virtual bool pause() = 0;
    // Stops and keeps the file open; cancels an open or a start under way.
    virtual bool stop() = 0;
    // Releases the file, cancelling an open under way; succeeds when nothing is open.
    virtual bool close() = 0;

    // Carries out "close", "open" (of FileName), "play" (at From if it was set
    // since the last "play" or "close"), "pause" or "stop", in any letter case.
    virtual bool Command(const QString &command);

    // The file that the next "open" command opens.
    virtual void setFileName(const QString &path) { m_fileName = path; }
    virtual QString FileName() const { return m_fileName; }

    // Where the next "play" command starts, in milliseconds; a "play" uses it once.
    virtual void setFrom(qint32 milliseconds) { m_from = milliseconds; }

    // NotOpen before the first open and after a close or a failed open; Playing
    // from "play" on, also while the file is still being opened.
    virtual Mode mode() const = 0;

    // Length of the open medium in milliseconds; 0 when nothing is open or while
    // the length is not known yet.
    virtual qint32 length() const = 0;

    // Milliseconds of the open medium heard so far; 0 when nothing is open.
    virtual qint32 position() const = 0;

    // Why the last refused command was refused; empty after a success.
    virtual QString errorString() const = 0;

    // The title of the song being played, for the sound server's list of
    // streams; the handlers set it when they know it.
    virtual void setMediaTitle(const QString &title) { Q_UNUSED(title); }

    // The song that will most likely be opened when the current one ends (the
    // next row); empty for none. The device may open and decode it ahead, so that
    // it follows the current song without a gap: a "close", "open" of that path
    // and "play" right after songEnded() then go on with what already sounds.
    virtual void preloadNext(const QString &path) { Q_UNUSED(path); }

    // The stream's volume on the sound server's mixer scale, 0.0 to 1.0, as the
    // server holds it.
    virtual double volume() const { return 1.0; }
    // Sets it: a number from 0.0 to 1.0, which the caller (the desktop's
    // interface, where a volume comes in) has clamped; volumeChanged() follows
    // once it is set, with the volume as the server holds it.
    virtual void setVolume(double volume) { Q_UNUSED(volume); }

Q_SIGNALS:
    // Raised every 1000 ms from the device's creation, whatever its mode, with
    // the mode at that moment.
    void statusUpdate(MediaDevice::Mode mode);
    // The open medium's length, once it is known: once after each open that
    // found a medium it can play.
    void lengthKnown(qint32 milliseconds);
    // An open or a play that was accepted failed afterwards; once per song.
    void failed(const QString &reason);
    // The medium played to its end and its last sample was heard; never after
    // stop, close or a failure.
    void songEnded();
    // The tags of the open medium, read when it starts to play.
    void tagsRead(const SongTags &tags);
    // The stream's volume changed, by setVolume() or at the sound server's mixer.
    void volumeChanged(double volume);

protected:
    // A Command() word that is none of the above: fails, saying why.
    virtual bool refuse(const QString &command);

private:
    QString m_fileName;
    std::optional<qint32> m_from;
};
