// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/decoding/decoder.h"

#include <memory>

class ByteSource;
struct WaveLayout;
struct sf_private_tag;

// WAV through libsndfile: PCM 8 to 32 bit, float, IMA/MS ADPCM, µ-law, A-law,
// WAVE_FORMAT_EXTENSIBLE and RF64. MPEG audio inside a WAV is refused: openDecoder
// gives such a file to Mpg123Decoder, which alone decodes MPEG audio. So is a
// coding in which libsndfile cannot seek (GSM 6.10): every play starts with a seek.
// When the walk over the chunks found the fmt and data chunks, libsndfile sees
// those two alone, so that it never walks the chunks around them (it gives up
// after a few thousand) nor parses more of an untrusted file than it needs.
//
// Threads: as Decoder.
class SndfileDecoder : public Decoder
{
public:
    // Takes the source, whose chunks are laid out as `layout` says; returns null and
    // sets *error when it is no playable WAV, or has more channels than
    // `maxChannels` (what the output takes).
    static std::unique_ptr<SndfileDecoder> open(
        std::unique_ptr<ByteSource> source, const WaveLayout &layout, QString *error, int maxChannels);
    ~SndfileDecoder() override;

    qint64 read(float *frames, qint64 maxFrames) override;
    bool seek(qint64 frame) override;

private:
    explicit SndfileDecoder(std::unique_ptr<ByteSource> source);
    bool start(QString *error, int maxChannels);
    bool readsAndSeeks(QString *error);

    std::unique_ptr<ByteSource> m_source;
    sf_private_tag *m_file = nullptr;
};
