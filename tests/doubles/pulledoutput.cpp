// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles/pulledoutput.h"

#include "engine/output/audiosource.h"

#include <algorithm>
#include <chrono>
#include <thread>

PulledOutput::PulledOutput(int bufferFrames)
    : m_bufferFrames(bufferFrames)
{
}

void PulledOutput::switchSource(AudioSource *source)
{
    std::lock_guard lock(m_renderLock);
    m_source = source;
}

bool PulledOutput::openStream(int sampleRate, int channels, AudioSource *source)
{
    close();
    if (m_failOpen) {
        m_error = QStringLiteral("No audio output could be opened: the test output refuses");
        return false;
    }
    std::lock_guard lock(m_renderLock);
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_source = source;
    m_buffer.assign(static_cast<std::size_t>(m_bufferFrames) * static_cast<std::size_t>(channels), 0.0f);
    m_open = true;
    ++m_opens;
    m_pulledSinceFlush = 0;
    m_error.clear();
    return true;
}

void PulledOutput::setMediaName(const QString &name)
{
    std::lock_guard lock(m_renderLock);
    m_mediaName = name;
}

QString PulledOutput::mediaName() const
{
    std::lock_guard lock(m_renderLock);
    return m_mediaName;
}

void PulledOutput::start()
{
    if (m_open)
        m_started = true;
}

void PulledOutput::pause()
{
    std::lock_guard lock(m_renderLock);
    m_started = false;
}

void PulledOutput::flush()
{
    std::lock_guard lock(m_renderLock);
    ++m_flushes;
    m_pulledSinceFlush = 0;
}

qint64 PulledOutput::unheardFrames() const
{
    std::lock_guard lock(m_renderLock);
    return unheardLocked();
}

qint64 PulledOutput::unheardLocked() const
{
    if (m_holdTail && m_source && m_source->drained())
        return 0;
    return std::min(m_unheard.load(), m_pulledSinceFlush.load());
}

bool PulledOutput::allHeard() const
{
    std::lock_guard lock(m_renderLock);
    return m_source && m_source->drained() && unheardLocked() == 0;
}

void PulledOutput::close()
{
    std::lock_guard lock(m_renderLock);
    m_started = false;
    m_open = false;
    m_source = nullptr;
}

std::size_t PulledOutput::pull(std::size_t frames)
{
    std::lock_guard lock(m_renderLock);
    if (!m_started || !m_source)
        return 0;
    const std::size_t wanted = std::min(frames, static_cast<std::size_t>(m_bufferFrames));
    const std::size_t got = m_source->render(m_buffer.data(), wanted);
    m_pulledSinceFlush += qint64(got);
    // A test pulls faster than a sound card: do not wait for the decoder's nap.
    if (got < wanted)
        m_source->wakeProducer();
    return got;
}

bool PulledOutput::drained()
{
    std::lock_guard lock(m_renderLock);
    return m_source && m_source->drained();
}

std::size_t PulledOutput::pullFrames(std::size_t frames, std::vector<float> *keep, int patienceMs)
{
    using Clock = std::chrono::steady_clock;
    std::size_t total = 0;
    auto lastProgress = Clock::now();
    while (total < frames && m_started) {
        const std::size_t got = pull(frames - total);
        if (got > 0) {
            if (keep)
                keep->insert(keep->end(), m_buffer.begin(),
                    m_buffer.begin()
                        + static_cast<std::ptrdiff_t>(got * static_cast<std::size_t>(m_channels)));
            total += got;
            lastProgress = Clock::now();
            continue;
        }
        if (drained() || Clock::now() - lastProgress > std::chrono::milliseconds(patienceMs))
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return total;
}
