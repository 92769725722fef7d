// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/playbackfeed.h"

#include "engine/output/mixervolume.h"

#include <algorithm>

PlaybackFeed::PlaybackFeed(int sampleRate, int channels, std::size_t ringFrames, std::function<void()> wake,
    const std::atomic<float> *gain)
    : m_sampleRate(sampleRate)
    , m_ring(ringFrames, channels)
    , m_wake(std::move(wake))
    , m_gain(gain)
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

void PlaybackFeed::commit(std::size_t frames)
{
    m_ring.commitWrite(frames);
    m_written.store(m_written.load(std::memory_order_relaxed) + qint64(frames), std::memory_order_release);
}

void PlaybackFeed::finish(bool failed)
{
    m_failed.store(failed, std::memory_order_release);
    m_finished.store(true, std::memory_order_release);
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

bool PlaybackFeed::nextSongStart(qint64 heard, SongStart *start) const
{
    std::lock_guard lock(m_songsLock);
    for (const SongStart &song : m_songs)
        if (song.firstHanded > heard) {
            *start = song;
            return true;
        }
    return false;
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
    return count;
}

bool PlaybackFeed::drained() const noexcept
{
    return m_finished.load(std::memory_order_acquire)
        && (m_failed.load(std::memory_order_acquire) || m_ring.readable() == 0);
}

void PlaybackFeed::wakeProducer()
{
    m_wake();
}
