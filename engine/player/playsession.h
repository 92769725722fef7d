// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/player/mailbox.h"
#include "engine/songs/songsession.h"

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class FeedWriter;
class PlaybackFeed;
class SharedOutput;
class WakeWord;

// One "play" of the media device, on a thread of its own on the side of the
// output, where the sound is heard: once its song is open it makes the feed
// and has the song's decoder fill it, starts the output stream on it once a
// first chunk is there (which can wait on the sound server), and then looks at
// the end of the song (SongEnd) whenever something changed or the time it asked
// for came: it joins the next song to the feed, ends the feed, and tells the
// device when the next song's first frame and when the last frame were heard.
//
// Threads: run() on the play's thread; the other members on the device's thread.
class PlaySession
{
public:
    // A steady clock in milliseconds; tests pass one of their own.
    using Clock = std::function<qint64()>;
    static qint64 steadyMs();

    // Plays `song` from its frame `firstFrame` (or from `fromMs`, when
    // `firstFrame` is negative) as `play`; SharedOutput::beginPlay(play) came first.
    PlaySession(quint64 play, std::shared_ptr<SongSession> song, qint64 fromMs, qint64 firstFrame,
        std::shared_ptr<SharedOutput> output, std::shared_ptr<Mailbox> mailbox, Clock clock);
    ~PlaySession();

    quint64 play() const { return m_play; }
    // The play's thread: runs the play until it is over.
    void run();
    // The play is over: its thread ends at once, and its feed is no longer filled.
    void end();
    // The song that follows the one now at the end of the feed (null: none named).
    void setNext(std::shared_ptr<SongSession> next);
    // Something the play's thread looks at changed outside (a test's clock moved).
    void wake();

private:
    bool over() const { return m_over.load(std::memory_order_acquire); }
    bool waitForOpen();
    bool startFeed();
    void watchTheEnd();
    void tell(std::function<void(Mailbox::Listener &)> report);
    std::shared_ptr<FeedWriter> writer() const;

    const quint64 m_play;
    const qint64 m_fromMs;
    const qint64 m_firstFrame;
    const std::shared_ptr<SharedOutput> m_output;
    const std::shared_ptr<Mailbox> m_mailbox;
    const Clock m_clock;
    const std::shared_ptr<WakeWord> m_wake;
    std::atomic<bool> m_over { false };

    // The play's thread only.
    std::shared_ptr<PlaybackFeed> m_feed;

    // The song at the end of the feed, and the one to follow it.
    mutable std::mutex m_lock;
    std::shared_ptr<SongSession> m_song;
    std::shared_ptr<SongSession> m_next;
};
