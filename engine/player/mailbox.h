// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/songtags.h"
#include "engine/songs/songsession.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <mutex>

class QObject;

// Carries what the songs and the plays find to their device as posted events,
// delivered on the device's thread, until the device detaches it as it goes (a
// stuck thread may report after that). Each event is owned by Qt's queue and
// deleted where it is delivered.
//
// Threads: post() on any thread; the rest on the device's.
class Mailbox
{
public:
    // What a song and a play tell their device; called on the device's thread.
    class Listener
    {
    public:
        virtual void songOpened(quint64 song, const SongSession::Medium &medium) = 0;
        virtual void songFailed(quint64 song, const QString &reason) = 0;
        // A read, the output or the sound server failed `play`.
        virtual void playFailed(quint64 play, const QString &reason) = 0;
        // The last frame of `play` was heard.
        virtual void playEnded(quint64 play) = 0;
        // The first frame of `song` was heard in `play`, right after the last one
        // of the song before it: the song before has ended, and this one goes on.
        virtual void songFollows(quint64 play, quint64 song) = 0;
        // What the tags of `song` say, read once it plays.
        virtual void tagsFound(quint64 song, const SongTags &tags) = 0;
        // The stream's volume: as the sound server says it is, or (`set`) as the
        // device just set it.
        virtual void volumeHeard(double volume, bool set) = 0;

    protected:
        ~Listener() = default;
    };

    // `device` owns the object that takes the events.
    Mailbox(QObject *device, Listener *listener);
    void detach();
    void post(std::function<void(Listener &)> report);

private:
    std::mutex m_lock;
    QObject *m_receiver;
    Listener *m_listener;
};
