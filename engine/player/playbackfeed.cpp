// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/playbackfeed.h"

#include "engine/output/mixervolume.h"

#include <algorithm>

PlaybackFeed::PlaybackFeed(int sampleRate, int channels, std::size_t ringFrames,
    const std::atomic<float> *gain, std::shared_ptr<WakeWord> watcher)
    : m_sampleRate(sampleRate)
    , m_ring(ringFrames, channels)
    , m_refillRoom(m_ring.capacity() / 2)
    , m_gain(gain)
    , m_watcher(std::move(watcher))
{
}

void PlaybackFeed::addSong(quint64 song, qint64 firstFrame)
{
    std::lock_guard lock(m_songsLock);
    // Only the last few songs can still be unheard: the ring holds little more
    // than a second, and no song is shorter than a frame.
    if (m_songs.size() >= KeptSongs)
        m_songs.erase(m_songs.begin());
    m_songs.push_back({ written(), song, firstFrame });
}

void PlaybackFeed::dropSongStart()
{
    std::lock_guard lock(m_songsLock);
    if (!m_songs.empty())
        m_songs.pop_back();
}

void PlaybackFeed::commit(std::size_t frames)
{
    m_ring.commitWrite(frames);
    m_written.store(m_written.load(std::memory_order_relaxed) + qint64(frames), std::memory_order_release);
}

void PlaybackFeed::markDecodedToEnd()
{
    m_decodedToEnd.store(true, std::memory_order_release);
    m_watcher->notify();
}

void PlaybackFeed::fail()
{
    m_failed.store(true, std::memory_order_release);
    m_watcher->notify();
}

void PlaybackFeed::finish()
{
    m_finished.store(true, std::memory_order_release);
}

void PlaybackFeed::abandon()
{
    m_abandoned.store(true, std::memory_order_release);
    wakeAll();
}

void PlaybackFeed::wakeAll()
{
    m_producerWake.notify();
    m_watcher->notify();
}

PlaybackFeed::Heard PlaybackFeed::songAt(qint64 heard) const
{
    std::lock_guard lock(m_songsLock);
    heard = std::clamp<qint64>(heard, 0, written());
    for (auto it = m_songs.rbegin(); it != m_songs.rend(); ++it)
        if (it->firstHanded <= heard || it + 1 == m_songs.rend())
            return { it->song, it->firstFrame + std::max<qint64>(0, heard - it->firstHanded), m_sampleRate };
    return { 0, 0, m_sampleRate };
}

std::size_t PlaybackFeed::render(float *target, std::size_t frames) noexcept
{
    std::size_t count = 0;
    // After a read error nothing more plays, even what the ring still holds.
    if (!m_failed.load(std::memory_order_acquire))
        count = m_ring.read(target, frames);
    const auto channels = static_cast<std::size_t>(m_ring.channels());
    // Where the output has no volume of its own; a change is heard at once.
    applyGain(target, count * channels, m_gain->load(std::memory_order_relaxed));
    std::fill(target + count * channels, target + frames * channels, 0.0f);
    m_handed.store(
        m_handed.load(std::memory_order_relaxed) + static_cast<qint64>(count), std::memory_order_release);
    // Half the ring free: the producer refills it, once asked.
    if (m_ring.writable() >= m_refillRoom && !m_refillAsked.exchange(true, std::memory_order_acq_rel))
        m_producerWake.notify();
    return count;
}

bool PlaybackFeed::drained() const noexcept
{
    return m_failed.load(std::memory_order_acquire)
        || (m_finished.load(std::memory_order_acquire) && m_ring.readable() == 0);
}

void PlaybackFeed::wakeProducer() noexcept
{
    // The output runs short (or was lost): the producer fills at once, and the
    // play's thread looks again.
    m_refillAsked.store(true, std::memory_order_release);
    wakeAll();
}
