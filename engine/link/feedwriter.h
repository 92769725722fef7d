// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

class FeedMemory;
class WakeWord;

// The decoder's side of a feed: room in the ring, a region to decode straight
// into, and the word it sleeps on; what it tells the play (a first chunk is
// there, the song's last frame was given, a read failed) rouses the play's
// thread through `wakeWatcher`, which in the confined decoder process is a
// message to the window's.
//
// Threads: the one song thread that fills the feed at a time; wakeWatcher is
// called there.
class FeedWriter
{
public:
    // Frames decoded first before the stream starts: enough not to start short,
    // few enough to start at once.
    static constexpr std::size_t FirstChunkFrames = 4096;

    FeedWriter(std::shared_ptr<FeedMemory> memory, std::function<void()> wakeWatcher);

    // The memory it writes into (for the confined decoder, its descriptor).
    const std::shared_ptr<FeedMemory> &memory() const { return m_memory; }
    int channels() const;
    int sampleRate() const;
    // Frames the ring has room for now.
    std::size_t writable() const;
    // The first free slot, and (*frames) the free frames that follow it unwrapped.
    float *writeRegion(std::size_t *frames);
    // Hands `frames` frames of the region to the play.
    void commit(std::size_t frames);

    void markDecodedToEnd();
    void fail();
    void wakeWatcher() { m_wakeWatcher(); }
    bool abandoned() const;
    // The decoder's word, and the ask for a refill it clears before it looks at the room.
    WakeWord &producerWake();
    void refillDone();

private:
    const std::shared_ptr<FeedMemory> m_memory;
    const std::function<void()> m_wakeWatcher;
};
