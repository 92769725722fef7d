// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/link/feedwriter.h"

#include "engine/link/feedmemory.h"

#include <algorithm>

// The writer works out the ring's room from two shared counters, lends out a pointer into the ring
// and publishes what was decoded there by advancing `written`, so each round runs writeRegion(),
// decoding, commit().
FeedWriter::FeedWriter(std::shared_ptr<FeedMemory> memory, std::function<void()> wakeWatcher)
    : m_memory(std::move(memory))
    , m_wakeWatcher(std::move(wakeWatcher))
{
}

int FeedWriter::channels() const
{
    return m_memory->channels();
}

int FeedWriter::sampleRate() const
{
    return m_memory->sampleRate();
}

std::size_t FeedWriter::writable() const
{
    const FeedMemory::Control &control = m_memory->control();
    // Neither counter wraps at the ring's end, so their difference is the frames in use: 10000
    // written and 4000 taken in a ring of 8192 leave 2192. A difference beyond the capacity gives
    // 0, not an underflowed size.
    const std::uint64_t used
        = control.written.load(std::memory_order_relaxed) - control.taken.load(std::memory_order_acquire);
    return used >= m_memory->capacity() ? 0 : m_memory->capacity() - std::size_t(used);
}

float *FeedWriter::writeRegion(std::size_t *frames)
{
    const std::size_t capacity = m_memory->capacity();
    // The mask needs a power of two: with 8192, frame 10000 falls on slot 1808, leaving at most
    // 6384 frames before the wrap.
    const auto slot
        = std::size_t(m_memory->control().written.load(std::memory_order_relaxed) & (capacity - 1));
    *frames = std::min(writable(), capacity - slot);
    return m_memory->samples() + slot * std::size_t(m_memory->channels());
}

void FeedWriter::commit(std::size_t frames)
{
    std::atomic<std::uint64_t> &written = m_memory->control().written;
    // Release order makes the samples visible before the count that covers them.
    written.store(written.load(std::memory_order_relaxed) + frames, std::memory_order_release);
}

void FeedWriter::markDecodedToEnd()
{
    m_memory->control().decodedToEnd.store(1, std::memory_order_release);
    m_wakeWatcher();
}

void FeedWriter::fail()
{
    m_memory->control().failed.store(1, std::memory_order_release);
    m_wakeWatcher();
}

bool FeedWriter::abandoned() const
{
    return m_memory->control().abandoned.load(std::memory_order_acquire) != 0;
}

WakeWord &FeedWriter::producerWake()
{
    return m_memory->control().producerWake;
}

void FeedWriter::refillDone()
{
    m_memory->control().refillAsked.store(0, std::memory_order_release);
}
