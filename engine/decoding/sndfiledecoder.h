// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/decoding/decoder.h"

#include <memory>

class ByteSource;
struct sf_private_tag;

// WAV through libsndfile: PCM 8 to 32 bit, float, IMA/MS ADPCM, µ-law, A-law,
// WAVE_FORMAT_EXTENSIBLE and RF64. MPEG audio inside a WAV is refused: openDecoder
// gives such a file to Mpg123Decoder, which alone decodes MPEG audio.
//
// Threads: as Decoder.
class SndfileDecoder : public Decoder
{
public:
    // Takes the source; returns null and sets *error when it is no playable WAV,
    // or has more channels than `maxChannels` (what the output takes).
    static std::unique_ptr<SndfileDecoder> open(
        std::unique_ptr<ByteSource> source, QString *error, int maxChannels);
    ~SndfileDecoder() override;

    qint64 read(float *frames, qint64 maxFrames) override;
    bool seek(qint64 frame) override;

private:
    explicit SndfileDecoder(std::unique_ptr<ByteSource> source);
    bool start(QString *error, int maxChannels);

    std::unique_ptr<ByteSource> m_source;
    sf_private_tag *m_file = nullptr;
};
