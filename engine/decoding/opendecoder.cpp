// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/opendecoder.h"

#include "engine/decoding/filekind.h"
#include "engine/decoding/mpg123decoder.h"
#include "engine/decoding/sndfiledecoder.h"
#include "engine/sources/byterangesource.h"
#include "engine/sources/filesource.h"

namespace {

const QString NoSound = QStringLiteral("The file holds no sound");

} // namespace

std::unique_ptr<Decoder> openDecoder(std::unique_ptr<ByteSource> source, QString *error, int maxChannels)
{
    FileKind kind = FileKind::Neither;
    WaveLayout wave;
    if (!classify(*source, &kind, error, &wave))
        return nullptr;
    std::unique_ptr<Decoder> decoder;
    switch (kind) {
    case FileKind::Wav:
        decoder = SndfileDecoder::open(std::move(source), wave, error, maxChannels);
        break;
    case FileKind::WavOfMpeg:
        // MPEG audio in a WAV: only the data chunk is the stream, and the length
        // comes from its frames as for an MP3 file.
        decoder = Mpg123Decoder::open(
            std::make_unique<ByteRangeSource>(std::move(source), wave.dataOffset, wave.dataBytes), error);
        break;
    case FileKind::Mpeg:
        decoder = Mpg123Decoder::open(std::move(source), error);
        break;
    case FileKind::TagOnly:
        *error = NoSound;
        return nullptr;
    case FileKind::RiffNotWav:
        *error = QStringLiteral("The file is a RIFF file but not a WAV file");
        return nullptr;
    case FileKind::Neither:
        *error = QStringLiteral("The file is neither an MP3 nor a WAV file");
        return nullptr;
    }
    // A song of no samples would end as soon as it started, and a playlist would
    // go round on it: it is no song.
    if (decoder && decoder->lengthFrames() == 0) {
        *error = NoSound;
        return nullptr;
    }
    return decoder;
}

std::unique_ptr<Decoder> openDecoderForFile(const QString &path, QString *error, int maxChannels)
{
    std::unique_ptr<FileSource> source = FileSource::open(path, error);
    if (!source)
        return nullptr;
    return openDecoder(std::move(source), error, maxChannels);
}
