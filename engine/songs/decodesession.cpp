// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/songs/decodesession.h"

#include "engine/decoding/decoder.h"
#include "engine/decoding/opendecoder.h"
#include "engine/link/feedwriter.h"
#include "engine/link/wakeword.h"
#include "engine/songs/frameconverter.h"
#include "engine/songs/songreports.h"
#include "engine/sources/bufferedsource.h"
#include "engine/sources/bytesource.h"
#include "engine/sources/cancellablesource.h"
#include "engine/tags/tagreader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace {

// The least room the ring is filled for.
constexpr qint64 ChunkFrames = qint64(FeedWriter::FirstChunkFrames);
// Frames the decoder is asked for at a time: big reads, so that slow storage (a
// share, a disk that answers each call late) keeps up too.
constexpr qint64 RefillFrames = 16384;

} // namespace

DecodeSession::DecodeSession(quint64 id, const QString &path, int maxChannels,
    std::unique_ptr<SongReports> reports, SourceOpener opener)
    : SongSession(id, path, std::move(reports))
    , m_maxChannels(maxChannels)
    , m_opener(std::move(opener))
{
}

DecodeSession::~DecodeSession() = default;

bool DecodeSession::fill(std::shared_ptr<FeedWriter> feed, quint64 play, qint64 firstFrame, bool joining)
{
    {
        std::lock_guard guard(lock());
        if (cancelled() || statusLocked() != Status::Open)
            return false;
        if (joining && m_filling && !m_filling->abandoned())
            return false;
        m_request = Request { std::move(feed), play,
            std::clamp<qint64>(firstFrame, 0, mediumLocked().lengthFrames), joining };
    }
    wake();
    return true;
}

bool DecodeSession::isJoined() const
{
    std::lock_guard guard(lock());
    return m_joined && m_filling && !m_filling->abandoned();
}

void DecodeSession::cancel()
{
    markCancelled();
    wake();
}

bool DecodeSession::cancelUnlessJoined()
{
    {
        std::lock_guard guard(lock());
        if (m_joined && m_filling && !m_filling->abandoned())
            return false;
        markCancelled();
    }
    wake();
    return true;
}

// Rouses the thread wherever it waits: for a request, or for room in a feed.
void DecodeSession::wake()
{
    std::shared_ptr<FeedWriter> filling;
    {
        std::lock_guard guard(lock());
        filling = m_filling;
    }
    m_requested.notify_all();
    if (filling)
        filling->producerWake().notify();
}

void DecodeSession::run()
{
    if (m_cpuLimit)
        m_cpuLimit(OpenCpuSeconds);
    QString error;
    std::unique_ptr<Decoder> decoder = openSong(&error);
    if (cancelled() || !decoder) {
        setFailed();
        if (!cancelled())
            reports().failed(error);
        return;
    }
    m_decoder = std::move(decoder);
    m_decoderAt = 0;
    const Medium medium { m_decoder->sampleRate(), m_decoder->channels(), m_decoder->lengthFrames() };
    // Open before it is told: the answer, a play, may come before this thread
    // goes on from telling it (from the window's process, over the socket), and
    // a play for a song not yet open is refused.
    setOpen(medium);
    reports().opened(medium);
    while (const std::optional<Request> request = nextRequest())
        serve(*request);
    {
        std::lock_guard guard(lock());
        m_filling.reset();
    }
    // Freed here, not on the device's thread: closing a file can wait too.
    m_decoder.reset();
}

std::unique_ptr<Decoder> DecodeSession::openSong(QString *error)
{
    std::unique_ptr<ByteSource> source = m_opener(path(), error);
    if (!source) {
        if (error->isEmpty())
            *error = QStringLiteral("The file could not be opened");
        return nullptr;
    }
    // Read in blocks of 64 KiB: the decoders' many small reads (a WAV header is read
    // a few bytes at a time) cost no call each, which slow storage makes dear.
    auto buffered = std::make_unique<BufferedSource>(
        std::make_unique<CancellableSource>(std::move(source), cancelledFlag()));
    std::unique_ptr<Decoder> decoder = openDecoder(std::move(buffered), error, m_maxChannels);
    if (!decoder && error->isEmpty())
        *error = QStringLiteral("The file could not be opened");
    return decoder;
}

std::optional<DecodeSession::Request> DecodeSession::nextRequest()
{
    std::unique_lock guard(lock());
    m_requested.wait(guard, [this] { return cancelled() || m_request; });
    if (cancelled())
        return std::nullopt;
    Request request = *std::exchange(m_request, std::nullopt);
    m_filling = request.feed;
    m_joined = request.joining;
    return request;
}

// The feed is no longer this thread's to fill: the song was cancelled, the play
// is over, or another request came.
bool DecodeSession::superseded(const Request &request)
{
    if (cancelled() || request.feed->abandoned())
        return true;
    std::lock_guard guard(lock());
    return m_request.has_value();
}

void DecodeSession::failPlay(const Request &request, const QString &reason)
{
    if (superseded(request))
        return;
    request.feed->fail();
    reports().playFailed(request.play, reason);
}

void DecodeSession::serve(const Request &request)
{
    if (m_cpuLimit)
        m_cpuLimit(RefillCpuSeconds);
    if (m_decoderAt != request.firstFrame) {
        if (!m_decoder->seek(request.firstFrame)) {
            failPlay(request, m_decoder->errorString());
            return;
        }
        m_decoderAt = request.firstFrame;
    }
    FeedWriter &feed = *request.feed;
    // A song joined to a feed of another format is converted to it.
    const Medium own = medium();
    m_converter.reset();
    m_pending.clear();
    m_pendingAt = 0;
    m_converterDone = false;
    if (feed.sampleRate() != own.sampleRate || feed.channels() != own.channels) {
        QString error;
        m_converter = FrameConverter::create(
            own.sampleRate, own.channels, feed.sampleRate(), feed.channels(), &error);
        if (!m_converter) {
            failPlay(request, error);
            return;
        }
    }
    // A first chunk, told at once, so that the stream starts without waiting for
    // the whole ring.
    Fill result = decodeInto(feed, request, ChunkFrames);
    feed.wakeWatcher();
    while (result == Fill::Room) {
        const std::uint32_t seen = feed.producerWake().value();
        if (superseded(request))
            return;
        feed.refillDone();
        if (feed.writable() >= std::size_t(ChunkFrames)) {
            if (m_cpuLimit)
                m_cpuLimit(RefillCpuSeconds);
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
DecodeSession::Fill DecodeSession::decodeInto(FeedWriter &feed, const Request &request, qint64 maxFrames)
{
    if (m_converter)
        return decodeConverted(feed, request, maxFrames);
    qint64 done = 0;
    while (done < maxFrames && feed.writable() >= std::size_t(ChunkFrames)) {
        if (superseded(request))
            return Fill::Over;
        std::size_t room = 0;
        float *region = feed.writeRegion(&room);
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
        feed.commit(static_cast<std::size_t>(count));
        done += count;
    }
    return superseded(request) ? Fill::Over : Fill::Room;
}

// Through the converter: decoded into a buffer of the song's own format,
// converted, and written as the ring has room; what does not fit waits for the
// next refill.
DecodeSession::Fill DecodeSession::decodeConverted(FeedWriter &feed, const Request &request, qint64 maxFrames)
{
    const auto channels = std::size_t(feed.channels());
    qint64 done = 0;
    for (;;) {
        while (m_pendingAt < m_pending.size()) {
            std::size_t room = 0;
            float *region = feed.writeRegion(&room);
            const std::size_t frames = std::min(room, (m_pending.size() - m_pendingAt) / channels);
            if (frames == 0)
                return superseded(request) ? Fill::Over : Fill::Room;
            std::memcpy(region, m_pending.data() + m_pendingAt, frames * channels * sizeof(float));
            feed.commit(frames);
            m_pendingAt += frames * channels;
            done += qint64(frames);
        }
        m_pending.clear();
        m_pendingAt = 0;
        if (m_converterDone) {
            if (superseded(request))
                return Fill::Over;
            feed.markDecodedToEnd();
            return Fill::SongDone;
        }
        if (superseded(request))
            return Fill::Over;
        if (done >= maxFrames || feed.writable() < std::size_t(ChunkFrames))
            return Fill::Room;
        const Medium own = medium();
        m_decoded.resize(std::size_t(RefillFrames) * std::size_t(own.channels));
        const qint64 count = m_decoder->read(m_decoded.data(), RefillFrames);
        m_decoderAt = -1;
        if (count < 0) {
            failPlay(request, m_decoder->errorString());
            return Fill::Over;
        }
        const bool converted = count == 0 ? m_converter->flush(&m_pending)
                                          : m_converter->convert(m_decoded.data(), count, &m_pending);
        if (!converted) {
            failPlay(request, m_converter->errorString());
            return Fill::Over;
        }
        m_converterDone = count == 0;
    }
}

// The tags are read from a source of their own: the decoder's position stays.
void DecodeSession::readTags()
{
    m_tagsRead = true;
    QString error;
    const std::unique_ptr<ByteSource> source = m_opener(path(), &error);
    if (!source || cancelled())
        return;
    TagReader::Result read = TagReader().read(*source);
    if (!cancelled())
        reports().tagsRead(read.tags, read.frontCover);
}
