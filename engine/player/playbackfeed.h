// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/output/audiosource.h"
#include "engine/output/framering.h"

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// The frames of one "play" on their way to the output: the ring that a decode
// thread fills and the output's thread drains, how many were handed over, and
// where in them each song begins (songs of one format follow one another in one
// feed, without a gap).
//
// Threads: render(), drained() and wakeProducer() on the output's thread, as
// AudioSource says; ring writes, finish() and addSong() on the one decode thread
// that fills the feed at a time; handed(), songAt() and the getters on any thread.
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

    // `wake` rouses the decode threads (AudioSource::wakeProducer()); the samples
    // are scaled by `gain` as they are handed over (it outlives the feed).
    PlaybackFeed(int sampleRate, int channels, std::size_t ringFrames, std::function<void()> wake,
        const std::atomic<float> *gain);

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_ring.channels(); }
    FrameRing &ring() { return m_ring; }
    const FrameRing &ring() const { return m_ring; }

    // Producer: the frames written from now on belong to `song`, from its frame
    // `firstFrame` on.
    void addSong(quint64 song, qint64 firstFrame);
    // Producer: writes `frames` frames of the write region (FrameRing::commitWrite).
    void commit(std::size_t frames);
    // Producer: nothing more comes; `failed` when a read failed (then nothing more
    // plays, not even what the ring still holds).
    void finish(bool failed);
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    // Frames written so far.
    qint64 written() const { return m_written.load(std::memory_order_acquire); }

    // Frames handed to the output so far.
    qint64 handed() const { return m_handed.load(std::memory_order_acquire); }
    // What the `heard`-th frame of the feed is (clamped to what was written).
    Heard songAt(qint64 heard) const;
    // The start of the song after the one that holds the `heard`-th frame, if
    // the feed holds one.
    bool nextSongStart(qint64 heard, SongStart *start) const;

    std::size_t render(float *target, std::size_t frames) noexcept override;
    bool drained() const noexcept override;
    void wakeProducer() override;

private:
    static constexpr std::size_t KeptSongs = 64;

    const int m_sampleRate;
    FrameRing m_ring;
    std::function<void()> m_wake;
    const std::atomic<float> *m_gain;
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_failed { false };
    std::atomic<qint64> m_written { 0 };
    // Written by the output's thread only.
    std::atomic<qint64> m_handed { 0 };
    // The songs in the feed, in order; not touched by the output's thread.
    mutable std::mutex m_songsLock;
    std::vector<SongStart> m_songs;
};
