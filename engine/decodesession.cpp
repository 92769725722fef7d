// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decodesession.h"

#include "engine/bufferedsource.h"
#include "engine/bytesource.h"
#include "engine/cancellablesource.h"
#include "engine/decoder.h"
#include "engine/opendecoder.h"
#include "engine/playbackfeed.h"
#include "engine/samplesafety.h"
#include "engine/sharedoutput.h"
#include "engine/tagreader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// A text of its own for a report: its data is shared with no string of this
// thread, so that only the device's thread ever drops it. (ThreadSanitizer
// cannot see the ordering of a count dropped inside the uninstrumented Qt.)
QString ownCopy(const QString &text)
{
    return QString(text.constData(), text.size());
}

// Frames decoded before the stream starts: enough not to start short, few
// enough to start at once.
constexpr qint64 ChunkFrames = 4096;
// Frames the decoder is asked for at a time afterwards: big reads, so that slow
// storage (a share, a disk that answers each call late) keeps up too.
constexpr qint64 RefillFrames = 16384;

qint64 framesToMs(qint64 frames, int rate)
{
    return rate > 0 ? frames * 1000 / rate : 0;
}

const QEvent::Type ReportType = static_cast<QEvent::Type>(QEvent::registerEventType());

// A report on its way to the device's thread.
class ReportEvent : public QEvent
{
public:
    explicit ReportEvent(std::function<void()> report)
        : QEvent(ReportType)
        , m_report(std::move(report))
    {
    }
    std::function<void()> take() { return std::move(m_report); }

private:
    std::function<void()> m_report;
};

// Takes the reports on the device's thread. The event is made and posted, and
// later opened, under the mailbox's lock: that is what orders the two threads'
// access to it (Qt's own queue does too, but not in a way that the thread
// sanitizer can see).
class ReportReceiver : public QObject
{
public:
    ReportReceiver(QObject *parent, std::mutex *handOver)
        : QObject(parent)
        , m_handOver(handOver)
    {
    }
    bool event(QEvent *event) override
    {
        std::function<void()> report;
        {
            std::lock_guard lock(*m_handOver);
            if (event->type() != ReportType)
                return QObject::event(event);
            report = static_cast<ReportEvent *>(event)->take();
        }
        report();
        return true;
    }

private:
    std::mutex *m_handOver;
};

} // namespace

DecodeSession::Mailbox::Mailbox(QObject *device, Listener *listener)
    : m_receiver(new ReportReceiver(device, &m_lock))
    , m_listener(listener)
{
}

void DecodeSession::Mailbox::detach()
{
    std::lock_guard lock(m_lock);
    m_receiver = nullptr;
    m_listener = nullptr;
}

void DecodeSession::Mailbox::post(std::function<void(Listener &)> report)
{
    std::lock_guard lock(m_lock);
    if (!m_receiver)
        return;
    // An event posted to a receiver that is destroyed before it runs is dropped with it.
    QCoreApplication::postEvent(m_receiver,
        new ReportEvent([listener = m_listener, report = std::move(report)] { report(*listener); }));
}

DecodeSession::DecodeSession(quint64 id, const QString &path, std::shared_ptr<SharedOutput> output,
    std::shared_ptr<Mailbox> mailbox, SourceOpener opener)
    : m_id(id)
    // A copy of its own: the thread never shares the device's strings.
    , m_path(path.constData(), path.size())
    , m_output(std::move(output))
    , m_mailbox(std::move(mailbox))
    , m_opener(std::move(opener))
    , m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
}

DecodeSession::~DecodeSession() = default;

void DecodeSession::play(quint64 play, qint64 fromMs)
{
    {
        std::lock_guard lock(m_output->wakeLock());
        m_request = Request { play, fromMs };
    }
    m_output->wake().notify_all();
}

void DecodeSession::cancel()
{
    m_cancelled->store(true, std::memory_order_release);
    m_output->wakeAll();
}

bool DecodeSession::ended(quint64 play) const
{
    return cancelled() || !m_output->isActive(play);
}

void DecodeSession::run()
{
    QString error;
    std::unique_ptr<Decoder> decoder = openSong(&error);
    if (cancelled())
        return;
    if (!decoder) {
        m_mailbox->post(
            [id = m_id, error = ownCopy(error)](Listener &listener) { listener.songFailed(id, error); });
        return;
    }
    m_decoder = std::move(decoder);
    m_medium = { m_decoder->sampleRate(), m_decoder->channels(), m_decoder->lengthFrames() };
    m_mailbox->post([id = m_id, medium = m_medium](Listener &listener) { listener.songOpened(id, medium); });
    while (const std::optional<Request> request = nextRequest())
        playFrom(*request);
    // Freed here, not on the device's thread: closing a file can wait too.
    m_decoder.reset();
}

std::unique_ptr<Decoder> DecodeSession::openSong(QString *error)
{
    std::unique_ptr<ByteSource> source = m_opener(m_path, error);
    if (!source) {
        if (error->isEmpty())
            *error = QStringLiteral("The file could not be opened");
        return nullptr;
    }
    // Read in blocks of 64 KiB: the decoders' many small reads (a WAV header is read
    // a few bytes at a time) cost no call each, which slow storage makes dear.
    auto buffered = std::make_unique<BufferedSource>(
        std::make_unique<CancellableSource>(std::move(source), m_cancelled));
    std::unique_ptr<Decoder> decoder = openDecoder(std::move(buffered), error, m_output->maxChannels());
    if (!decoder && error->isEmpty())
        *error = QStringLiteral("The file could not be opened");
    return decoder;
}

std::optional<DecodeSession::Request> DecodeSession::nextRequest()
{
    std::unique_lock lock(m_output->wakeLock());
    m_output->wake().wait(lock, [this] { return cancelled() || m_request.has_value(); });
    if (cancelled())
        return std::nullopt;
    return std::exchange(m_request, std::nullopt);
}

void DecodeSession::failPlay(quint64 play, const QString &reason)
{
    if (ended(play))
        return;
    m_mailbox->post(
        [play, reason = ownCopy(reason)](Listener &listener) { listener.playFailed(play, reason); });
}

void DecodeSession::playFrom(const Request &request)
{
    const quint64 play = request.play;
    if (ended(play))
        return;
    const int rate = m_medium.sampleRate;
    const qint64 first = std::clamp<qint64>(request.fromMs * rate / 1000, 0, m_medium.lengthFrames);
    if (!m_decoder->seek(first)) {
        failPlay(play, m_decoder->errorString());
        return;
    }
    // A second at least, and room for a few chunks.
    const std::size_t ringFrames = std::max<std::size_t>(std::size_t(rate), 4 * ChunkFrames);
    auto feed = std::make_shared<PlaybackFeed>(
        rate, m_medium.channels, ringFrames, [output = m_output.get()] { output->wakeAll(); },
        m_output->gain());
    feed->addSong(m_id, first);
    // A chunk in hand before the stream starts, so that it does not start short.
    if (!fill(*feed, play, ChunkFrames))
        return;
    QString error;
    switch (m_output->start(play, feed, &error)) {
    case SharedOutput::Start::Superseded:
        return;
    case SharedOutput::Start::Failed:
        failPlay(play, error);
        return;
    case SharedOutput::Start::Started:
        break;
    }
    decodeLoop(feed, play);
}

// Decodes up to maxFrames frames straight into the ring, as far as it has room;
// false when the play is over (failed, ended or cancelled).
bool DecodeSession::fill(PlaybackFeed &feed, quint64 play, qint64 maxFrames)
{
    FrameRing &ring = feed.ring();
    const auto samplesPerFrame = static_cast<std::size_t>(feed.channels());
    qint64 done = 0;
    while (!feed.finished() && done < maxFrames && ring.writable() >= std::size_t(ChunkFrames)) {
        if (ended(play))
            return false;
        std::size_t room = 0;
        float *region = ring.writeRegion(&room);
        const qint64 count
            = m_decoder->read(region, std::min<qint64>({ RefillFrames, qint64(room), maxFrames - done }));
        if (count < 0) {
            feed.finish(true);
            failPlay(play, m_decoder->errorString());
            return false;
        }
        if (count == 0) {
            feed.finish(false);
            break;
        }
        clampToFullScale(region, static_cast<std::size_t>(count) * samplesPerFrame);
        feed.commit(static_cast<std::size_t>(count));
        done += count;
    }
    return !ended(play);
}

// Read once the song plays and its ring is full: the tags' reads then cost the
// sound nothing, even on slow storage.
void DecodeSession::readTags()
{
    m_tagsRead = true;
    SongTags tags = TagReader().read(m_path);
    // Moved, so that no text of it is shared with this thread (see ownCopy()).
    if (!cancelled())
        m_mailbox->post(
            [id = m_id, tags = std::move(tags)](Listener &listener) { listener.tagsFound(id, tags); });
}

void DecodeSession::decodeLoop(const std::shared_ptr<PlaybackFeed> &feed, quint64 play)
{
    const FrameRing &ring = feed->ring();
    const int rate = feed->sampleRate();
    // Refill in batches: once half the ring is free, fill it up; sooner only when
    // the output runs short (it wakes us then).
    const std::size_t refillRoom = ring.capacity() / 2;
    const std::size_t lowWater = ring.capacity() / 4;
    while (!ended(play)) {
        if (!feed->finished() && (ring.writable() >= refillRoom || ring.readable() < lowWater)) {
            if (!fill(*feed, play, std::numeric_limits<qint64>::max()))
                return;
        }
        if (!m_tagsRead)
            readTags();
        const SharedOutput::Progress progress = m_output->progress(play);
        if (progress.lost) {
            failPlay(play, QStringLiteral("The sound output was lost: ") % m_output->errorString());
            return;
        }
        if (feed->finished() && progress.allHeard) {
            if (!ended(play))
                m_mailbox->post([play](Listener &listener) { listener.playEnded(play); });
            return;
        }
        if (m_output->isPaused()) {
            // Nothing drains while paused: sleep until resumed.
            sleep(
                play, [this] { return !m_output->isPaused(); }, -1);
            continue;
        }
        qint64 napMs = 0;
        if (feed->finished()) {
            // Waiting for the last frame to be heard: close to it, look often.
            const qint64 left
                = qint64(ring.readable()) + std::max<qint64>(0, feed->handed() - progress.heard);
            const qint64 leftMs = framesToMs(left, rate);
            napMs = leftMs > 10 ? leftMs - 5 : 2;
        } else {
            const std::size_t writable = ring.writable();
            napMs = writable < refillRoom
                ? std::max<qint64>(1, framesToMs(qint64(refillRoom - writable), rate))
                : 1;
        }
        sleep(play, nullptr, napMs);
    }
}

// Sleeps until `woken` holds (when given), for at most `ms` (-1: no bound), or
// until the play ends; any wake-up ends it early (the output running short).
void DecodeSession::sleep(quint64 play, const std::function<bool()> &woken, qint64 ms)
{
    std::unique_lock lock(m_output->wakeLock());
    const auto done = [&] { return ended(play) || (woken && woken()); };
    if (done())
        return;
    if (ms < 0)
        m_output->wake().wait(lock, done);
    else
        m_output->wake().wait_for(lock, std::chrono::milliseconds(ms));
}
