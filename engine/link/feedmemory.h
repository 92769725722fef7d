// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/link/wakeword.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The memory of one feed: a control block, then a ring of interleaved float
// frames, in one memfd. The play makes it; the song's decoder fills the ring,
// in the same process or, mapping the descriptor it was handed, in the
// confined decoder process. Each side writes only its own index: the decoder
// how far it wrote, the play how far it took (published for the decoder to see
// the room). The play's side keeps what it must not take from the other side
// (the format, the size, its own read position) and bounds what it reads of the
// block, so that nothing the decoder writes there reaches outside the ring.
//
// Threads: any; the members are plain views of the mapping.
class FeedMemory
{
public:
    struct Control
    {
        static constexpr std::uint32_t Mark = 0x4f46454e; // "NEFO"
        // Written once by the play's side before the decoder sees the block.
        std::uint32_t mark = Mark;
        std::uint32_t sampleRate = 0;
        std::uint32_t channels = 0;
        std::uint32_t capacityFrames = 0; // a power of two
        // The decoder's: frames written so far.
        alignas(64) std::atomic<std::uint64_t> written { 0 };
        // The play's: frames taken so far.
        alignas(64) std::atomic<std::uint64_t> taken { 0 };
        // The decoder sleeps on it; the output's thread rouses it once half the
        // ring is free (refillAsked), and the play when it ends (abandoned).
        alignas(64) WakeWord producerWake;
        std::atomic<std::uint32_t> refillAsked { 0 };
        std::atomic<std::uint32_t> abandoned { 0 };
        // The decoder's word on the song at the end of the feed.
        std::atomic<std::uint32_t> decodedToEnd { 0 };
        std::atomic<std::uint32_t> failed { 0 };
    };

    // A feed for at least `minFrames` frames of `channels` channels; null when no
    // memory is to be had.
    static std::shared_ptr<FeedMemory> create(int sampleRate, int channels, std::size_t minFrames);
    // The feed of the descriptor handed over (taken: closed with the memory);
    // null when it is not one (its size and its block do not agree).
    static std::shared_ptr<FeedMemory> attach(int descriptor);
    ~FeedMemory();

    FeedMemory(const FeedMemory &) = delete;
    FeedMemory &operator=(const FeedMemory &) = delete;

    int descriptor() const { return m_descriptor; }
    Control &control() const { return *m_control; }
    float *samples() const { return m_samples; }
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    std::size_t capacity() const { return m_capacity; }

private:
    FeedMemory(
        int descriptor, void *mapping, std::size_t bytes, int sampleRate, int channels, std::size_t capacity);
    static std::size_t bytesFor(std::size_t capacity, int channels);

    const int m_descriptor;
    void *const m_mapping;
    const std::size_t m_bytes;
    Control *const m_control;
    float *const m_samples;
    const int m_sampleRate;
    const int m_channels;
    const std::size_t m_capacity;
};
