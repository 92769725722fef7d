// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/opendecoder.h"

#include "engine/sources/byterangesource.h"
#include "engine/decoding/filekind.h"
#include "engine/sources/filesource.h"
#include "engine/decoding/mpg123decoder.h"
#include "engine/decoding/sndfiledecoder.h"

std::unique_ptr<Decoder> openDecoder(std::unique_ptr<ByteSource> source, QString *error, int maxChannels)
{
    FileKind kind = FileKind::Neither;
    WaveLayout wave;
    if (!classify(*source, &kind, error, &wave))
        return nullptr;
    switch (kind) {
    case FileKind::Wav:
        return SndfileDecoder::open(std::move(source), error, maxChannels);
    case FileKind::WavOfMpeg:
        // MPEG audio in a WAV: only the data chunk is the stream, and the length
        // comes from its frames as for an MP3 file.
        return Mpg123Decoder::open(
            std::make_unique<ByteRangeSource>(std::move(source), wave.dataOffset, wave.dataBytes), error);
    case FileKind::Mpeg:
        return Mpg123Decoder::open(std::move(source), error);
    case FileKind::RiffNotWav:
        *error = QStringLiteral("The file is a RIFF file but not a WAV file");
        return nullptr;
    case FileKind::Neither:
        break;
    }
    *error = QStringLiteral("The file is neither an MP3 nor a WAV file");
    return nullptr;
}

std::unique_ptr<Decoder> openDecoderForFile(const QString &path, QString *error, int maxChannels)
{
    std::unique_ptr<FileSource> source = FileSource::open(path, error);
    if (!source)
        return nullptr;
    return openDecoder(std::move(source), error, maxChannels);
}
