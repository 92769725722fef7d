// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/decodesession.h"

#include "engine/decoding/decoder.h"
#include "engine/decoding/opendecoder.h"
#include "engine/decoding/samplesafety.h"
#include "engine/player/playbackfeed.h"
#include "engine/player/wakeword.h"
#include "engine/sources/bufferedsource.h"
#include "engine/sources/bytesource.h"
#include "engine/sources/cancellablesource.h"
#include "engine/tags/covercache.h"
#include "engine/tags/readsongtags.h"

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

// The least room the ring is filled for.
constexpr qint64 ChunkFrames = qint64(PlaybackFeed::FirstChunkFrames);
// Frames the decoder is asked for at a time: big reads, so that slow storage (a
// share, a disk that answers each call late) keeps up too.
constexpr qint64 RefillFrames = 16384;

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

DecodeSession::DecodeSession(
    quint64 id, const QString &path, int maxChannels, std::shared_ptr<Mailbox> mailbox, SourceOpener opener)
    : m_id(id)
    // A copy of its own: the thread never shares the device's strings.
    , m_path(ownCopy(path))
    , m_maxChannels(maxChannels)
    , m_mailbox(std::move(mailbox))
    , m_opener(std::move(opener))
    , m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
}

DecodeSession::~DecodeSession() = default;

DecodeSession::Status DecodeSession::status() const
{
    std::lock_guard lock(m_lock);
    return m_status;
}

DecodeSession::Medium DecodeSession::medium() const
{
    std::lock_guard lock(m_lock);
    return m_medium;
}

void DecodeSession::wakeWhenOpen(const std::shared_ptr<WakeWord> &word)
{
    {
        std::lock_guard lock(m_lock);
        if (m_status == Status::Opening) {
            m_openWatchers.push_back(word);
            return;
        }
    }
    word->notify();
}

void DecodeSession::setStatus(Status status)
{
    std::vector<std::weak_ptr<WakeWord>> watchers;
    {
        std::lock_guard lock(m_lock);
        m_status = status;
        watchers.swap(m_openWatchers);
    }
    for (const std::weak_ptr<WakeWord> &watcher : watchers)
        if (const std::shared_ptr<WakeWord> word = watcher.lock())
            word->notify();
}

bool DecodeSession::fill(std::shared_ptr<PlaybackFeed> feed, quint64 play, qint64 firstFrame, bool joining)
{
    {
        std::lock_guard lock(m_lock);
        if (cancelled() || m_status != Status::Open)
            return false;
        if (joining && m_filling && !m_filling->abandoned())
            return false;
        m_request = Request { std::move(feed), play, std::clamp<qint64>(firstFrame, 0, m_medium.lengthFrames),
            joining };
    }
    wake();
    return true;
}

bool DecodeSession::isJoined() const
{
    std::lock_guard lock(m_lock);
    return m_joined && m_filling && !m_filling->abandoned();
}

void DecodeSession::cancel()
{
    m_cancelled->store(true, std::memory_order_release);
    wake();
}

void DecodeSession::failUnstarted(const QString &reason)
{
    setStatus(Status::Failed);
    m_mailbox->post(
        [id = m_id, reason = ownCopy(reason)](Listener &listener) { listener.songFailed(id, reason); });
}

bool DecodeSession::cancelUnlessJoined()
{
    {
        std::lock_guard lock(m_lock);
        if (m_joined && m_filling && !m_filling->abandoned())
            return false;
        m_cancelled->store(true, std::memory_order_release);
    }
    wake();
    return true;
}

// Rouses the thread wherever it waits: for a request, or for room in a feed.
void DecodeSession::wake()
{
    std::shared_ptr<PlaybackFeed> filling;
    {
        std::lock_guard lock(m_lock);
        filling = m_filling;
    }
    m_requested.notify_all();
    if (filling)
        filling->producerWake().notify();
}

void DecodeSession::run()
{
    QString error;
    std::unique_ptr<Decoder> decoder = openSong(&error);
    if (cancelled() || !decoder) {
        setStatus(Status::Failed);
        if (!cancelled())
            m_mailbox->post(
                [id = m_id, error = ownCopy(error)](Listener &listener) { listener.songFailed(id, error); });
        return;
    }
    m_decoder = std::move(decoder);
    m_decoderAt = 0;
    const Medium medium { m_decoder->sampleRate(), m_decoder->channels(), m_decoder->lengthFrames() };
    {
        std::lock_guard lock(m_lock);
        m_medium = medium;
    }
    m_mailbox->post([id = m_id, medium](Listener &listener) { listener.songOpened(id, medium); });
    setStatus(Status::Open);
    while (const std::optional<Request> request = nextRequest())
        serve(*request);
    {
        std::lock_guard lock(m_lock);
        m_filling.reset();
    }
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
    std::unique_ptr<Decoder> decoder = openDecoder(std::move(buffered), error, m_maxChannels);
    if (!decoder && error->isEmpty())
        *error = QStringLiteral("The file could not be opened");
    return decoder;
}

std::optional<DecodeSession::Request> DecodeSession::nextRequest()
{
    std::unique_lock lock(m_lock);
    m_requested.wait(lock, [this] { return cancelled() || m_request; });
    if (cancelled())
        return std::nullopt;
    Request request = *std::exchange(m_request, std::nullopt);
    m_filling = request.feed;
    m_fillingPlay = request.play;
    m_joined = request.joining;
    return request;
}

// The feed is no longer this thread's to fill: the song was cancelled, the play
// is over, or another request came.
bool DecodeSession::superseded(const Request &request)
{
    if (cancelled() || request.feed->abandoned())
        return true;
    std::lock_guard lock(m_lock);
    return m_request.has_value();
}

void DecodeSession::failPlay(const Request &request, const QString &reason)
{
    if (superseded(request))
        return;
    request.feed->fail();
    m_mailbox->post([play = request.play, reason = ownCopy(reason)](
                        Listener &listener) { listener.playFailed(play, reason); });
}

void DecodeSession::serve(const Request &request)
{
    if (m_decoderAt != request.firstFrame) {
        if (!m_decoder->seek(request.firstFrame)) {
            failPlay(request, m_decoder->errorString());
            return;
        }
        m_decoderAt = request.firstFrame;
    }
    PlaybackFeed &feed = *request.feed;
    // A first chunk, told at once, so that the stream starts without waiting for
    // the whole ring.
    Fill result = decodeInto(feed, request, ChunkFrames);
    feed.wakeWatcher();
    while (result == Fill::Room) {
        const std::uint32_t seen = feed.producerWake().value();
        if (superseded(request))
            return;
        feed.refillDone();
        if (feed.ring().writable() >= std::size_t(ChunkFrames)) {
            result = decodeInto(feed, request, std::numeric_limits<qint64>::max());
            // Read once the ring is first full: the tags' reads then cost the sound
            // nothing, even on slow storage.
            if (!m_tagsRead && result != Fill::Over)
                readTags();
            continue;
        }
        // Until the output has freed half the ring (it rouses us then), or more work comes.
        feed.producerWake().wait(seen, -1);
    }
    if (result == Fill::SongDone && !m_tagsRead)
        readTags();
}

// Decodes up to maxFrames frames straight into the ring, as far as it has room.
DecodeSession::Fill DecodeSession::decodeInto(PlaybackFeed &feed, const Request &request, qint64 maxFrames)
{
    FrameRing &ring = feed.ring();
    const auto samplesPerFrame = static_cast<std::size_t>(feed.channels());
    qint64 done = 0;
    while (done < maxFrames && ring.writable() >= std::size_t(ChunkFrames)) {
        if (superseded(request))
            return Fill::Over;
        std::size_t room = 0;
        float *region = ring.writeRegion(&room);
        const qint64 count
            = m_decoder->read(region, std::min<qint64>({ RefillFrames, qint64(room), maxFrames - done }));
        if (count < 0) {
            m_decoderAt = -1;
            failPlay(request, m_decoder->errorString());
            return Fill::Over;
        }
        if (count == 0) {
            m_decoderAt = -1;
            if (superseded(request))
                return Fill::Over;
            feed.markDecodedToEnd();
            return Fill::SongDone;
        }
        if (m_decoderAt >= 0)
            m_decoderAt += count;
        clampToFullScale(region, static_cast<std::size_t>(count) * samplesPerFrame);
        feed.commit(static_cast<std::size_t>(count));
        done += count;
    }
    return superseded(request) ? Fill::Over : Fill::Room;
}

// Moved, so that no text of it is shared with this thread (see ownCopy()).
void DecodeSession::readTags()
{
    m_tagsRead = true;
    SongTags tags = readSongTags(m_path, CoverCache::user());
    if (!cancelled())
        m_mailbox->post(
            [id = m_id, tags = std::move(tags)](Listener &listener) { listener.tagsFound(id, tags); });
}
