// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/output/audiosource.h"
#include "engine/output/framering.h"
#include "engine/player/wakeword.h"

#include <QtGlobal>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The frames of one "play" on their way to the output: the ring that a song's
// decoder fills and the output's thread drains, how many were handed over, and
// where in them each song begins (songs of one format follow one another in one
// feed, without a gap). Its two wake-up words: the decoder's, which the output's
// thread rouses once half the ring is free (and whenever it runs short), and the
// one of the play's thread (PlaySession), which the decoder rouses when it has
// a first chunk ready, has given its song's last frame, or failed.
//
// Threads: render(), drained() and wakeProducer() on the output's thread, as
// AudioSource says; ring writes, commit(), markDecodedToEnd() and fail() on the
// one decoder that fills the feed at a time; the rest on any thread.
class PlaybackFeed : public AudioSource
{
public:
    // Where a song's frames begin in the feed: `firstHanded` frames of the feed come
    // before them, and the first of them is frame `firstFrame` of song `song`.
    struct SongStart
    {
        qint64 firstHanded = 0;
        quint64 song = 0;
        qint64 firstFrame = 0;
    };
    // A heard frame: frame `frame` of song `song`, at `sampleRate`.
    struct Heard
    {
        quint64 song = 0;
        qint64 frame = 0;
        int sampleRate = 0;
    };

    // The samples are scaled by `gain` as they are handed over (it outlives the
    // feed); `watcher` is the word of the play's thread.
    PlaybackFeed(int sampleRate, int channels, std::size_t ringFrames, const std::atomic<float> *gain,
        std::shared_ptr<WakeWord> watcher);

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_ring.channels(); }
    FrameRing &ring() { return m_ring; }
    const FrameRing &ring() const { return m_ring; }
    // Frames decoded first before the stream starts: enough not to start short,
    // few enough to start at once.
    static constexpr std::size_t FirstChunkFrames = 4096;

    // The play's thread: the frames written from now on belong to `song`, from its
    // frame `firstFrame` on; dropSongStart() takes back the last one of these.
    void addSong(quint64 song, qint64 firstFrame);
    void dropSongStart();

    // Producer: writes `frames` frames of the write region (FrameRing::commitWrite).
    void commit(std::size_t frames);
    // Producer: the song now at the end of the feed has given its last frame (the
    // play's thread clears it when another song goes on in the feed).
    void markDecodedToEnd();
    void clearDecodedToEnd() { m_decodedToEnd.store(false, std::memory_order_release); }
    bool decodedToEnd() const { return m_decodedToEnd.load(std::memory_order_acquire); }
    // Producer: a read failed; nothing more plays, not even what the ring holds.
    void fail();
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    // The play's thread: nothing more comes; what the ring holds plays out.
    void finish();
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // The play is over: the producer stops filling the feed.
    void abandon();
    bool abandoned() const { return m_abandoned.load(std::memory_order_acquire); }
    // Frames written so far.
    qint64 written() const { return m_written.load(std::memory_order_acquire); }

    // The producer's word, and whether it has a refill to do; it clears the ask
    // once it has looked at the ring.
    WakeWord &producerWake() { return m_producerWake; }
    void refillDone() { m_refillAsked.store(false, std::memory_order_release); }
    // Rouses the producer and the play's thread.
    void wakeAll();
    void wakeWatcher() { m_watcher->notify(); }

    // Frames handed to the output so far.
    qint64 handed() const { return m_handed.load(std::memory_order_acquire); }
    // What the `heard`-th frame of the feed is (clamped to what was written).
    Heard songAt(qint64 heard) const;

    std::size_t render(float *target, std::size_t frames) noexcept override;
    bool drained() const noexcept override;
    void wakeProducer() noexcept override;

private:
    static constexpr std::size_t KeptSongs = 64;

    const int m_sampleRate;
    FrameRing m_ring;
    const std::size_t m_refillRoom;
    const std::atomic<float> *m_gain;
    const std::shared_ptr<WakeWord> m_watcher;
    WakeWord m_producerWake;
    std::atomic<bool> m_refillAsked { false };
    std::atomic<bool> m_decodedToEnd { false };
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_abandoned { false };
    std::atomic<qint64> m_written { 0 };
    // Written by the output's thread only.
    std::atomic<qint64> m_handed { 0 };
    // The songs in the feed, in order; not touched by the output's thread.
    mutable std::mutex m_songsLock;
    std::vector<SongStart> m_songs;
};
