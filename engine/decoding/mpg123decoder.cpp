// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/mpg123decoder.h"

#include "engine/decoding/mpegchain.h"
#include "engine/decoding/mpegheader.h"
#include "engine/decoding/resampler.h"
#include "engine/sources/bufferedsource.h"
#include "engine/sources/bytesource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mpg123.h>
#include <mutex>

namespace {

// Past this many bytes without a frame, what follows counts as the end of the
// stream, not as damage to resync over.
constexpr qint64 ResyncBytes = 1024 * 1024;
constexpr int ChainFrames = MpegChain::ChainFrames;
// Streams of one file played one after the other: a bound on what a file of a
// stream that changes its rate at every frame can cost.
constexpr std::size_t MaxStreams = 16;
// Most entries of a walked stream's frame index (8 bytes each): beyond it every
// second entry goes and the step doubles, so that a seek decodes a few frames more.
constexpr std::size_t MaxIndexEntries = 16384;
// Bytes that the walk over a stream reads at a time.
constexpr qint64 WalkBlockBytes = 1024 * 1024;
// Frames decoded before a seek's target (see openStream): about 1 ms of work a seek.
constexpr long SeekPreFrames = 32;
// Frames decoded at a time for the resampler.
constexpr qint64 ResampleChunkFrames = 4096;

bool readAt(ByteSource &source, qint64 offset, unsigned char *buffer, qint64 size)
{
    return source.readAt(offset, buffer, size);
}

bool headerAt(ByteSource &source, qint64 offset, MpegHeader *header)
{
    unsigned char bytes[4];
    return readAt(source, offset, bytes, 4) && MpegHeader::parse(bytes, header) && header->frameBytes > 0;
}

// True when `count` frames of the same stream follow one another from `offset`
// (or the file ends cleanly after fewer).
bool chainAt(ByteSource &source, qint64 offset, const MpegHeader &first, int count)
{
    const qint64 size = source.size();
    for (int i = 0; i < count; ++i) {
        if (size >= 0 && offset == size)
            return true;
        MpegHeader header;
        if (!headerAt(source, offset, &header) || !header.sameStream(first))
            return false;
        offset += header.frameBytes;
    }
    return true;
}

// True when the Layer III frame at `offset` holds a Xing/Info tag: the first
// frame of a file of its own (joined to the one before it).
bool holdsXingTag(ByteSource &source, qint64 offset, const MpegHeader &header)
{
    unsigned char mark[4];
    return header.layer == 3 && readAt(source, offset + header.xingOffset(), mark, sizeof mark)
        && (std::memcmp(mark, "Xing", 4) == 0 || std::memcmp(mark, "Info", 4) == 0);
}

// What the first frame's Xing/Info tag says, if there is one.
bool firstFrameTag(ByteSource &source, qint64 offset, XingTag *tag)
{
    unsigned char frame[4 + 32 + 16];
    MpegHeader header;
    return readAt(source, offset, frame, sizeof frame) && MpegHeader::parse(frame, &header)
        && XingTag::parse(frame, header, tag);
}

// One walk over the frames of a stream from its first frame at `from`.
struct Walk
{
    bool found = false;
    MpegHeader stream; // its first frame's header
    qint64 frames = 0;
    // Just past its last frame.
    qint64 end = -1;
    // Where another stream chains on right after the last frame (one of another
    // rate or kind, or a file of its own with a Xing/Info tag); -1: none.
    qint64 next = -1;
    // Offsets from `from` of every step-th frame.
    std::vector<off_t> index;
    off_t step = 1;

    void add(qint64 offset)
    {
        if (frames % step == 0) {
            if (index.size() == MaxIndexEntries) {
                for (std::size_t i = 0; 2 * i < index.size(); ++i)
                    index[i] = index[2 * i];
                index.resize(index.size() / 2);
                step *= 2;
            }
            if (frames % step == 0)
                index.push_back(off_t(offset));
        }
        ++frames;
    }
};

// Walks from frame to frame, resyncing over damage of at most ResyncBytes, and
// counts them. With `splitting`, a stream of another kind that chains on at once
// (a change of rate, a file joined after this one) ends the walk there.
Walk walkFrames(ByteSource &source, qint64 from, bool splitting)
{
    const qint64 size = source.size();
    Walk walk;
    qint64 position = from;
    while (size < 0 || position < size) {
        MpegHeader header;
        const bool onward = walk.found && position == walk.end;
        if (headerAt(source, position, &header)) {
            if (splitting && onward
                && (!header.sameStream(walk.stream) || holdsXingTag(source, position, header))
                && chainAt(source, position, header, ChainFrames)) {
                walk.next = position;
                break;
            }
            if ((!walk.found || header.sameStream(walk.stream))
                && (onward || chainAt(source, position, header, ChainFrames))) {
                if (!walk.found)
                    walk.stream = header;
                walk.found = true;
                walk.add(position - from);
                walk.end = position + header.frameBytes;
                position = walk.end;
                continue;
            }
        }
        // Resync: the next header of the stream within ResyncBytes of the last
        // frame's end, looked for in a block at a time.
        const qint64 lastEnd = walk.found ? walk.end : from;
        if (position - lastEnd >= ResyncBytes)
            break;
        unsigned char block[4096 + 3];
        const qint64 want = std::min<qint64>(4096 + 3, lastEnd + ResyncBytes - position + 3);
        const qint64 available = size < 0 ? want : std::min(want, size - position - 1);
        if (available < 4 || !readAt(source, position + 1, block, available))
            break;
        qint64 next = available - 3;
        for (qint64 i = 0; i + 4 <= available; ++i) {
            const void *mark = std::memchr(block + i, 0xFF, std::size_t(available - 3 - i));
            if (!mark)
                break;
            i = static_cast<const unsigned char *>(mark) - block;
            MpegHeader candidate;
            if (MpegHeader::parse(block + i, &candidate) && candidate.frameBytes > 0
                && (!walk.found || candidate.sameStream(walk.stream))) {
                next = i;
                break;
            }
        }
        position += 1 + next;
    }
    if (walk.found && size >= 0)
        walk.end = std::min(walk.end, size);
    return walk;
}

Walk walkInBlocks(BufferedSource &source, qint64 from, bool splitting)
{
    // The walk reads the whole stream front to back: in large blocks, so that it
    // costs few calls where each call is answered late. Playing reads small ones.
    source.setBlockBytes(WalkBlockBytes);
    Walk walk = walkFrames(source, from, splitting);
    source.setBlockBytes(BufferedSource::BufferBytes);
    return walk;
}

QString mpg123Error(mpg123_handle *handle)
{
    return QString::fromUtf8(mpg123_strerror(handle));
}

} // namespace

ssize_t Mpg123Decoder::readWindow(void *handle, void *buffer, size_t size)
{
    auto *window = static_cast<Window *>(handle);
    qint64 wanted = qint64(size);
    if (window->size >= 0)
        wanted = std::min(wanted, std::max<qint64>(0, window->size - window->position));
    if (wanted == 0)
        return 0;
    const qint64 at = window->begin + window->position;
    if (window->source->seek(at, SEEK_SET) != at)
        return -1;
    const qint64 count = window->source->read(buffer, wanted);
    if (count > 0)
        window->position += count;
    return ssize_t(count);
}

off_t Mpg123Decoder::seekWindow(void *handle, off_t offset, int whence)
{
    auto *window = static_cast<Window *>(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = window->position;
    else if (whence == SEEK_END) {
        if (window->size < 0)
            return -1;
        base = window->size;
    } else if (whence != SEEK_SET)
        return -1;
    const qint64 target = base + qint64(offset);
    if (target < 0)
        return -1;
    window->position = target;
    return off_t(target);
}

std::unique_ptr<Mpg123Decoder> Mpg123Decoder::open(std::unique_ptr<ByteSource> source, QString *error)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    std::unique_ptr<Mpg123Decoder> decoder(
        new Mpg123Decoder(std::make_unique<BufferedSource>(std::move(source))));
    if (!decoder->start(error))
        return nullptr;
    return decoder;
}

Mpg123Decoder::Mpg123Decoder(std::unique_ptr<BufferedSource> source)
    : m_source(std::move(source))
{
}

Mpg123Decoder::~Mpg123Decoder()
{
    closeHandle();
}

void Mpg123Decoder::closeHandle()
{
    if (m_handle) {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
        m_handle = nullptr;
    }
}

QString Mpg123Decoder::failure(const QString &what) const
{
    if (m_source->failed())
        return m_source->errorString();
    return m_handle ? what % mpg123Error(m_handle) : what;
}

bool Mpg123Decoder::start(QString *error)
{
    MpegHeader first;
    const qint64 begin = MpegChain::findStream(*m_source, &first);
    if (begin < 0) {
        *error = m_source->failed() ? m_source->errorString()
                                    : QStringLiteral("No MPEG audio frame was found in the file");
        return false;
    }
    if (!planStreams(begin, error))
        return false;

    // The length of each stream that the walk did not count, from libmpg123;
    // the first opened last, so that it is ready to play.
    for (std::size_t i = m_streams.size(); i-- > 0;) {
        Stream &stream = m_streams[i];
        if (stream.length == Stream::Length::Walked && i > 0)
            continue;
        if (!openStream(i, error)) {
            if (i == 0)
                return false;
            m_streams.resize(i);
            continue;
        }
        stream.sampleRate = m_decodeRate;
        if (stream.length == Stream::Length::Tagged) {
            // A tag that claims more than the stream could hold even at the lowest
            // bitrate (8 kbit/s) is not believed.
            const off_t tagged = mpg123_length(m_handle);
            const qint64 size = m_window.size;
            if (tagged > 0 && (size < 0 || double(tagged) / m_decodeRate <= double(size) / 1000.0 + 1.0))
                stream.frames = tagged;
            else
                stream.length = Stream::Length::Scanned;
        }
        if (stream.length == Stream::Length::Scanned) {
            if (mpg123_scan(m_handle) != MPG123_OK || mpg123_seek(m_handle, 0, SEEK_SET) < 0) {
                *error = failure(QStringLiteral("The MP3 file could not be scanned: "));
                return false;
            }
            const off_t length = mpg123_length(m_handle);
            stream.frames = length > 0 ? length : 0;
        }
    }
    m_sampleRate = m_decodeRate;
    m_channels = m_decodeChannels;
    qint64 total = 0;
    for (Stream &stream : m_streams) {
        stream.firstFrame = total;
        stream.songFrames = stream.sampleRate == m_sampleRate
            ? stream.frames
            : Resampler::outputFrames(stream.frames, stream.sampleRate, m_sampleRate);
        total += stream.songFrames;
    }
    m_lengthFrames = total;
    return true;
}

bool Mpg123Decoder::planStreams(qint64 begin, QString *error)
{
    const qint64 size = m_source->size();
    qint64 offset = begin;
    while (m_streams.size() < MaxStreams) {
        unsigned char bytes[4];
        MpegHeader first;
        if (!readAt(*m_source, offset, bytes, sizeof bytes) || !MpegHeader::parse(bytes, &first))
            break;
        Stream stream;
        stream.begin = offset;
        XingTag tag;
        const bool hasTag = firstFrameTag(*m_source, offset, &tag);
        // A tag that promises more bytes than the file holds (a cut file) is not believed.
        const bool cut = hasTag && tag.bytes > 0 && size >= 0 && offset + qint64(tag.bytes) > size;
        qint64 next = -1;
        if (hasTag && tag.frames > 0 && !cut) {
            // libmpg123 takes the length from the tag. Where the tag says the stream
            // ends, another may chain on (files joined by cat); what else follows
            // (tags, junk) is left to libmpg123, which ends at the tag's length.
            stream.length = Stream::Length::Tagged;
            const qint64 end = offset + qint64(tag.bytes);
            MpegHeader following;
            if (tag.bytes > 0 && (size < 0 || size - end > 128) && headerAt(*m_source, end, &following)
                && chainAt(*m_source, end, following, ChainFrames)) {
                stream.end = end;
                next = end;
            }
        } else if (hasTag || first.frameBytes == 0) {
            // A tag that cannot be believed, or free format (whose frames the walk
            // cannot step over): libmpg123 scans the stream, which the walk ends
            // where its frames end (never a long tail of zeros or noise after them).
            stream.length = Stream::Length::Scanned;
            if (first.frameBytes > 0) {
                const Walk walk = walkInBlocks(*m_source, offset, false);
                if (walk.found)
                    stream.end = walk.end;
            }
        } else {
            Walk walk = walkInBlocks(*m_source, offset, true);
            if (!walk.found)
                break;
            stream.length = Stream::Length::Walked;
            stream.end = walk.end;
            stream.sampleRate = walk.stream.sampleRate;
            stream.frames = walk.frames * walk.stream.samplesPerFrame();
            stream.index = std::move(walk.index);
            stream.indexStep = walk.step;
            next = walk.next;
        }
        m_streams.push_back(std::move(stream));
        if (next < 0)
            break;
        offset = next;
    }
    if (m_streams.empty()) {
        *error = m_source->failed() ? m_source->errorString()
                                    : QStringLiteral("No MPEG audio frame was found in the file");
        return false;
    }
    return true;
}

bool Mpg123Decoder::openStream(std::size_t index, QString *error)
{
    closeHandle();
    m_resampler.reset();
    m_pending.clear();
    m_pendingAt = 0;
    m_flushed = false;
    m_discardFrames = 0;
    m_nativeFrame = 0;
    m_nativeEnded = false;
    m_stream = index;
    const Stream &stream = m_streams[index];
    const qint64 sourceSize = m_source->size();
    m_window = Window { m_source.get(), stream.begin,
        stream.end >= 0      ? stream.end - stream.begin
            : sourceSize < 0 ? -1
                             : sourceSize - stream.begin,
        0 };

    int result = MPG123_OK;
    m_handle = mpg123_new(nullptr, &result);
    if (!m_handle) {
        *error = QStringLiteral("The MP3 decoder could not start: ")
            % QString::fromUtf8(mpg123_plain_strerror(result));
        return false;
    }
    // Quiet on stderr; exact (gapless) lengths; resync over damaged stretches,
    // but a long stretch without a frame ends the stream.
    // Nor does it seek to the end of the stream for an ID3v1 tag: the window ends
    // where the stream does, and on storage that answers each read late, each
    // jump to the end and back costs two blocks.
    mpg123_param(m_handle, MPG123_ADD_FLAGS,
        MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_PEEK_END | MPG123_FORCE_SEEKABLE, 0.0);
    mpg123_param(m_handle, MPG123_RESYNC_LIMIT, ResyncBytes, 0.0);
    // After a seek, enough frames before the target are decoded to refill the bit
    // reservoir and the filter bank: the first frames after a seek into a quiet,
    // low-bitrate stretch came out as silence with libmpg123's default, and with
    // 16 in a stream of 26-byte frames (8 kbit/s) that reach 255 bytes back.
    mpg123_param(m_handle, MPG123_PREFRAMES, SeekPreFrames, 0.0);
    // Take whatever rate and channels the stream has, as float, to learn them.
    mpg123_format_none(m_handle);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_replace_reader_handle(m_handle, readWindow, seekWindow, nullptr) != MPG123_OK
        || mpg123_open_handle(m_handle, &m_window) != MPG123_OK) {
        *error = failure(QStringLiteral("The MP3 file could not be opened: "));
        return false;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
        *error = m_source->failed() ? m_source->errorString()
                                    : QStringLiteral("No MPEG audio frame was found in the file");
        return false;
    }
    m_decodeRate = int(rate);
    m_decodeChannels = channels;
    if (m_window.size >= 0)
        mpg123_set_filesize(m_handle, off_t(m_window.size));
    // The walk's index: libmpg123 seeks by it, sample-exact, without a scan of its own.
    if (!stream.index.empty()
        && mpg123_set_index(
               m_handle, const_cast<off_t *>(stream.index.data()), stream.indexStep, stream.index.size())
            != MPG123_OK) {
        *error = failure(QStringLiteral("The MP3 file's frame index was refused: "));
        return false;
    }
    return true;
}

qint64 Mpg123Decoder::decodeNative(float *frames, qint64 maxFrames, int *rate)
{
    *rate = m_decodeRate;
    const Stream &stream = m_streams[m_stream];
    // Nothing plays past the stream's length: after a tagged stream's last frame,
    // what follows (a tail of noise) is not the song.
    maxFrames = std::min(maxFrames, stream.frames - m_nativeFrame);
    if (m_nativeEnded || maxFrames <= 0) {
        m_nativeEnded = true;
        return 0;
    }
    // A stream that keeps returning nothing is treated as ended rather than spun on.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Frames of another kind (a false sync in junk, or a stitched stream) come out
        // with their own channel count; they are converted to the song's.
        const bool downmix = m_decodeChannels == 2 && m_channels == 1;
        const qint64 wanted = downmix ? std::max<qint64>(1, maxFrames / 2) : maxFrames;
        float pair[2];
        float *target = downmix && maxFrames < 2 ? pair : frames;
        size_t done = 0;
        const int result = mpg123_read(m_handle, reinterpret_cast<unsigned char *>(target),
            static_cast<size_t>(wanted) * sizeof(float) * static_cast<size_t>(m_decodeChannels), &done);
        const qint64 count
            = static_cast<qint64>(done / (sizeof(float) * static_cast<size_t>(m_decodeChannels)));
        *rate = m_decodeRate;
        if (count > 0) {
            if (downmix) {
                for (qint64 i = 0; i < count; ++i)
                    frames[i] = 0.5f * (target[2 * i] + target[2 * i + 1]);
            } else if (m_decodeChannels == 1 && m_channels == 2) {
                for (qint64 i = count - 1; i >= 0; --i)
                    frames[2 * i] = frames[2 * i + 1] = frames[i];
            }
        }
        // The data before a change of format is in the old one; what follows in the new.
        if (result == MPG123_NEW_FORMAT) {
            long newRate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(m_handle, &newRate, &channels, &encoding) == MPG123_OK
                && (channels == 1 || channels == 2) && newRate > 0) {
                m_decodeChannels = channels;
                m_decodeRate = int(newRate);
            }
        }
        if (count > 0) {
            m_nativeFrame += count;
            return count;
        }
        if (result == MPG123_NEW_FORMAT || result == MPG123_OK)
            continue;
        break;
    }
    m_nativeEnded = true;
    // libmpg123 ends the stream where its reader failed: that is a failure.
    if (m_source->failed()) {
        m_error = m_source->errorString();
        return -1;
    }
    return 0;
}

qint64 Mpg123Decoder::readStream(float *frames, qint64 maxFrames)
{
    const Stream &stream = m_streams[m_stream];
    maxFrames = std::min(maxFrames, stream.firstFrame + stream.songFrames - m_frame);
    if (maxFrames <= 0)
        return 0;
    const auto channels = std::size_t(m_channels);
    for (;;) {
        if (m_discardFrames > 0 && m_pendingAt < m_pending.size()) {
            const qint64 dropped
                = std::min<qint64>(m_discardFrames, qint64((m_pending.size() - m_pendingAt) / channels));
            m_pendingAt += std::size_t(dropped) * channels;
            m_discardFrames -= dropped;
            continue;
        }
        if (m_pendingAt < m_pending.size()) {
            const qint64 count
                = std::min<qint64>(maxFrames, qint64((m_pending.size() - m_pendingAt) / channels));
            std::memcpy(
                frames, m_pending.data() + m_pendingAt, std::size_t(count) * channels * sizeof(float));
            m_pendingAt += std::size_t(count) * channels;
            return count;
        }
        m_pending.clear();
        m_pendingAt = 0;
        if (m_nativeEnded) {
            if (m_resampler && !m_flushed) {
                m_flushed = true;
                if (!m_resampler->flush(&m_pending)) {
                    m_error = m_resampler->errorString();
                    return -1;
                }
                continue;
            }
            // libmpg123 ended before the length that the walk or the tag gave (it
            // found less in a damaged stretch than the walk did): silence to the end
            // of it, so that what plays is exactly the length that "open" reported.
            std::fill(frames, frames + std::size_t(maxFrames) * channels, 0.0f);
            return maxFrames;
        }
        int rate = 0;
        if (!m_resampler && m_decodeRate == m_sampleRate) {
            const qint64 count = decodeNative(frames, maxFrames, &rate);
            if (count != 0)
                return count;
            continue;
        }
        // Frames at another rate than the song's: resampled to it.
        m_scratch.resize(std::size_t(ResampleChunkFrames) * channels);
        const qint64 count = decodeNative(m_scratch.data(), ResampleChunkFrames, &rate);
        if (count < 0)
            return -1;
        if (count == 0)
            continue;
        if (!m_resampler || m_resampler->inputRate() != rate) {
            if (m_resampler && !m_resampler->flush(&m_pending)) {
                m_error = m_resampler->errorString();
                return -1;
            }
            m_resampler.reset();
            if (rate != m_sampleRate) {
                m_resampler = Resampler::create(rate, m_sampleRate, m_channels, &m_error);
                if (!m_resampler)
                    return -1;
            }
        }
        if (!m_resampler)
            m_pending.insert(
                m_pending.end(), m_scratch.begin(), m_scratch.begin() + count * qint64(channels));
        else if (!m_resampler->process(m_scratch.data(), count, &m_pending)) {
            m_error = m_resampler->errorString();
            return -1;
        }
    }
}

qint64 Mpg123Decoder::read(float *frames, qint64 maxFrames)
{
    maxFrames = std::min(maxFrames, m_lengthFrames - m_frame);
    while (maxFrames > 0 && m_stream < m_streams.size()) {
        const qint64 count = readStream(frames, maxFrames);
        if (count != 0) {
            if (count > 0)
                m_frame += count;
            return count;
        }
        // This stream has played its length: the next one follows.
        if (m_stream + 1 >= m_streams.size())
            break;
        if (!openStream(m_stream + 1, &m_error))
            return -1;
    }
    return 0;
}

bool Mpg123Decoder::seek(qint64 frame)
{
    frame = std::max<qint64>(0, frame);
    std::size_t index = 0;
    while (index + 1 < m_streams.size() && m_streams[index + 1].firstFrame <= frame)
        ++index;
    const Stream &stream = m_streams[index];
    if ((index != m_stream || !m_handle) && !openStream(index, &m_error))
        return false;
    const qint64 within = std::min(frame, m_lengthFrames) - stream.firstFrame;
    qint64 native = within;
    qint64 discard = 0;
    if (stream.sampleRate != m_sampleRate)
        Resampler::restartFor(within, stream.sampleRate, m_sampleRate, &native, &discard);
    if (mpg123_seek(m_handle, off_t(native), SEEK_SET) < 0) {
        m_error = failure(QStringLiteral("Cannot seek in the MP3 file: "));
        return false;
    }
    if (m_resampler)
        m_resampler->reset();
    m_pending.clear();
    m_pendingAt = 0;
    m_flushed = false;
    m_nativeFrame = native;
    m_nativeEnded = false;
    m_discardFrames = discard;
    m_frame = frame;
    return true;
}
