// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/output/audiosource.h"

#include <QtGlobal>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class FeedMemory;
class WakeWord;

// The frames of one "play" on their way to the output: the play's side of a
// feed's memory (FeedMemory), which a song's decoder fills, here or in the
// confined decoder process; how many frames were handed to the output; and
// where in them each song begins (songs of one format follow one another in
// one feed, without a gap). What the decoder writes is bounded as it is read:
// the read position is this side's own, no more is taken than the ring holds,
// and every sample is clamped to full scale.
//
// Threads: render(), drained() and wakeProducer() on the output's thread, as
// AudioSource says; the rest on any thread.
class PlaybackFeed : public AudioSource
{
public:
    // Where a song's frames begin in the feed: `firstHanded` frames of the feed come
    // before them, and the first of them is frame `firstFrame` of song `song`,
    // whose own rate is `songRate` (another than the feed's where it was joined
    // to it converted).
    struct SongStart
    {
        qint64 firstHanded = 0;
        quint64 song = 0;
        qint64 firstFrame = 0;
        int songRate = 0;
    };
    // A heard frame: frame `frame` of song `song`, at its own rate `sampleRate`.
    struct Heard
    {
        quint64 song = 0;
        qint64 frame = 0;
        int sampleRate = 0;
    };

    // A feed whose ring holds at least `ringFrames` frames; null when its memory
    // cannot be had. The samples are scaled by `gain` as they are handed over
    // (it outlives the feed); `watcher` is the word of the play's thread.
    static std::shared_ptr<PlaybackFeed> create(int sampleRate, int channels, std::size_t ringFrames,
        const std::atomic<float> *gain, std::shared_ptr<WakeWord> watcher);
    ~PlaybackFeed() override;

    // The memory the song's decoder fills.
    const std::shared_ptr<FeedMemory> &memory() const { return m_memory; }
    int sampleRate() const;
    int channels() const;

    // The frames written from now on belong to `song`, from its frame
    // `firstFrame` on (counted at its own rate `songRate`; 0: the feed's);
    // dropSongStart() takes back the last one of these.
    void addSong(quint64 song, qint64 firstFrame, int songRate = 0);
    void dropSongStart();

    // Decoded frames the output has not taken yet.
    std::size_t readable() const;
    // Frames written so far (never more than the ring could have held).
    qint64 written() const;
    // The decoder's word: the song at the end of the feed has given its last
    // frame (set here again when another song goes on in the feed, or could not
    // after all); a read failed, and nothing more plays, not even what the ring
    // holds.
    bool decodedToEnd() const;
    void setDecodedToEnd(bool decoded);
    bool failed() const;
    // Nothing more comes; what the ring holds plays out.
    void finish();
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // The play is over: the decoder stops filling the feed.
    void abandon();
    // Rouses the decoder and the play's thread; the play's thread.
    void wakeAll();
    void wakeWatcher();

    // Frames handed to the output so far.
    qint64 handed() const { return m_handed.load(std::memory_order_acquire); }
    // What the `heard`-th frame of the feed is (clamped to what was written).
    Heard songAt(qint64 heard) const;

    std::size_t render(float *target, std::size_t frames) noexcept override;
    bool drained() const noexcept override;
    void wakeProducer() noexcept override;

private:
    PlaybackFeed(std::shared_ptr<FeedMemory> memory, const std::atomic<float> *gain,
        std::shared_ptr<WakeWord> watcher);
    std::size_t available(std::uint64_t taken) const noexcept;

    static constexpr std::size_t KeptSongs = 64;

    const std::shared_ptr<FeedMemory> m_memory;
    const std::size_t m_capacity;
    const std::size_t m_refillRoom;
    const std::atomic<float> *m_gain;
    const std::shared_ptr<WakeWord> m_watcher;
    std::atomic<bool> m_finished { false };
    // This side's read position (the output's thread moves it), and the frames
    // handed to the output.
    std::atomic<std::uint64_t> m_taken { 0 };
    std::atomic<qint64> m_handed { 0 };
    // The songs in the feed, in order; not touched by the output's thread.
    mutable std::mutex m_songsLock;
    std::vector<SongStart> m_songs;
};
