#include "engine/mpg123decoder.h"

#include "engine/bytesource.h"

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

bool readFully(ByteSource &source, unsigned char *buffer, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const qint64 count = source.read(buffer + got, size - got);
        if (count <= 0)
            return false;
        got += count;
    }
    return true;
}

// True when the first frame (after an ID3v2 tag) is a Xing/Info frame that holds
// the stream's frame count, so that the length needs no scan.
bool firstFrameCountsFrames(ByteSource &source)
{
    unsigned char id3[10];
    if (source.seek(0, SEEK_SET) != 0 || !readFully(source, id3, sizeof id3))
        return false;
    qint64 offset = 0;
    if (std::memcmp(id3, "ID3", 3) == 0) {
        if ((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80)
            return false;
        offset = 10 + ((qint64(id3[6]) << 21) | (id3[7] << 14) | (id3[8] << 7) | id3[9])
            + ((id3[5] & 0x10) ? 10 : 0);
    }
    unsigned char frame[4 + 32 + 12];
    if (source.seek(offset, SEEK_SET) != offset || !readFully(source, frame, sizeof frame))
        return false;
    const bool layer3 = ((frame[1] >> 1) & 3) == 1;
    if (frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0 || !layer3)
        return false;
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
    const bool mono = (frame[3] >> 6) == 3;
    const unsigned char *tag = frame + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (std::memcmp(tag, "Xing", 4) != 0 && std::memcmp(tag, "Info", 4) != 0)
        return false;
    const quint32 flags = (quint32(tag[4]) << 24) | (tag[5] << 16) | (tag[6] << 8) | tag[7];
    const quint32 frames = (quint32(tag[8]) << 24) | (tag[9] << 16) | (tag[10] << 8) | tag[11];
    return (flags & 1) && frames > 0;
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

    std::unique_ptr<Mpg123Decoder> decoder(new Mpg123Decoder(std::move(source)));
    if (!decoder->start(error))
        return nullptr;
    return decoder;
}

Mpg123Decoder::Mpg123Decoder(std::unique_ptr<ByteSource> source)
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
    // Quiet on stderr; exact (gapless) lengths; resync over damaged stretches of any size.
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_param(m_handle, MPG123_RESYNC_LIMIT, -1, 0.0);

    // Take whatever rate and channels the stream has, as float, to learn them.
    mpg123_format_none(m_handle);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    // Looked at before mpg123 reads, which keeps its own idea of the file position.
    const bool hasFrameCount = firstFrameCountsFrames(*m_source);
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
        if (count > 0)
            return count;
        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result == MPG123_OK)
            continue;
        m_ended = true;
        if (result == MPG123_DONE)
            return 0;
        if (m_source->failed()) {
            m_error = m_source->errorString();
            return -1;
        }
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
    return true;
}
