// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/filekind.h"

#include "engine/sources/bytesource.h"
#include "engine/sources/filesource.h"
#include "engine/decoding/mpegheader.h"
#include "engine/decoding/riffchunks.h"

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

quint32 littleEndian(const char *p, int bytes)
{
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(p[i]);
    return value;
}

constexpr quint16 WaveFormatMpeg = 0x0050; // MPEG-1 Layer I or II
constexpr quint16 WaveFormatMpegLayer3 = 0x0055;
constexpr quint16 WaveFormatExtensible = 0xFFFE;

WaveLayout readWaveLayout(ByteSource &source)
{
    WaveLayout layout;
    bool haveFormat = false;
    forEachRiffChunk(source, [&](const RiffChunk &chunk) {
        char format[26];
        if (chunk.id == "fmt " && chunk.size >= 2
            && source.readAt(chunk.offset, format, std::min<qint64>(chunk.size, sizeof format))) {
            layout.formatTag = quint16(littleEndian(format, 2));
            if (layout.formatTag == WaveFormatExtensible && chunk.size >= 26)
                layout.formatTag = quint16(littleEndian(format + 24, 2));
            haveFormat = true;
        } else if (chunk.id == "data") {
            layout.dataOffset = chunk.offset;
            layout.dataBytes = chunk.size;
        }
        return !haveFormat || layout.dataOffset < 0;
    });
    return layout;
}

bool holdsMpeg(const WaveLayout &layout)
{
    return layout.dataOffset >= 0
        && (layout.formatTag == WaveFormatMpegLayer3 || layout.formatTag == WaveFormatMpeg);
}

} // namespace

bool classify(ByteSource &source, FileKind *kind, QString *error, WaveLayout *wave)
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
    if (riff && !(head.size() >= 12 && head.mid(8, 4) == "WAVE"))
        *kind = FileKind::RiffNotWav;
    else if (riff) {
        const WaveLayout layout = readWaveLayout(source);
        *kind = holdsMpeg(layout) ? FileKind::WavOfMpeg : FileKind::Wav;
        if (wave)
            *wave = layout;
        if (source.seek(0, SEEK_SET) != 0) {
            *error = QStringLiteral("The file cannot be read from its start");
            return false;
        }
    } else if (head.startsWith("ID3") || mpegAtStart)
        *kind = FileKind::Mpeg;
    else if (!readHead(source, SniffBytes, &head, error)) // junk before the first frame: look further
        return false;
    else
        *kind = findsMpegStream(head) ? FileKind::Mpeg : FileKind::Neither;
    return true;
}

bool isMp3OrWavFile(const QString &path)
{
    QString error;
    std::unique_ptr<FileSource> source = FileSource::open(path, &error);
    FileKind kind = FileKind::Neither;
    return source && classify(*source, &kind, &error)
        && (kind == FileKind::Wav || kind == FileKind::WavOfMpeg || kind == FileKind::Mpeg);
}
