// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/filekind.h"

#include "engine/decoding/mpegchain.h"
#include "engine/decoding/mpegheader.h"
#include "engine/decoding/riffchunks.h"
#include "engine/sources/bufferedsource.h"
#include "engine/sources/bytesource.h"
#include "engine/sources/filesource.h"

#include <QByteArray>
#include <cstdio>

namespace {

// Reads up to `size` bytes from the start of the source into *head.
bool readHead(ByteSource &source, qint64 size, QByteArray *head, QString *error)
{
    if (source.seek(0, SEEK_SET) != 0) {
        *error = QStringLiteral("The file cannot be read from its start");
        return false;
    }
    head->resize(size);
    qint64 got = 0;
    // A read may hand over fewer bytes than asked, so reading goes on until `size` is reached or
    // the source ends. A file shorter than `size` is no error and just gives a shorter *head.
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

// Takes up to four bytes, the last one first: 55 00 gives 0x0055. The cast to quint8 keeps a byte
// of 0x80 or more from being sign-extended where char is signed, which would set the higher bits.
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
        // An extensible fmt chunk has 24 bytes before its sub-format GUID, whose first two bytes
        // hold the format tag; 26 bytes reach just past them. With a shorter chunk the tag stays
        // 0xFFFE, which holdsMpeg does not take for MPEG audio.
        char format[26];
        if (chunk.id == "fmt " && chunk.size >= 2
            && source.readAt(chunk.offset, format, std::min<qint64>(chunk.size, sizeof format))) {
            layout.formatTag = quint16(littleEndian(format, 2));
            layout.formatOffset = chunk.offset;
            layout.formatBytes = chunk.size;
            if (layout.formatTag == WaveFormatExtensible && chunk.size >= 26)
                layout.formatTag = quint16(littleEndian(format + 24, 2));
            haveFormat = true;
        } else if (chunk.id == "data") {
            layout.dataOffset = chunk.offset;
            layout.dataBytes = chunk.size;
        }
        // True until both chunks have been met, in whichever order they come.
        return !haveFormat || layout.dataOffset < 0;
    });
    return layout;
}

// True when a frame header of any kind turns up within the search's reach of
// `from`: the bytes after a tag are then no MP3 that merely holds no sound.
bool anyFrameHeaderFrom(ByteSource &source, qint64 from)
{
    QByteArray bytes(MpegChain::SearchBytes, Qt::Uninitialized);
    qint64 got = 0;
    if (source.seek(from, SEEK_SET) == from) {
        while (got < bytes.size()) {
            const qint64 count = source.read(bytes.data() + got, bytes.size() - got);
            if (count <= 0)
                break;
            got += count;
        }
    }
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    MpegHeader header;
    // One header is enough here, without a chain: a doubtful file becomes Neither rather than
    // TagOnly. The bound keeps the four bytes of a header within what was read.
    for (qint64 i = 0; i + 4 <= got; ++i)
        if (p[i] == 0xFF && MpegHeader::parse(p + i, &header))
            return true;
    return false;
}

// An MPEG tag without a data chunk does not count, so classify calls such a file a plain Wav.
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
    // Tested before otherContainerAt, which also matches RIFF and RF64 and would turn a WAV into
    // Neither. The form name lies at bytes 8 to 11, so a RIFF file cut before byte 12 is
    // RiffNotWav.
    const bool riff = head.startsWith("RIFF") || head.startsWith("RF64");
    if (riff && !(head.size() >= 12 && head.mid(8, 4) == "WAVE"))
        *kind = FileKind::RiffNotWav;
    else if (riff) {
        const WaveLayout layout = readWaveLayout(source);
        *kind = holdsMpeg(layout) ? FileKind::WavOfMpeg : FileKind::Wav;
        if (wave)
            *wave = layout;
    } else if (MpegChain::otherContainerAt(source, 0))
        *kind = FileKind::Neither;
    else {
        MpegHeader first;
        // findStream sets this even when it finds no stream. It stays 0 without a tag, which rules
        // out TagOnly.
        qint64 tagEnd = 0;
        if (MpegChain::findStream(source, &first, &tagEnd) >= 0)
            *kind = FileKind::Mpeg;
        else if (tagEnd > 0 && !MpegChain::otherContainerAt(source, tagEnd)
            && !anyFrameHeaderFrom(source, tagEnd))
            *kind = FileKind::TagOnly;
        else
            *kind = FileKind::Neither;
        // What could not be read is not known to be neither.
        if (*kind == FileKind::Neither && source.failed()) {
            *error = source.errorString();
            return false;
        }
    }
    // The searches above move the source, while callers are promised its start.
    if (source.seek(0, SEEK_SET) != 0) {
        *error = QStringLiteral("The file cannot be read from its start");
        return false;
    }
    return true;
}

bool isMp3OrWavFile(const QString &path)
{
    // The reason is dropped: a file that cannot be opened, is empty or cannot be read is just
    // answered with false.
    QString error;
    std::unique_ptr<FileSource> file = FileSource::open(path, &error);
    if (!file)
        return false;
    // Read in blocks: the walks over chunks and frames read a few bytes at a time.
    BufferedSource source(std::move(file));
    FileKind kind = FileKind::Neither;
    return classify(source, &kind, &error)
        && (kind == FileKind::Wav || kind == FileKind::WavOfMpeg || kind == FileKind::Mpeg
            || kind == FileKind::TagOnly);
}
