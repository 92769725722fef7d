// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/mpg123decoder.h"

#include "engine/sources/bufferedsource.h"
#include "engine/sources/bytesource.h"
#include "engine/decoding/mpegheader.h"

#include <algorithm>
#include <cstring>
#include <mpg123.h>
#include <mutex>

namespace {

mpg123_ssize_t readFromSource(void *handle, void *buffer, size_t size)
{
    return static_cast<mpg123_ssize_t>(
        static_cast<ByteSource *>(handle)->read(buffer, static_cast<qint64>(size)));
}

off_t seekInSource(void *handle, off_t offset, int whence)
{
    return static_cast<off_t>(static_cast<ByteSource *>(handle)->seek(offset, whence));
}

// Past this many bytes without a frame, what follows counts as the end of the
// stream, not as damage to resync over.
constexpr qint64 ResyncBytes = 1024 * 1024;
// Frames in a row that make a stream found by a resync believable.
constexpr int ChainFrames = 3;

bool readAt(ByteSource &source, qint64 offset, unsigned char *buffer, qint64 size)
{
    if (source.seek(offset, SEEK_SET) != offset)
        return false;
    qint64 got = 0;
    while (got < size) {
        const qint64 count = source.read(buffer + got, size - got);
        if (count <= 0)
            return false;
        got += count;
    }
    return true;
}

bool headerAt(ByteSource &source, qint64 offset, MpegHeader *header)
{
    unsigned char bytes[4];
    return readAt(source, offset, bytes, 4) && MpegHeader::parse(bytes, header) && header->frameBytes > 0;
}

// Where the audio starts: after an ID3v2 tag, if there is one.
qint64 audioStart(ByteSource &source)
{
    unsigned char id3[10];
    if (!readAt(source, 0, id3, sizeof id3) || std::memcmp(id3, "ID3", 3) != 0
        || ((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80))
        return 0;
    return 10 + ((qint64(id3[6]) << 21) | (id3[7] << 14) | (id3[8] << 7) | id3[9]) + ((id3[5] & 0x10) ? 10 : 0);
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

// The offset just past the stream's last frame, walking from frame to frame and
// resyncing over damage of at most ResyncBytes; -1 when no stream of known frame
// lengths is found.
qint64 audioEnd(ByteSource &source, qint64 from)
{
    const qint64 size = source.size();
    MpegHeader stream;
    bool found = false;
    qint64 end = -1;
    qint64 position = from;
    while (size < 0 || position < size) {
        MpegHeader header;
        if (headerAt(source, position, &header) && (!found || header.sameStream(stream))
            && (found && position == end ? true : chainAt(source, position, header, ChainFrames))) {
            if (!found)
                stream = header;
            found = true;
            end = position + header.frameBytes;
            position = end;
            continue;
        }
        // Resync: the next header of the stream within ResyncBytes of the last
        // frame's end, looked for in a block at a time.
        const qint64 lastEnd = found ? end : from;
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
                && (!found || candidate.sameStream(stream))) {
                next = i;
                break;
            }
        }
        position += 1 + next;
    }
    if (!found)
        return -1;
    return size >= 0 ? std::min(end, size) : end;
}

// What the first frame's Xing/Info tag says, if there is one.
bool firstFrameTag(ByteSource &source, qint64 offset, XingTag *tag)
{
    unsigned char frame[4 + 32 + 16];
    MpegHeader header;
    return readAt(source, offset, frame, sizeof frame) && MpegHeader::parse(frame, &header)
        && XingTag::parse(frame, header, tag);
}

QString mpg123Error(mpg123_handle *handle)
{
    return QString::fromUtf8(mpg123_strerror(handle));
}

} // namespace

std::unique_ptr<Mpg123Decoder> Mpg123Decoder::open(std::unique_ptr<ByteSource> source, QString *error)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    std::unique_ptr<Mpg123Decoder> decoder(new Mpg123Decoder(std::make_unique<BufferedSource>(std::move(source))));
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
    if (m_handle) {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
    }
}

bool Mpg123Decoder::start(QString *error)
{
    int result = MPG123_OK;
    m_handle = mpg123_new(nullptr, &result);
    if (!m_handle) {
        *error = QStringLiteral("The MP3 decoder could not start: ")
            % QString::fromUtf8(mpg123_plain_strerror(result));
        return false;
    }
    // Quiet on stderr; exact (gapless) lengths; resync over damaged stretches,
    // but a long stretch without a frame ends the stream.
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_param(m_handle, MPG123_RESYNC_LIMIT, ResyncBytes, 0.0);

    // Take whatever rate and channels the stream has, as float, to learn them.
    mpg123_format_none(m_handle);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    // Looked at before mpg123 reads, which keeps its own idea of the file position.
    // A tag that promises more bytes than the file holds (a cut file) is not
    // believed: the length then comes from a scan. So does a file without a tag,
    // and then mpg123 sees only the stream itself, never what follows its last
    // frame (a long tail of zeros or of noise would cost a crawl, or frames of noise).
    const qint64 start = audioStart(*m_source);
    const qint64 fileSize = m_source->size();
    XingTag tag;
    const bool hasTag = firstFrameTag(*m_source, start, &tag);
    const bool cut = hasTag && tag.bytes > 0 && fileSize >= 0 && start + qint64(tag.bytes) > fileSize;
    const bool hasFrameCount = hasTag && tag.frames > 0 && !cut;
    if (!hasFrameCount) {
        const qint64 end = audioEnd(*m_source, start);
        if (end > 0)
            m_source->setLimit(end);
    }
    if (m_source->seek(0, SEEK_SET) != 0) {
        *error = QStringLiteral("The MP3 file cannot be read from its start");
        return false;
    }
    if (mpg123_replace_reader_handle(m_handle, readFromSource, seekInSource, nullptr) != MPG123_OK
        || mpg123_open_handle(m_handle, m_source.get()) != MPG123_OK) {
        *error = QStringLiteral("The MP3 file could not be opened: ") % mpg123Error(m_handle);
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
    m_sampleRate = static_cast<int>(rate);
    m_channels = channels;
    m_decodeChannels = channels;
    // A Xing/LAME tag gives the exact length (gapless with the LAME part);
    // without one only a scan of every frame does: a length from the first
    // frame's bitrate is wrong for VBR. A tag that claims more than the file
    // could hold even at the lowest bitrate (8 kbit/s) is not believed.
    const off_t tagged = hasFrameCount ? mpg123_length(m_handle) : -1;
    const qint64 size = m_source->size();
    const bool believable = tagged > 0 && (size < 0 || double(tagged) / rate <= double(size) / 1000.0 + 1.0);
    if (!believable && mpg123_scan(m_handle) != MPG123_OK) {
        *error = m_source->failed()
            ? m_source->errorString()
            : QStringLiteral("The MP3 file could not be scanned: ") % mpg123Error(m_handle);
        return false;
    }
    const off_t length = mpg123_length(m_handle);
    m_lengthFrames = length > 0 ? length : 0;
    if (mpg123_seek(m_handle, 0, SEEK_SET) < 0) {
        *error = QStringLiteral("The MP3 file could not be rewound: ") % mpg123Error(m_handle);
        return false;
    }
    return true;
}

qint64 Mpg123Decoder::read(float *frames, qint64 maxFrames)
{
    // Nothing plays past the length that "open" reported: after a tagged
    // stream's last frame, what follows (a tail of noise) is not the song.
    if (m_lengthFrames > 0)
        maxFrames = std::min(maxFrames, m_lengthFrames - m_frame);
    if (m_ended || maxFrames <= 0)
        return 0;
    // A stream that keeps returning nothing is treated as ended rather than spun on.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Frames of another kind (a false sync in junk, or a stitched stream) come out
        // with their own channel count; they are converted to the stream's, and play
        // at its rate, so that what plays is exactly what the scan counted.
        const bool downmix = m_decodeChannels == 2 && m_channels == 1;
        const qint64 wanted = downmix ? std::max<qint64>(1, maxFrames / 2) : maxFrames;
        float pair[2];
        float *target = downmix && maxFrames < 2 ? pair : frames;
        size_t done = 0;
        const int result = mpg123_read(m_handle, reinterpret_cast<unsigned char *>(target),
            static_cast<size_t>(wanted) * sizeof(float) * static_cast<size_t>(m_decodeChannels), &done);
        const qint64 count
            = static_cast<qint64>(done / (sizeof(float) * static_cast<size_t>(m_decodeChannels)));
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
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(m_handle, &rate, &channels, &encoding) == MPG123_OK
                && (channels == 1 || channels == 2))
                m_decodeChannels = channels;
        }
        if (count > 0) {
            m_frame += count;
            return count;
        }
        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result == MPG123_OK)
            continue;
        m_ended = true;
        // libmpg123 ends the stream where its reader failed: that is a failure.
        if (m_source->failed()) {
            m_error = m_source->errorString();
            return -1;
        }
        if (result == MPG123_DONE)
            return 0;
        // What follows is not decodable: the stream ends here.
        return 0;
    }
    m_ended = true;
    return 0;
}

bool Mpg123Decoder::seek(qint64 frame)
{
    const off_t result = mpg123_seek(m_handle, static_cast<off_t>(frame), SEEK_SET);
    if (result < 0) {
        m_error = m_source->failed()
            ? m_source->errorString()
            : QStringLiteral("Cannot seek in the MP3 file: ") % mpg123Error(m_handle);
        return false;
    }
    m_ended = false;
    m_frame = frame;
    return true;
}
