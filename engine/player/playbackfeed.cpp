// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/playbackfeed.h"

#include "engine/decoding/samplesafety.h"
#include "engine/link/feedmemory.h"
#include "engine/link/wakeword.h"
#include "engine/output/mixervolume.h"

#include <algorithm>
#include <cstring>

std::shared_ptr<PlaybackFeed> PlaybackFeed::create(int sampleRate, int channels, std::size_t ringFrames,
    const std::atomic<float> *gain, std::shared_ptr<WakeWord> watcher)
{
    std::shared_ptr<FeedMemory> memory = FeedMemory::create(sampleRate, channels, ringFrames);
    if (!memory)
        return nullptr;
    return std::shared_ptr<PlaybackFeed>(new PlaybackFeed(std::move(memory), gain, std::move(watcher)));
}

PlaybackFeed::PlaybackFeed(
    std::shared_ptr<FeedMemory> memory, const std::atomic<float> *gain, std::shared_ptr<WakeWord> watcher)
    : m_memory(std::move(memory))
    , m_capacity(m_memory->capacity())
    , m_refillRoom(m_capacity / 2)
    , m_gain(gain)
    , m_watcher(std::move(watcher))
{
}

PlaybackFeed::~PlaybackFeed() = default;

int PlaybackFeed::sampleRate() const
{
    return m_memory->sampleRate();
}

int PlaybackFeed::channels() const
{
    return m_memory->channels();
}

void PlaybackFeed::addSong(quint64 song, qint64 firstFrame, int songRate)
{
    std::lock_guard lock(m_songsLock);
    // Only the last few songs can still be unheard: the ring holds little more
    // than a second, and no song is shorter than a frame.
    if (m_songs.size() >= KeptSongs)
        m_songs.erase(m_songs.begin());
    m_songs.push_back({ written(), song, firstFrame, songRate > 0 ? songRate : sampleRate() });
}

void PlaybackFeed::dropSongStart()
{
    std::lock_guard lock(m_songsLock);
    if (!m_songs.empty())
        m_songs.pop_back();
}

// What the ring holds past `taken`, as far as the decoder's count can be right:
// a count that says more than the ring holds (or less than was taken) is none.
std::size_t PlaybackFeed::available(std::uint64_t taken) const noexcept
{
    const std::uint64_t unread = m_memory->control().written.load(std::memory_order_acquire) - taken;
    return unread > m_capacity ? 0 : std::size_t(unread);
}

std::size_t PlaybackFeed::readable() const
{
    return available(m_taken.load(std::memory_order_acquire));
}

qint64 PlaybackFeed::written() const
{
    const std::uint64_t taken = m_taken.load(std::memory_order_acquire);
    return qint64(taken + available(taken));
}

bool PlaybackFeed::decodedToEnd() const
{
    return m_memory->control().decodedToEnd.load(std::memory_order_acquire) != 0;
}

void PlaybackFeed::setDecodedToEnd(bool decoded)
{
    m_memory->control().decodedToEnd.store(decoded ? 1 : 0, std::memory_order_release);
}

bool PlaybackFeed::failed() const
{
    return m_memory->control().failed.load(std::memory_order_acquire) != 0;
}

void PlaybackFeed::finish()
{
    m_finished.store(true, std::memory_order_release);
}

void PlaybackFeed::abandon()
{
    m_memory->control().abandoned.store(1, std::memory_order_release);
    wakeAll();
}

void PlaybackFeed::wakeAll()
{
    m_memory->control().producerWake.notify();
    m_watcher->notify();
}

void PlaybackFeed::wakeWatcher()
{
    m_watcher->notify();
}

PlaybackFeed::Heard PlaybackFeed::songAt(qint64 heard) const
{
    std::lock_guard lock(m_songsLock);
    heard = std::clamp<qint64>(heard, 0, written());
    for (auto it = m_songs.rbegin(); it != m_songs.rend(); ++it)
        if (it->firstHanded <= heard || it + 1 == m_songs.rend()) {
            const qint64 into = std::max<qint64>(0, heard - it->firstHanded);
            return { it->song, it->firstFrame + into * it->songRate / sampleRate(), it->songRate };
        }
    return { 0, 0, sampleRate() };
}

std::size_t PlaybackFeed::render(float *target, std::size_t frames) noexcept
{
    FeedMemory::Control &control = m_memory->control();
    const auto channels = std::size_t(m_memory->channels());
    const std::uint64_t taken = m_taken.load(std::memory_order_relaxed);
    std::size_t count = 0;
    // After a read error nothing more plays, even what the ring still holds.
    if (!control.failed.load(std::memory_order_acquire))
        count = std::min(frames, available(taken));
    const std::size_t slot = std::size_t(taken & (m_capacity - 1));
    const std::size_t first = std::min(count, m_capacity - slot);
    const float *samples = m_memory->samples();
    std::memcpy(target, samples + slot * channels, first * channels * sizeof(float));
    if (count > first)
        std::memcpy(target + first * channels, samples, (count - first) * channels * sizeof(float));
    m_taken.store(taken + count, std::memory_order_release);
    control.taken.store(taken + count, std::memory_order_release);
    // What the decoder wrote is not believed to be sound: no NaN, nothing past full scale.
    clampToFullScale(target, count * channels);
    // Where the output has no volume of its own; a change is heard at once.
    applyGain(target, count * channels, m_gain->load(std::memory_order_relaxed));
    std::fill(target + count * channels, target + frames * channels, 0.0f);
    m_handed.store(
        m_handed.load(std::memory_order_relaxed) + static_cast<qint64>(count), std::memory_order_release);
    // Half the ring free: the decoder refills it, once asked.
    if (m_capacity - available(taken + count) >= m_refillRoom
        && !control.refillAsked.exchange(1, std::memory_order_acq_rel))
        control.producerWake.notify();
    return count;
}

bool PlaybackFeed::drained() const noexcept
{
    return failed() || (finished() && readable() == 0);
}

void PlaybackFeed::wakeProducer() noexcept
{
    // The output runs short (or was lost): the decoder fills at once, and the
    // play's thread looks again.
    m_memory->control().refillAsked.store(1, std::memory_order_release);
    wakeAll();
}
