// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles/pulledoutput.h"

#include "engine/output/audiosource.h"

#include <algorithm>
#include <chrono>
#include <thread>

// Moves frames from a source's render() into one buffer each time pull() is called, and counts
// what was pulled and heard since the last flush. A stream must be opened and then started before
// pull() gives any frames. By default pull() itself moves the clock and the unheard count is a set
// number; in real time advance() turns clock time into heard frames. updateLocked() runs in both
// paths to note when playing may start and when all was heard. Flushing or opening resets these
// counts and marks, while the clock runs on.
PulledOutput::PulledOutput(int bufferFrames)
    : m_bufferFrames(bufferFrames)
{
}

// Only the pointer changes: the counts, the clock and the tape carry on from one source to the
// next.
void PulledOutput::switchSource(AudioSource *source)
{
    const std::lock_guard lock(m_renderLock);
    m_source = source;
}

bool PulledOutput::openStream(int sampleRate, int channels, AudioSource *source)
{
    // Comes before the refusal, so a failed open also leaves the output closed and without a
    // source.
    close();
    if (m_failOpen) {
        m_error = QStringLiteral("No audio output could be opened: the test output refuses");
        return false;
    }
    const std::lock_guard lock(m_renderLock);
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_source = source;
    // Room for one full buffer, 1024 frames of 2 channels being 2048 floats; pull() never asks
    // render() for more.
    m_buffer.assign(static_cast<std::size_t>(m_bufferFrames) * static_cast<std::size_t>(channels), 0.0f);
    m_open = true;
    ++m_opens;
    m_pulledSinceFlush = 0;
    m_heardSinceFlush = 0;
    m_playedUs = 0;
    m_mayStartAtUs = -1;
    m_allHeardAtUs = -1;
    m_error.clear();
    return true;
}

void PulledOutput::setMediaName(const QString &name)
{
    const std::lock_guard lock(m_renderLock);
    m_mediaName = name;
}

QString PulledOutput::mediaName() const
{
    const std::lock_guard lock(m_renderLock);
    return m_mediaName;
}

void PulledOutput::start()
{
    if (m_open)
        m_started = true;
}

void PulledOutput::pause()
{
    const std::lock_guard lock(m_renderLock);
    m_started = false;
}

void PulledOutput::flush()
{
    const std::lock_guard lock(m_renderLock);
    // Must come before the counters are cleared: with nothing counted as pulled, the unheard
    // frames would come out as 0 and stay on the tape.
    unrecordLocked(unheardLocked());
    ++m_flushes;
    m_pulledSinceFlush = 0;
    m_heardSinceFlush = 0;
    m_playedUs = 0;
    m_mayStartAtUs = -1;
    m_allHeardAtUs = -1;
}

qint64 PulledOutput::unheardFrames() const
{
    const std::lock_guard lock(m_renderLock);
    return unheardLocked();
}

qint64 PulledOutput::retake()
{
    const std::lock_guard lock(m_renderLock);
    if (!m_source)
        return 0;
    // With 3000 frames unheard and a lead of 1000, 2000 are offered; with fewer unheard than the
    // lead, none. The source may take back less, and only what it took is uncounted.
    const qint64 offered = std::clamp<qint64>(unheardLocked() - m_retakeLead, 0, m_pulledSinceFlush);
    const auto taken = qint64(m_source->takeBack(std::size_t(offered)));
    if (taken > 0) {
        ++m_retakes;
        unrecordLocked(taken);
        m_pulledSinceFlush -= taken;
        if (!m_realTime)
            m_unheard = std::max<qint64>(0, m_unheard - taken);
        // The source has frames to give again, so the end has to be noted anew.
        m_allHeardAtUs = -1;
    }
    return taken;
}

void PulledOutput::holdThread(const std::function<void()> &work)
{
    const std::lock_guard lock(m_renderLock);
    work();
}

void PulledOutput::keepTape(bool keep)
{
    const std::lock_guard lock(m_renderLock);
    m_keepTape = keep;
    m_tape.clear();
}

std::vector<float> PulledOutput::tape() const
{
    const std::lock_guard lock(m_renderLock);
    return m_tape;
}

void PulledOutput::unrecordLocked(qint64 frames)
{
    // Without a tape this comes to 0, so callers need not check whether one is kept.
    const auto samples
        = std::min(m_tape.size(), std::size_t(std::max<qint64>(0, frames)) * std::size_t(m_channels));
    m_tape.resize(m_tape.size() - samples);
}

qint64 PulledOutput::unheardLocked() const
{
    if (m_realTime)
        return m_pulledSinceFlush - m_heardSinceFlush;
    if (m_holdTail && m_source && m_source->drained())
        return 0;
    // The set number may exceed what was pulled: right after a flush, 500 set still means 0
    // unheard.
    return std::min(m_unheard.load(), m_pulledSinceFlush.load());
}

bool PulledOutput::playingLocked() const
{
    return m_started && m_mayStartAtUs >= 0 && m_clockUs >= m_mayStartAtUs + m_startDelayUs;
}

void PulledOutput::updateLocked()
{
    const bool dry = m_source && m_source->drained();
    // Each mark is set once and then stands. A source that is dry before any frame was pulled
    // never gets a start time.
    if (m_mayStartAtUs < 0 && m_pulledSinceFlush > 0 && (m_pulledSinceFlush >= m_startThreshold || dry))
        m_mayStartAtUs = m_clockUs.load();
    if (m_allHeardAtUs < 0 && dry && m_heardSinceFlush == m_pulledSinceFlush)
        m_allHeardAtUs = m_clockUs.load();
}

bool PulledOutput::isPlaying() const
{
    const std::lock_guard lock(m_renderLock);
    return !m_realTime || playingLocked();
}

qint64 PulledOutput::clockMs() const
{
    return m_clockUs / 1000;
}

void PulledOutput::advance(qint64 ms)
{
    {
        const std::lock_guard lock(m_renderLock);
        // Heard a millisecond at a time, so that a start within the move counts.
        for (qint64 i = 0; i < ms; ++i) {
            updateLocked();
            if (m_realTime && playingLocked()) {
                m_playedUs += 1000;
                // Worked out from the whole time played, so rounding does not add up: at 44100 Hz,
                // 1 ms gives 44 frames, but 10 ms gives 441, not 440.
                m_heardSinceFlush = std::min<qint64>(m_pulledSinceFlush, m_playedUs * m_sampleRate / 1000000);
            }
            m_clockUs += 1000;
        }
        // Catches an end reached in the last millisecond of the move.
        updateLocked();
        if (!m_source)
            return;
    }
    m_source->wakeProducer();
}

bool PulledOutput::allHeard() const
{
    const std::lock_guard lock(m_renderLock);
    if (m_realTime)
        return m_allHeardAtUs >= 0 && m_clockUs >= m_allHeardAtUs + 20000;
    return m_source && m_source->drained() && unheardLocked() == 0;
}

void PulledOutput::close()
{
    // Waits for a pull on another thread, so none is still inside render() once the source is let
    // go.
    const std::lock_guard lock(m_renderLock);
    m_started = false;
    m_open = false;
    m_source = nullptr;
}

std::size_t PulledOutput::pull(std::size_t frames)
{
    const std::lock_guard lock(m_renderLock);
    if (!m_started || !m_source)
        return 0;
    const std::size_t wanted = std::min(frames, static_cast<std::size_t>(m_bufferFrames));
    const std::size_t got = m_source->render(m_buffer.data(), wanted);
    m_pulledSinceFlush += qint64(got);
    if (m_keepTape)
        m_tape.insert(
            m_tape.end(), m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(got * std::size_t(m_channels)));
    updateLocked();
    // A card takes whole buffers, silence where the ring ran short: played at
    // once, unless queued as at a sound server.
    if (!m_realTime && m_sampleRate > 0)
        m_clockUs += qint64(wanted) * 1000000 / m_sampleRate;
    // A test pulls faster than a sound card: the decoder refills at once, and the
    // device's play looks at the clock again.
    m_source->wakeProducer();
    return got;
}

bool PulledOutput::drained()
{
    const std::lock_guard lock(m_renderLock);
    return m_source && m_source->drained();
}

std::size_t PulledOutput::pullFrames(std::size_t frames, std::vector<float> *keep, int patienceMs)
{
    using Clock = std::chrono::steady_clock;
    std::size_t total = 0;
    auto lastProgress = Clock::now();
    // Each pull gives at most one buffer: 3000 frames with a buffer of 1024 come as 1024, 1024 and
    // 952 if the ring keeps up.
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
        // Looked at only after an empty pull; the patience counts from the last frames that came,
        // not from the call.
        if (drained() || Clock::now() - lastProgress > std::chrono::milliseconds(patienceMs))
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return total;
}
