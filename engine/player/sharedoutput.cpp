// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/sharedoutput.h"

#include "engine/output/audiooutput.h"
#include "engine/output/mixervolume.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
// How long a decode thread waits, at the most, for a fade-out to be heard
// before it closes the stream for another format.
constexpr int FadeOutHeardWithinMs = 30;
} // namespace

SharedOutput::SharedOutput(std::unique_ptr<AudioOutput> output, std::function<void(double)> volumeHeard)
    : m_maxChannels(output->maxChannels())
    , m_output(std::move(output))
{
    m_output->setVolumeListener(std::move(volumeHeard));
}

SharedOutput::~SharedOutput()
{
    // The output first: once closed, it no longer reaches the fader and the feed.
    m_output->close();
    m_output.reset();
}

void SharedOutput::retakeWith(const std::function<void()> &change)
{
    m_output->holdThread([&] {
        change();
        m_output->retake();
    });
}

void SharedOutput::silence()
{
    const bool sounded = std::exchange(m_started, false);
    if (m_opening || !m_output->isOpen())
        return;
    if (m_running) {
        // Faded out from what is heard now; the stream goes on until that is heard.
        retakeWith([this] { m_fader.fadeOut(EdgeFader::After::Drop); });
        m_cut = m_cut || (sounded && m_fader.cutSound());
        settleLocked();
        return;
    }
    m_output->pause();
    m_output->flush();
    m_output->holdThread([this] { m_fader.streamFlushed(); });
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
        const bool was = m_paused.exchange(paused, std::memory_order_acq_rel);
        if (m_started && !m_opening && m_output->isOpen() && was != paused) {
            if (paused) {
                if (m_running) {
                    retakeWith([this] { m_fader.fadeOut(EdgeFader::After::Keep); });
                    settleLocked();
                }
            } else if (m_running) {
                // The fade-out may still sound: the fade-in follows it.
                retakeWith([this] { m_fader.resume(); });
            } else {
                m_output->holdThread([this] {
                    m_output->flush();
                    m_fader.streamFlushed();
                    m_fader.resume(m_output->leadingSilence());
                });
                m_output->start();
                m_running = true;
            }
        }
        wakeFeed();
    }
}

bool SharedOutput::settle()
{
    std::lock_guard lock(m_lock);
    return settleLocked();
}

bool SharedOutput::settleLocked()
{
    if (!m_running || m_opening || !m_output->isOpen())
        return false;
    bool closed = false;
    bool heard = false;
    m_output->holdThread([&] {
        closed = m_fader.holding();
        heard = closed && playPoint() >= m_fader.soundEnd();
    });
    if (!closed)
        return false;
    if (!heard)
        return true;
    m_output->pause();
    m_running = false;
    if (!m_started) {
        m_output->flush();
        m_output->holdThread([this] { m_fader.streamFlushed(); });
    }
    return false;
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

void SharedOutput::dropFeed()
{
    m_output->close();
    m_running = false;
    m_fader.release();
    m_feed.reset();
}

void SharedOutput::closeIfIdle()
{
    std::lock_guard lock(m_lock);
    if (!m_opening && m_activePlay.load(std::memory_order_relaxed) == 0)
        dropFeed();
}

std::optional<PlaybackFeed::Heard> SharedOutput::releasePaused(quint64 play)
{
    std::optional<PlaybackFeed::Heard> heard;
    {
        std::lock_guard lock(m_lock);
        if (!m_started || m_opening || !isPaused() || !isActive(play))
            return std::nullopt;
        qint64 frames = 0;
        if (m_output->isOpen())
            m_output->holdThread([&] { frames = m_fader.isClosed() ? m_fader.resumesAt() : heardFrames(); });
        heard = m_feed->songAt(frames);
        wakeFeed();
        dropFeed();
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
        if (!m_opening)
            dropFeed();
    }
}

int SharedOutput::bufferFrames() const
{
    std::lock_guard lock(m_lock);
    return !m_opening && m_output->isOpen() ? m_output->bufferFrames() : 0;
}

qint64 SharedOutput::playPoint() const
{
    return m_fader.produced() - (m_output->isOpen() ? m_output->unheardFrames() : 0);
}

qint64 SharedOutput::heardFrames() const
{
    return m_fader.sourceFramesAt(playPoint());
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
        m_output->holdThread([&] { frames = heardFrames(); });
    }
    return feed->songAt(frames);
}

void SharedOutput::waitForFadeOut(std::unique_lock<std::mutex> &lock, quint64 play)
{
    const auto sounds = [this] {
        bool fading = false;
        if (m_running && m_output->isOpen())
            m_output->holdThread([&] { fading = m_fader.isClosed() && playPoint() < m_fader.soundEnd(); });
        return fading;
    };
    for (int waited = 0; waited < FadeOutHeardWithinMs && sounds() && isActive(play) && !m_shutDown;
         ++waited) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
        m_opened.wait(lock, [this] { return !m_opening; });
    }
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
    // A seek, a resume on a new stream, a song over one that was cut, and one
    // that starts paused fade in; a song from its start after silence only when
    // its first frame is loud.
    const bool fadeIn = feed->songAt(0).frame > 0 || m_cut || isPaused();
    const auto how = fadeIn ? EdgeFader::Start::FadeIn : EdgeFader::Start::FadeInIfLoud;
    if (m_output->holds(rate, channels)) {
        // The same format: the stream stays, and only the fader's source changes.
        if (m_running) {
            // Right after what is heard now, or after the fade-out still heard.
            retakeWith([&] {
                m_fader.setSource(feed.get(), how);
                if (isPaused())
                    m_fader.fadeOut(EdgeFader::After::Keep);
            });
        } else {
            m_output->pause();
            m_output->flush();
            m_output->holdThread([&] {
                m_fader.streamFlushed();
                m_fader.setSource(feed.get(), how, m_output->leadingSilence());
            });
        }
    } else {
        waitForFadeOut(lock, play);
        if (m_shutDown || !isActive(play))
            return Start::Superseded;
        m_output->close();
        m_running = false;
        m_opening = true;
        m_output->setMediaName(m_title);
        lock.unlock();
        // This can wait on the sound server; the device meanwhile passes the output by.
        const bool opened = m_output->open(rate, channels, &m_fader);
        lock.lock();
        m_opening = false;
        m_opened.notify_all();
        if (m_shutDown) {
            m_output->close();
            return Start::Superseded;
        }
        if (!opened) {
            *error = m_output->errorString();
            m_fader.release();
            m_feed.reset();
            return isActive(play) ? Start::Failed : Start::Superseded;
        }
        // Opened paused: nothing pulls the fader yet.
        m_output->holdThread([&] {
            m_fader.prepare(rate, channels, m_output->framesHeldAtMost());
            m_fader.setSource(feed.get(), how);
        });
        // The title and the volume may have changed while the stream opened.
        m_output->setMediaName(m_title);
        if (m_volumeSet)
            m_output->setVolume(m_volume);
    }
    updateGain();
    m_feed = std::move(feed);
    m_cut = false;
    if (!isActive(play))
        return Start::Superseded;
    m_started = true;
    if (!isPaused() && !m_running) {
        m_output->start();
        m_running = true;
    }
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
        m_output->holdThread([&] { result.heard = std::min(result.handed, heardFrames()); });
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
