// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/sharedoutput.h"

#include "engine/output/audiooutput.h"
#include "engine/output/mixervolume.h"

#include <algorithm>

SharedOutput::SharedOutput(std::unique_ptr<AudioOutput> output, std::function<void(double)> volumeHeard)
    : m_maxChannels(output->maxChannels())
    , m_output(std::move(output))
{
    m_output->setVolumeListener(std::move(volumeHeard));
}

SharedOutput::~SharedOutput()
{
    // The output first: once closed, it no longer reaches the feed.
    m_output->close();
    m_output.reset();
}

bool SharedOutput::silence()
{
    m_started = false;
    if (m_opening || !m_output->isOpen())
        return false;
    m_output->pause();
    m_output->flush();
    return true;
}

void SharedOutput::beginPlay(quint64 play)
{
    {
        std::lock_guard lock(m_lock);
        silence();
        m_activePlay.store(play, std::memory_order_release);
        m_paused.store(false, std::memory_order_release);
        wakeFeed();
    }
}

void SharedOutput::endPlay()
{
    {
        std::lock_guard lock(m_lock);
        silence();
        m_activePlay.store(0, std::memory_order_release);
        m_paused.store(false, std::memory_order_release);
        wakeFeed();
    }
}

void SharedOutput::setPaused(bool paused)
{
    {
        std::lock_guard lock(m_lock);
        m_paused.store(paused, std::memory_order_release);
        if (m_started && !m_opening) {
            if (paused)
                m_output->pause();
            else
                m_output->start();
        }
        wakeFeed();
    }
}

void SharedOutput::setTitle(const QString &title)
{
    std::lock_guard lock(m_lock);
    // A copy of its own, since the decode threads use it.
    m_title = QString(title.constData(), title.size());
    if (!m_opening)
        m_output->setMediaName(title);
}

void SharedOutput::setVolume(double volume)
{
    std::lock_guard lock(m_lock);
    m_volume = volume;
    m_volumeSet = true;
    if (!m_opening)
        m_output->setVolume(m_volume);
    updateGain();
}

void SharedOutput::updateGain()
{
    // While the stream opens it has no volume of its own yet; start() sets it.
    const bool atServer = !m_opening && m_output->appliesVolume();
    m_gain.store(atServer ? 1.0f : mixerGain(m_volume), std::memory_order_release);
}

void SharedOutput::closeIfIdle()
{
    std::lock_guard lock(m_lock);
    if (!m_opening && m_activePlay.load(std::memory_order_relaxed) == 0) {
        m_output->close();
        m_feed.reset();
    }
}

std::optional<PlaybackFeed::Heard> SharedOutput::releasePaused(quint64 play)
{
    std::optional<PlaybackFeed::Heard> heard;
    {
        std::lock_guard lock(m_lock);
        if (!m_started || m_opening || !isPaused() || !isActive(play))
            return std::nullopt;
        const qint64 queued = m_output->isOpen() ? m_output->queuedFrames() : 0;
        heard = m_feed->songAt(std::max<qint64>(0, m_feed->handed() - queued));
        m_output->close();
        wakeFeed();
        m_feed.reset();
        m_started = false;
        m_activePlay.store(0, std::memory_order_release);
        m_paused.store(false, std::memory_order_release);
    }
    return heard;
}

void SharedOutput::shutDown()
{
    {
        std::lock_guard lock(m_lock);
        m_shutDown = true;
        m_activePlay.store(0, std::memory_order_release);
        m_started = false;
        wakeFeed();
        if (!m_opening) {
            m_output->close();
            m_feed.reset();
        }
    }
}

int SharedOutput::bufferFrames() const
{
    std::lock_guard lock(m_lock);
    return !m_opening && m_output->isOpen() ? m_output->bufferFrames() : 0;
}

qint64 SharedOutput::heardFrames(qint64 handed) const
{
    const qint64 unheard = m_output->isOpen() ? m_output->unheardFrames() : 0;
    return std::max<qint64>(0, handed - unheard);
}

std::optional<PlaybackFeed::Heard> SharedOutput::heard(quint64 play) const
{
    std::shared_ptr<PlaybackFeed> feed;
    qint64 frames = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_started || m_opening || m_activePlay.load(std::memory_order_relaxed) != play)
            return std::nullopt;
        feed = m_feed;
        frames = heardFrames(m_feed->handed());
    }
    return feed->songAt(frames);
}

SharedOutput::Start SharedOutput::start(quint64 play, std::shared_ptr<PlaybackFeed> feed, QString *error)
{
    std::unique_lock lock(m_lock);
    // Another decode thread may be opening the stream (for a play that was ended meanwhile).
    m_opened.wait(lock, [this] { return !m_opening; });
    if (m_shutDown || !isActive(play))
        return Start::Superseded;
    const int rate = feed->sampleRate();
    const int channels = feed->channels();
    if (m_output->holds(rate, channels)) {
        // The same format: the stream stays, and only its source changes.
        m_output->pause();
        m_output->flush();
        m_output->open(rate, channels, feed.get());
    } else {
        m_opening = true;
        m_output->setMediaName(m_title);
        lock.unlock();
        // This can wait on the sound server; the device meanwhile passes the output by.
        const bool opened = m_output->open(rate, channels, feed.get());
        lock.lock();
        m_opening = false;
        m_opened.notify_all();
        if (m_shutDown) {
            m_output->close();
            return Start::Superseded;
        }
        if (!opened) {
            *error = m_output->errorString();
            m_feed.reset();
            return isActive(play) ? Start::Failed : Start::Superseded;
        }
        // The title and the volume may have changed while the stream opened.
        m_output->setMediaName(m_title);
        if (m_volumeSet)
            m_output->setVolume(m_volume);
    }
    updateGain();
    m_feed = std::move(feed);
    if (!isActive(play))
        return Start::Superseded;
    m_started = true;
    if (!isPaused())
        m_output->start();
    return Start::Started;
}

SharedOutput::Progress SharedOutput::progress(quint64 play) const
{
    std::lock_guard lock(m_lock);
    Progress result;
    if (!m_started || m_opening || m_activePlay.load(std::memory_order_relaxed) != play)
        return result;
    result.started = true;
    result.lost = !m_output->isOpen();
    if (!result.lost) {
        result.allHeard = m_output->allHeard();
        // Handed first: what is heard is never more than what was handed.
        result.handed = m_feed->handed();
        result.heard = heardFrames(result.handed);
        result.countsInRealTime = m_output->countsInRealTime();
        result.playing = m_output->isPlaying();
    }
    return result;
}

QString SharedOutput::errorString() const
{
    std::lock_guard lock(m_lock);
    return m_opening ? QString() : m_output->errorString();
}

void SharedOutput::wakeFeed()
{
    if (m_feed)
        m_feed->wakeAll();
}
