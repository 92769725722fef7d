// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/decodesession.h"

#include "engine/sources/bufferedsource.h"
#include "engine/sources/bytesource.h"
#include "engine/sources/cancellablesource.h"
#include "engine/decoding/decoder.h"
#include "engine/decoding/opendecoder.h"
#include "engine/player/playbackfeed.h"
#include "engine/decoding/samplesafety.h"
#include "engine/player/sharedoutput.h"
#include "engine/tags/tagreader.h"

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
// enough to start at once; and the least room the ring is filled for.
constexpr qint64 ChunkFrames = 4096;
// Frames the decoder is asked for at a time afterwards: big reads, so that slow
// storage (a share, a disk that answers each call late) keeps up too.
constexpr qint64 RefillFrames = 16384;
// A song at its end whose next song is not open yet waits for it until this
// much of what was left to hear when its last frame was decoded is left; then it
// ends its feed. The wait is counted by the clock, not by what the output says
// is left: a sound server may hold back the tail of a stream that runs short
// until the stream is drained, and then that count never runs down.
constexpr qint64 WaitForNextUntilMs = 50;
// What an output's count of the frames it holds may be off by.
constexpr qint64 LastFrameJitterMs = 2;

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
    , m_path(ownCopy(path))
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
        m_request = Request { play, fromMs, -1 };
    }
    m_output->wake().notify_all();
}

void DecodeSession::playFromFrame(quint64 play, qint64 frame)
{
    {
        std::lock_guard lock(m_output->wakeLock());
        m_request = Request { play, 0, frame };
    }
    m_output->wake().notify_all();
}

void DecodeSession::cancel()
{
    m_cancelled->store(true, std::memory_order_release);
    m_output->wakeAll();
}

bool DecodeSession::cancelUnlessFollowing()
{
    {
        std::lock_guard lock(m_output->wakeLock());
        if (m_following)
            return false;
        m_cancelled->store(true, std::memory_order_release);
    }
    m_output->wake().notify_all();
    return true;
}

void DecodeSession::setNext(std::shared_ptr<DecodeSession> next)
{
    {
        std::lock_guard lock(m_output->wakeLock());
        m_next = std::move(next);
    }
    // A song waiting at its end for its next one looks again.
    m_output->wake().notify_all();
}

DecodeSession::TakeOver DecodeSession::takeOver(const std::shared_ptr<PlaybackFeed> &feed, quint64 play)
{
    {
        std::lock_guard lock(m_output->wakeLock());
        if (cancelled() || m_gaveUp)
            return TakeOver::Never;
        if (!m_opened)
            return TakeOver::NotYet;
        if (m_medium.sampleRate != feed->sampleRate() || m_medium.channels != feed->channels() || m_busy
            || m_request || m_handover)
            return TakeOver::Never;
        m_handover = Handover { feed, play };
        m_following = true;
    }
    m_output->wake().notify_all();
    return TakeOver::Taken;
}

bool DecodeSession::ended(quint64 play) const
{
    return cancelled() || !m_output->isActive(play);
}

void DecodeSession::run()
{
    QString error;
    std::unique_ptr<Decoder> decoder = openSong(&error);
    if (cancelled() || !decoder) {
        {
            std::lock_guard lock(m_output->wakeLock());
            m_gaveUp = true;
        }
        m_output->wakeAll();
        if (!cancelled())
            m_mailbox->post(
                [id = m_id, error = ownCopy(error)](Listener &listener) { listener.songFailed(id, error); });
        return;
    }
    m_decoder = std::move(decoder);
    m_atStart = true;
    m_medium = { m_decoder->sampleRate(), m_decoder->channels(), m_decoder->lengthFrames() };
    m_mailbox->post([id = m_id, medium = m_medium](Listener &listener) { listener.songOpened(id, medium); });
    {
        std::lock_guard lock(m_output->wakeLock());
        m_opened = true;
    }
    // The song before, waiting at its end for this one, looks again.
    m_output->wakeAll();
    while (const std::optional<Work> work = nextWork()) {
        if (work->handover)
            goOn(*work->handover);
        else
            playFrom(*work->request);
        std::lock_guard lock(m_output->wakeLock());
        m_busy = false;
        m_following = false;
    }
    {
        std::lock_guard lock(m_output->wakeLock());
        m_next.reset();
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
    std::unique_ptr<Decoder> decoder = openDecoder(std::move(buffered), error, m_output->maxChannels());
    if (!decoder && error->isEmpty())
        *error = QStringLiteral("The file could not be opened");
    return decoder;
}

std::optional<DecodeSession::Work> DecodeSession::nextWork()
{
    std::unique_lock lock(m_output->wakeLock());
    m_output->wake().wait(lock, [this] { return cancelled() || m_request || m_handover; });
    if (cancelled())
        return std::nullopt;
    m_busy = true;
    return Work { std::exchange(m_request, std::nullopt), std::exchange(m_handover, std::nullopt) };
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
    const qint64 asked = request.fromFrame >= 0 ? request.fromFrame : request.fromMs * rate / 1000;
    const qint64 first = std::clamp<qint64>(asked, 0, m_medium.lengthFrames);
    if (!m_decoder->seek(first)) {
        failPlay(play, m_decoder->errorString());
        return;
    }
    m_atStart = first == 0;
    m_songDone = false;
    // A second at least, and room for a few chunks.
    const std::size_t ringFrames = std::max<std::size_t>(std::size_t(rate), 4 * ChunkFrames);
    auto feed = std::make_shared<PlaybackFeed>(
        rate, m_medium.channels, ringFrames, [output = m_output.get()] { output->wakeAll(); },
        m_output->gain());
    feed->addSong(m_id, first);
    if (fill(*feed, play, ChunkFrames) == Fill::Over)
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
    decodeLoop(feed, play, -1);
}

// The song before this one handed over its feed at its end: this song's frames
// follow its last one, and the play goes on here.
void DecodeSession::goOn(const Handover &handover)
{
    if (ended(handover.play))
        return;
    if (!m_atStart && !m_decoder->seek(0)) {
        handover.feed->finish(true);
        failPlay(handover.play, m_decoder->errorString());
        return;
    }
    m_atStart = true;
    m_songDone = false;
    const qint64 firstHeard = handover.feed->written();
    handover.feed->addSong(m_id, 0);
    decodeLoop(handover.feed, handover.play, firstHeard);
}

// At the end of the song: hands the feed to the next song when it can take it;
// else ends the feed when no next song will, or there is no time left to wait.
bool DecodeSession::handOver(const std::shared_ptr<PlaybackFeed> &feed, quint64 play, bool noTimeLeft)
{
    std::shared_ptr<DecodeSession> next;
    {
        std::lock_guard lock(m_output->wakeLock());
        next = m_next;
    }
    const TakeOver taken = next ? next->takeOver(feed, play) : TakeOver::NotYet;
    if (taken == TakeOver::Taken)
        return true;
    if (taken == TakeOver::Never || noTimeLeft)
        feed->finish(false);
    return false;
}

// Decodes up to maxFrames frames straight into the ring, as far as it has room.
DecodeSession::Fill DecodeSession::fill(PlaybackFeed &feed, quint64 play, qint64 maxFrames)
{
    FrameRing &ring = feed.ring();
    const auto samplesPerFrame = static_cast<std::size_t>(feed.channels());
    qint64 done = 0;
    while (!m_songDone && done < maxFrames && ring.writable() >= std::size_t(ChunkFrames)) {
        if (ended(play))
            return Fill::Over;
        std::size_t room = 0;
        float *region = ring.writeRegion(&room);
        const qint64 count
            = m_decoder->read(region, std::min<qint64>({ RefillFrames, qint64(room), maxFrames - done }));
        m_atStart = false;
        if (count < 0) {
            feed.finish(true);
            failPlay(play, m_decoder->errorString());
            return Fill::Over;
        }
        if (count == 0) {
            m_songDone = true;
            break;
        }
        clampToFullScale(region, static_cast<std::size_t>(count) * samplesPerFrame);
        feed.commit(static_cast<std::size_t>(count));
        done += count;
    }
    if (ended(play))
        return Fill::Over;
    return m_songDone ? Fill::SongDone : Fill::Room;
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

// `firstHeard`: where in the feed this song's first frame lies, to be told when
// it is heard (-1: the song began the feed).
void DecodeSession::decodeLoop(const std::shared_ptr<PlaybackFeed> &feed, quint64 play, qint64 firstHeard)
{
    const FrameRing &ring = feed->ring();
    const int rate = feed->sampleRate();
    // Refill in batches: once half the ring is free, fill it up; sooner only when
    // the output runs short (it wakes us then).
    const std::size_t refillRoom = ring.capacity() / 2;
    const std::size_t lowWater = ring.capacity() / 4;
    // Close to a moment to tell, look often.
    const auto napUntil = [](qint64 ms) { return ms > 10 ? ms - 5 : 2; };
    // Once every frame is handed over, the last one is heard when the output's
    // count of what it holds says, where that count runs down in real time (the
    // least of its estimates since, a couple of milliseconds added for their
    // jitter): a sound server's word that a drained stream has played comes some
    // 20 ms after that, and its count stops short of zero meanwhile.
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> lastHeardAt;
    // Until when a song at its end waits for its next one, counted from what was
    // left to hear when its last frame was decoded.
    constexpr Clock::time_point NotWaiting = Clock::time_point::max();
    Clock::time_point waitForNextUntil = NotWaiting;
    const auto msUntil = [](Clock::time_point when) {
        return std::max<qint64>(1, std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count());
    };
    while (!ended(play)) {
        if (!m_songDone && (ring.writable() >= refillRoom || ring.readable() < lowWater)) {
            if (fill(*feed, play, std::numeric_limits<qint64>::max()) == Fill::Over)
                return;
        }
        const SharedOutput::Progress progress = m_output->progress(play);
        if (progress.lost) {
            failPlay(play, QStringLiteral("The sound output was lost: ") % m_output->errorString());
            return;
        }
        const qint64 unheard = std::max<qint64>(0, feed->handed() - progress.heard);
        const qint64 leftMs = framesToMs(qint64(ring.readable()) + unheard, rate);
        if (m_songDone && !feed->finished()) {
            if (waitForNextUntil == NotWaiting)
                waitForNextUntil = Clock::now()
                    + std::chrono::milliseconds(std::max<qint64>(0, leftMs - WaitForNextUntilMs));
            if (handOver(feed, play, Clock::now() >= waitForNextUntil))
                return; // the next song's thread goes on with the feed
        }
        if (!m_tagsRead)
            readTags();
        if (firstHeard >= 0 && progress.started && progress.heard >= firstHeard) {
            m_mailbox->post([play, id = m_id](Listener &listener) { listener.songFollows(play, id); });
            firstHeard = -1;
        }
        if (feed->finished() && progress.countsInRealTime && ring.readable() == 0 && !m_output->isPaused()) {
            const Clock::time_point estimate
                = Clock::now() + std::chrono::milliseconds(leftMs + LastFrameJitterMs);
            lastHeardAt = lastHeardAt ? std::min(*lastHeardAt, estimate) : estimate;
        }
        const bool allHeard = progress.allHeard || (lastHeardAt && Clock::now() >= *lastHeardAt);
        if (feed->finished() && allHeard) {
            if (!ended(play))
                m_mailbox->post([play](Listener &listener) { listener.playEnded(play); });
            return;
        }
        if (m_output->isPaused()) {
            // Nothing drains while paused: sleep until resumed, and count again then.
            lastHeardAt.reset();
            waitForNextUntil = NotWaiting;
            sleep(
                play, [this] { return !m_output->isPaused(); }, -1);
            continue;
        }
        qint64 napMs = 0;
        if (feed->finished()) {
            // Waiting for the last frame to be heard.
            napMs = lastHeardAt ? msUntil(*lastHeardAt) : napUntil(leftMs);
        } else if (m_songDone) {
            // Waiting for the next song to open (it wakes us), while there is time.
            napMs = msUntil(waitForNextUntil);
        } else {
            const std::size_t writable = ring.writable();
            napMs = writable < refillRoom
                ? std::max<qint64>(1, framesToMs(qint64(refillRoom - writable), rate))
                : 1;
        }
        if (firstHeard >= 0)
            napMs = std::min(napMs, napUntil(framesToMs(firstHeard - progress.heard, rate)));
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
