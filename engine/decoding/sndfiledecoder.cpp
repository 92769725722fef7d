// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/sndfiledecoder.h"

#include "engine/decoding/filekind.h"
#include "engine/sources/byterangesource.h"
#include "engine/sources/bytesource.h"
#include "engine/sources/prefixedsource.h"

#include <algorithm>
#include <cstdio>
#include <sndfile.h>
#include <vector>

namespace {

sf_count_t sourceLength(void *handle)
{
    return static_cast<ByteSource *>(handle)->size();
}

sf_count_t seekInSource(sf_count_t offset, int whence, void *handle)
{
    return static_cast<ByteSource *>(handle)->seek(offset, whence);
}

sf_count_t readFromSource(void *buffer, sf_count_t size, void *handle)
{
    const qint64 count = static_cast<ByteSource *>(handle)->read(buffer, size);
    return count < 0 ? 0 : count;
}

sf_count_t writeNothing(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t tellSource(void *handle)
{
    return static_cast<ByteSource *>(handle)->seek(0, SEEK_CUR);
}

SF_VIRTUAL_IO virtualIo = { sourceLength, seekInSource, readFromSource, writeNothing, tellSource };

// libsndfile reads WAV files of at most this many channels into one frame.
constexpr int MaxChannels = 1024;
// Longer fmt chunks than any coding needs are left for libsndfile to judge.
constexpr qint64 MaxFormatBytes = 4096;

QByteArray littleEndian32(qint64 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The WAV as its fmt and data chunks alone, when the walk found both with known
// sizes; otherwise (a streamed WAV, RF64 with its sizes in ds64) the file as it is.
std::unique_ptr<ByteSource> fmtAndData(std::unique_ptr<ByteSource> source, const WaveLayout &layout)
{
    if (layout.formatOffset < 0 || layout.formatBytes < 14 || layout.formatBytes > MaxFormatBytes
        || layout.dataOffset < 0 || layout.dataBytes < 0)
        return source;
    QByteArray format(layout.formatBytes, Qt::Uninitialized);
    if (!source->readAt(layout.formatOffset, format.data(), format.size()))
        return source;
    if (format.size() % 2)
        format.append('\0');
    auto data = std::make_unique<ByteRangeSource>(std::move(source), layout.dataOffset, layout.dataBytes);
    const qint64 dataBytes = data->size();
    if (dataBytes < 0 || dataBytes > 0xFFFFFFFFLL - 64 - format.size())
        return data; // cannot happen for a RIFF file; never a header that lies
    const QByteArray chunks
        = "fmt " + littleEndian32(layout.formatBytes) + format + "data" + littleEndian32(dataBytes);
    return std::make_unique<PrefixedSource>(
        "RIFF" + littleEndian32(4 + chunks.size() + dataBytes) + "WAVE" + chunks, std::move(data));
}

} // namespace

std::unique_ptr<SndfileDecoder> SndfileDecoder::open(
    std::unique_ptr<ByteSource> source, const WaveLayout &layout, QString *error, int maxChannels)
{
    std::unique_ptr<SndfileDecoder> decoder(new SndfileDecoder(fmtAndData(std::move(source), layout)));
    if (!decoder->start(error, maxChannels))
        return nullptr;
    return decoder;
}

SndfileDecoder::SndfileDecoder(std::unique_ptr<ByteSource> source)
    : m_source(std::move(source))
{
}

SndfileDecoder::~SndfileDecoder()
{
    if (m_file)
        sf_close(m_file);
}

bool SndfileDecoder::start(QString *error, int maxChannels)
{
    SF_INFO info {};
    m_file = sf_open_virtual(&virtualIo, SFM_READ, &info, m_source.get());
    if (!m_file) {
        *error = m_source->failed()
            ? m_source->errorString()
            : QStringLiteral("The WAV file could not be read: ") % QString::fromUtf8(sf_strerror(nullptr));
        return false;
    }
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
        *error = QStringLiteral("The file is not a WAV file");
        return false;
    }
    if (subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II
        || subtype == SF_FORMAT_MPEG_LAYER_III) {
        *error = QStringLiteral("MPEG audio inside a WAV file is not supported");
        return false;
    }
    if (info.channels < 1 || info.channels > std::min(maxChannels, MaxChannels) || info.samplerate < 1
        || info.samplerate > 768000) {
        *error = QStringLiteral("The WAV file has %1 channels at %2 Hz, which cannot be played")
                     .arg(info.channels)
                     .arg(info.samplerate);
        return false;
    }
    m_sampleRate = info.samplerate;
    m_channels = info.channels;
    m_lengthFrames = info.frames > 0 ? info.frames : 0;
    // Float data is played as it stands; the decode thread clamps what is out of range.
    sf_command(m_file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    // Every play seeks before it reads: what cannot do both is refused now, not
    // shown with a length and then failed at Play.
    if (!info.seekable) {
        *error = QStringLiteral("The WAV file's coding allows no seeking, so it cannot be played");
        return false;
    }
    return readsAndSeeks(error);
}

bool SndfileDecoder::readsAndSeeks(QString *error)
{
    if (m_lengthFrames == 0)
        return true;
    std::vector<float> first(std::size_t(std::min<qint64>(m_lengthFrames, 64)) * std::size_t(m_channels));
    const qint64 wanted = qint64(first.size()) / m_channels;
    if (sf_readf_float(m_file, first.data(), wanted) != wanted) {
        *error = m_source->failed() ? m_source->errorString()
                                    : QStringLiteral("The WAV file's audio cannot be read: ")
                % QString::fromUtf8(sf_strerror(m_file));
        return false;
    }
    if (sf_seek(m_file, 0, SEEK_SET) != 0) {
        *error = QStringLiteral("Cannot seek in the WAV file: ") % QString::fromUtf8(sf_strerror(m_file));
        return false;
    }
    return true;
}

qint64 SndfileDecoder::read(float *frames, qint64 maxFrames)
{
    if (maxFrames <= 0)
        return 0;
    const sf_count_t count = sf_readf_float(m_file, frames, maxFrames);
    if (count > 0)
        return count;
    if (m_source->failed()) {
        m_error = m_source->errorString();
        return -1;
    }
    return 0;
}

bool SndfileDecoder::seek(qint64 frame)
{
    if (frame >= m_lengthFrames) {
        // libsndfile refuses a seek past the end; reading there simply ends.
        if (m_lengthFrames > 0 && sf_seek(m_file, m_lengthFrames - 1, SEEK_SET) >= 0) {
            float sink[MaxChannels];
            sf_readf_float(m_file, sink, 1);
        }
        return true;
    }
    if (sf_seek(m_file, frame, SEEK_SET) < 0) {
        m_error = QStringLiteral("Cannot seek in the WAV file: ") % QString::fromUtf8(sf_strerror(m_file));
        return false;
    }
    return true;
}
