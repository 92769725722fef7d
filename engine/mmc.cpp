// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/mmc.h"

#include "engine/audiooutput.h"
#include "engine/bytesource.h"
#include "engine/decoder.h"
#include "engine/defaultoutput.h"
#include "engine/filesource.h"
#include "engine/framering.h"
#include "engine/opendecoder.h"
#include "engine/samplesafety.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// Frames the decode thread asks for at a time.
constexpr qint64 ChunkFrames = 4096;
constexpr int StatusIntervalMs = 1000;
// A stream kept while nothing plays costs the server nothing (it is corked), but
// holds its resources; after this long without playing it is closed.
constexpr int IdleCloseMs = 10000;

qint64 framesToMs(qint64 frames, int rate)
{
    return rate > 0 ? frames * 1000 / rate : 0;
}

qint32 clampToInt32(qint64 value)
{
    return static_cast<qint32>(std::clamp<qint64>(value, 0, std::numeric_limits<qint32>::max()));
}

} // namespace

MMC::MMC(QObject *parent)
    : MMC(std::make_unique<DefaultOutput>(), parent)
{
}

MMC::MMC(std::unique_ptr<AudioOutput> output, QObject *parent)
    : MediaDevice(parent)
    , m_output(std::move(output))
    , m_statusTimer(new QTimer(this))
    , m_idleTimer(new QTimer(this))
{
    m_sourceOpener = [](const QString &path, QString *error) -> std::unique_ptr<ByteSource> {
        return FileSource::open(path, error);
    };
    m_statusTimer->setInterval(StatusIntervalMs);
    m_statusTimer->setTimerType(Qt::PreciseTimer);
    connect(m_statusTimer, &QTimer::timeout, this, &MMC::statusTick);
    m_statusTimer->start();
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(IdleCloseMs);
    connect(m_idleTimer, &QTimer::timeout, this, &MMC::closeIdleOutput);
}

void MMC::closeIdleOutput()
{
    if (m_state != State::Playing && m_state != State::Paused)
        m_output->close();
}

MMC::~MMC()
{
    // The output first: once closed, its callback no longer reaches this object.
    m_output->close();
    stopDecoding();
}

bool MMC::refuse(const QString &command)
{
    return fail(QStringLiteral("Unknown command \"") % command % QStringLiteral("\""));
}

MediaDevice::Mode MMC::mode() const
{
    switch (m_state) {
    case State::NotOpen:
        return Mode::NotOpen;
    case State::Stopped:
        return Mode::Stopped;
    case State::Playing:
        return streamEnded() || !m_output->isOpen() ? Mode::Stopped : Mode::Playing;
    case State::Paused:
        return Mode::Paused;
    }
    return Mode::NotOpen;
}

// The open medium's format never changes while it is open, so the decode
// thread's reads leave these alone.
int MMC::sampleRate() const
{
    return m_decoder ? m_decoder->sampleRate() : 0;
}

int MMC::channels() const
{
    return m_decoder ? m_decoder->channels() : 0;
}

qint64 MMC::lengthFrames() const
{
    return m_decoder ? m_decoder->lengthFrames() : 0;
}

qint32 MMC::length() const
{
    return clampToInt32(framesToMs(lengthFrames(), sampleRate()));
}

qint64 MMC::positionFrames() const
{
    const qint64 handed = m_framesHanded.load(std::memory_order_acquire);
    const qint64 unheard = m_output->isOpen() ? m_output->unheardFrames() : 0;
    return m_startFrame + std::max<qint64>(0, handed - unheard);
}

int MMC::outputBufferFrames() const
{
    return m_output->isOpen() ? m_output->bufferFrames() : 0;
}

qint32 MMC::position() const
{
    return clampToInt32(framesToMs(positionFrames(), sampleRate()));
}

void MMC::setMediaTitle(const QString &title)
{
    m_output->setMediaName(title);
}

bool MMC::close()
{
    ++m_generation;
    halt(State::NotOpen);
    m_decoder.reset();
    m_ring.reset();
    m_startFrame = 0;
    m_framesHanded = 0;
    return succeed();
}

bool MMC::open(const QString &path)
{
    close();
    QString error;
    std::unique_ptr<ByteSource> source = m_sourceOpener(path, &error);
    std::unique_ptr<Decoder> decoder
        = source ? openDecoder(std::move(source), &error, m_output->maxChannels()) : nullptr;
    if (!decoder)
        return fail(error.isEmpty() ? QStringLiteral("The file could not be opened") : error);
    m_decoder = std::move(decoder);
    // A second at least, and room for a few chunks.
    m_ring = std::make_unique<FrameRing>(
        std::max<std::size_t>(static_cast<std::size_t>(sampleRate()), 4 * ChunkFrames), channels());
    m_state = State::Stopped;
    ++m_generation;
    emitLater([this] { Q_EMIT lengthKnown(length()); });
    return succeed();
}

bool MMC::play(std::optional<qint32> fromMs)
{
    if (settleEndedStream())
        emitLater([this] { Q_EMIT songEnded(); });
    if (m_state == State::NotOpen)
        return fail(QStringLiteral("No file is open"));
    // The stream stays from song to song; it is reopened only for another format,
    // or when the sound server lost it.
    m_output->pause();
    stopDecoding();
    if (!m_output->open(sampleRate(), channels(), this)) {
        m_state = State::Stopped;
        return fail(m_output->errorString());
    }
    m_output->flush();
    m_idleTimer->stop();
    ++m_generation;
    const qint64 from = fromMs.value_or(0);
    const qint64 startFrame = std::clamp<qint64>(from * sampleRate() / 1000, 0, lengthFrames());
    startDecoding(startFrame);
    m_output->start();
    m_state = State::Playing;
    return succeed();
}

bool MMC::pause()
{
    if (settleEndedStream())
        emitLater([this] { Q_EMIT songEnded(); });
    switch (m_state) {
    case State::NotOpen:
        return fail(QStringLiteral("No file is open"));
    case State::Stopped:
        break;
    case State::Playing:
        m_output->pause();
        m_state = State::Paused;
        break;
    case State::Paused:
        m_output->start();
        m_state = State::Playing;
        break;
    }
    return succeed();
}

bool MMC::stop()
{
    if (settleEndedStream())
        emitLater([this] { Q_EMIT songEnded(); });
    if (m_state == State::NotOpen)
        return fail(QStringLiteral("No file is open"));
    ++m_generation;
    halt(State::Stopped);
    return succeed();
}

void MMC::statusTick()
{
    // A song heard to its end is told before the mode, so that the handlers'
    // next song is what the status carries.
    if (settleEndedStream())
        Q_EMIT songEnded();
    Q_EMIT statusUpdate(mode());
}

bool MMC::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

bool MMC::succeed()
{
    m_error.clear();
    return true;
}

// The medium ends once its last frame was heard, not when it was handed over:
// a second-long buffer at the server still plays on.
bool MMC::streamEnded() const
{
    if (!m_producerDone.load(std::memory_order_acquire))
        return false;
    if (m_readFailed.load(std::memory_order_acquire) || !m_ring)
        return true;
    return drained() && m_output->allHeard();
}

bool MMC::settleEndedStream()
{
    if (m_state != State::Playing)
        return false;
    const bool lost = !m_output->isOpen();
    if (!lost && !streamEnded())
        return false;
    const bool ended = !lost && !m_readFailed.load(std::memory_order_acquire);
    halt(State::Stopped);
    if (lost)
        fail(QStringLiteral("The sound output was lost: ") % m_output->errorString());
    return ended;
}

void MMC::emitLater(std::function<void()> emit)
{
    const quint64 now = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, now, emit = std::move(emit)] {
            if (now == m_generation)
                emit();
        },
        Qt::QueuedConnection);
}

// Nothing more is heard or decoded; the stream stays for the next song until
// the idle timer closes it.
void MMC::halt(State next)
{
    silence();
    stopDecoding();
    m_state = next;
    m_idleTimer->start();
}

void MMC::silence()
{
    if (!m_output->isOpen())
        return;
    m_output->pause();
    m_output->flush();
}

void MMC::startDecoding(qint64 startFrame)
{
    m_ring->reset();
    m_startFrame = startFrame;
    m_framesHanded.store(0, std::memory_order_relaxed);
    m_producerDone.store(false, std::memory_order_relaxed);
    m_readFailed.store(false, std::memory_order_relaxed);
    m_stopRequested.store(false, std::memory_order_relaxed);
    m_decodeThread = std::thread([this, startFrame] { decodeLoop(startFrame); });
}

void MMC::stopDecoding()
{
    if (!m_decodeThread.joinable())
        return;
    {
        std::lock_guard lock(m_wakeLock);
        m_stopRequested.store(true, std::memory_order_relaxed);
    }
    m_wake.notify_all();
    m_decodeThread.join();
}

void MMC::decodeLoop(qint64 startFrame)
{
    const auto finish = [this](bool failed) {
        m_readFailed.store(failed, std::memory_order_release);
        m_producerDone.store(true, std::memory_order_release);
    };
    if (!m_decoder->seek(startFrame)) {
        finish(true);
        return;
    }
    const auto samplesPerFrame = static_cast<std::size_t>(channels());
    // Refill in batches: once half the ring is free, fill it up; in between sleep
    // for an eighth of the ring's duration, so that the thread wakes a few times a
    // second and still has well over a third of the ring in hand when it refills.
    const std::size_t refillRoom = m_ring->capacity() / 2;
    const auto nap = std::chrono::milliseconds(
        std::max<qint64>(5, static_cast<qint64>(m_ring->capacity() / 8) * 1000 / std::max(1, sampleRate())));
    bool filling = true;
    while (!m_stopRequested.load(std::memory_order_relaxed)) {
        const std::size_t writable = m_ring->writable();
        if (writable < static_cast<std::size_t>(ChunkFrames))
            filling = false;
        else if (writable >= refillRoom)
            filling = true;
        if (!filling) {
            // Wait for the output to drain, or for a stop.
            std::unique_lock lock(m_wakeLock);
            m_wake.wait_for(lock, nap, [this] { return m_stopRequested.load(std::memory_order_relaxed); });
            continue;
        }
        // Decode straight into the ring, saving a copy.
        std::size_t room = 0;
        float *region = m_ring->writeRegion(&room);
        const qint64 count
            = m_decoder->read(region, std::min<qint64>(ChunkFrames, static_cast<qint64>(room)));
        if (count <= 0) {
            finish(count < 0);
            return;
        }
        clampToFullScale(region, static_cast<std::size_t>(count) * samplesPerFrame);
        m_ring->commitWrite(static_cast<std::size_t>(count));
    }
}

std::size_t MMC::render(float *target, std::size_t frames) noexcept
{
    std::size_t count = 0;
    // After a read error nothing more plays, even what the ring still holds.
    if (!m_readFailed.load(std::memory_order_acquire))
        count = m_ring->read(target, frames);
    const auto channels = static_cast<std::size_t>(m_ring->channels());
    std::fill(target + count * channels, target + frames * channels, 0.0f);
    m_framesHanded.store(m_framesHanded.load(std::memory_order_relaxed) + static_cast<qint64>(count),
        std::memory_order_release);
    return count;
}

bool MMC::drained() const noexcept
{
    return m_producerDone.load(std::memory_order_acquire)
        && (m_readFailed.load(std::memory_order_acquire) || !m_ring || m_ring->readable() == 0);
}

void MMC::wakeProducer()
{
    m_wake.notify_one();
}
