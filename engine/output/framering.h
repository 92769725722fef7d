// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>

// A single-producer/single-consumer ring of interleaved float frames.
// The decode thread writes, the audio callback reads; neither takes a lock or
// allocates once the ring is built. Indexes only grow, so "full" and "empty" never
// look alike; the capacity is a power of two so that a mask finds the slot.
//
// Threads: the constructor and reset() run while neither side is active (the UI
// thread, with the decode thread joined and the output paused); writable(),
// writeRegion() and commitWrite() on the producer thread only; read() on the
// consumer thread only; readable() on any thread (it is a snapshot).
class FrameRing
{
public:
    // Room for at least minFrames frames of `channels` samples each.
    FrameRing(std::size_t minFrames, int channels)
        : m_channels(std::max(1, channels))
        , m_capacity(roundUpToPowerOfTwo(std::max<std::size_t>(minFrames, 2)))
        , m_mask(m_capacity - 1)
        , m_samples(allocate(m_capacity * m_channels))
    {
    }

    FrameRing(const FrameRing &) = delete;
    FrameRing &operator=(const FrameRing &) = delete;

    int channels() const { return m_channels; }
    std::size_t capacity() const { return m_capacity; }

    // Frames that the consumer can take now.
    std::size_t readable() const
    {
        return m_writeIndex.load(std::memory_order_acquire) - m_readIndex.load(std::memory_order_acquire);
    }

    // Frames that the producer can put now.
    std::size_t writable() const
    {
        return m_capacity
            - (m_writeIndex.load(std::memory_order_relaxed) - m_readIndex.load(std::memory_order_acquire));
    }

    // Copies up to `frames` frames out; returns how many there were.
    std::size_t read(float *target, std::size_t frames)
    {
        const std::size_t readIndex = m_readIndex.load(std::memory_order_relaxed);
        const std::size_t writeIndex = m_writeIndex.load(std::memory_order_acquire);
        const std::size_t count = std::min(frames, writeIndex - readIndex);
        copyOut(readIndex & m_mask, target, count);
        m_readIndex.store(readIndex + count, std::memory_order_release);
        return count;
    }

    // Where the producer may decode straight into the ring: returns the first free
    // slot and sets *frames to the free frames that follow it without wrapping.
    // Nothing is visible to the consumer before commitWrite().
    float *writeRegion(std::size_t *frames)
    {
        const std::size_t writeIndex = m_writeIndex.load(std::memory_order_relaxed);
        const std::size_t readIndex = m_readIndex.load(std::memory_order_acquire);
        const std::size_t slot = writeIndex & m_mask;
        *frames = std::min(m_capacity - (writeIndex - readIndex), m_capacity - slot);
        return &m_samples[slot * m_channels];
    }

    // Hands `frames` frames of the write region to the consumer.
    void commitWrite(std::size_t frames)
    {
        m_writeIndex.store(m_writeIndex.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }

    // Empties the ring; only while no producer or consumer runs.
    void reset()
    {
        m_writeIndex.store(0, std::memory_order_relaxed);
        m_readIndex.store(0, std::memory_order_relaxed);
    }

private:
    // Mapped pages of their own, given back when the ring goes: a ring is made on
    // a decode thread for every play, and from malloc it would stay in that
    // thread's arena.
    struct Unmap
    {
        std::size_t bytes;
        void operator()(float *samples) const { ::munmap(samples, bytes); }
    };
    using Samples = std::unique_ptr<float[], Unmap>;
    static Samples allocate(std::size_t samples)
    {
        const std::size_t bytes = std::max<std::size_t>(samples, 1) * sizeof(float);
        void *pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return Samples(static_cast<float *>(pages), Unmap { bytes });
    }

    static std::size_t roundUpToPowerOfTwo(std::size_t value)
    {
        std::size_t result = 1;
        while (result < value)
            result <<= 1;
        return result;
    }

    void copyOut(std::size_t slot, float *target, std::size_t count) const
    {
        const std::size_t first = std::min(count, m_capacity - slot);
        std::memcpy(target, &m_samples[slot * m_channels], first * m_channels * sizeof(float));
        if (count > first)
            std::memcpy(
                target + first * m_channels, &m_samples[0], (count - first) * m_channels * sizeof(float));
    }

    const int m_channels;
    const std::size_t m_capacity;
    const std::size_t m_mask;
    Samples m_samples;
    // Apart, so that the two sides do not share a cache line.
    alignas(64) std::atomic<std::size_t> m_writeIndex { 0 };
    alignas(64) std::atomic<std::size_t> m_readIndex { 0 };
};
