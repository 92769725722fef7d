// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/opendecoder.h"

#include "engine/bytesource.h"
#include "engine/filesource.h"
#include "engine/mpegheader.h"
#include "engine/mpg123decoder.h"
#include "engine/sndfiledecoder.h"

#include <QByteArray>
#include <cstdio>

namespace {

constexpr qint64 SniffBytes = 64 * 1024;

// The length in bytes of the MPEG audio frame whose header starts at `p`; 0 when
// the four bytes are no valid header, -1 for a valid free-format header.
int mpegFrameLength(const unsigned char *p)
{
    MpegHeader header;
    if (!MpegHeader::parse(p, &header))
        return 0;
    return header.frameBytes > 0 ? header.frameBytes : -1;
}

// True when the bytes hold two MPEG frames in a row, the mark of a real stream
// after leading junk.
bool findsMpegStream(const QByteArray &head)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(head.constData());
    const qint64 size = head.size();
    for (qint64 i = 0; i + 4 <= size; ++i) {
        const int length = mpegFrameLength(bytes + i);
        if (length <= 0)
            continue;
        if (i + length + 4 <= size && mpegFrameLength(bytes + i + length) != 0
            && (bytes[i + 1] & 0xFE) == (bytes[i + length + 1] & 0xFE))
            return true;
    }
    return false;
}

// Reads up to `size` bytes from the start of the source into *head.
bool readHead(ByteSource &source, qint64 size, QByteArray *head, QString *error)
{
    if (source.seek(0, SEEK_SET) != 0) {
        *error = QStringLiteral("The file cannot be read from its start");
        return false;
    }
    head->resize(size);
    qint64 got = 0;
    while (got < size) {
        const qint64 count = source.read(head->data() + got, size - got);
        if (count < 0) {
            *error = source.errorString();
            return false;
        }
        if (count == 0)
            break;
        got += count;
    }
    head->truncate(got);
    return source.seek(0, SEEK_SET) == 0;
}

enum class Kind { Wav, Mpeg, RiffNotWav, Neither };

// What the first bytes make of the source; false when they cannot be read.
bool classify(ByteSource &source, Kind *kind, QString *error)
{
    QByteArray head;
    if (!readHead(source, 16, &head, error))
        return false;
    if (head.isEmpty()) {
        *error = QStringLiteral("The file is empty");
        return false;
    }
    const bool riff = head.startsWith("RIFF") || head.startsWith("RF64");
    const bool mpegAtStart
        = head.size() >= 4 && mpegFrameLength(reinterpret_cast<const unsigned char *>(head.constData())) != 0;
    if (riff)
        *kind = head.size() >= 12 && head.mid(8, 4) == "WAVE" ? Kind::Wav : Kind::RiffNotWav;
    else if (head.startsWith("ID3") || mpegAtStart)
        *kind = Kind::Mpeg;
    else if (!readHead(source, SniffBytes, &head, error)) // junk before the first frame: look further
        return false;
    else
        *kind = findsMpegStream(head) ? Kind::Mpeg : Kind::Neither;
    return true;
}

} // namespace

std::unique_ptr<Decoder> openDecoder(std::unique_ptr<ByteSource> source, QString *error, int maxChannels)
{
    Kind kind = Kind::Neither;
    if (!classify(*source, &kind, error))
        return nullptr;
    switch (kind) {
    case Kind::Wav:
        return SndfileDecoder::open(std::move(source), error, maxChannels);
    case Kind::Mpeg:
        return Mpg123Decoder::open(std::move(source), error);
    case Kind::RiffNotWav:
        *error = QStringLiteral("The file is a RIFF file but not a WAV file");
        return nullptr;
    case Kind::Neither:
        break;
    }
    *error = QStringLiteral("The file is neither an MP3 nor a WAV file");
    return nullptr;
}

bool isMp3OrWavFile(const QString &path)
{
    QString error;
    std::unique_ptr<FileSource> source = FileSource::open(path, &error);
    Kind kind = Kind::Neither;
    return source && classify(*source, &kind, &error) && (kind == Kind::Wav || kind == Kind::Mpeg);
}

std::unique_ptr<Decoder> openDecoderForFile(const QString &path, QString *error, int maxChannels)
{
    std::unique_ptr<FileSource> source = FileSource::open(path, error);
    if (!source)
        return nullptr;
    return openDecoder(std::move(source), error, maxChannels);
}
