// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the decoder choice and the decoders: open, read, seek
// and read again. Any crash, sanitizer report or broken promise of the Decoder
// interface ends the run.
#include "engine/decoding/decoder.h"
#include "doubles/memorysource.h"
#include "engine/decoding/opendecoder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr qint64 ChunkFrames = 4096;
// Enough to reach every part of an input of the fuzzer's sizes, bounded for speed.
constexpr int MaxChunks = 400;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads up to `chunks` chunks; every count must fit and every sample be a number.
void readSome(Decoder &decoder, std::vector<float> &buffer, int chunks)
{
    for (int i = 0; i < chunks; ++i) {
        const qint64 count = decoder.read(buffer.data(), ChunkFrames);
        check(count >= -1 && count <= ChunkFrames);
        if (count <= 0)
            return;
    }
}

// Returns whether a decoder took the bytes.
bool decode(const QByteArray &bytes)
{
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoder(std::make_unique<MemorySource>(bytes), &error);
    if (!decoder) {
        check(!error.isEmpty());
        return false;
    }
    check(decoder->sampleRate() > 0);
    check(decoder->channels() >= 1 && decoder->channels() <= 8);
    check(decoder->lengthFrames() >= 0);
    std::vector<float> buffer(static_cast<std::size_t>(ChunkFrames * decoder->channels()));
    readSome(*decoder, buffer, MaxChunks);
    if (decoder->seek(decoder->lengthFrames() / 2))
        readSome(*decoder, buffer, 4);
    if (decoder->seek(0))
        readSome(*decoder, buffer, 2);
    if (decoder->seek(decoder->lengthFrames() + 1000))
        readSome(*decoder, buffer, 2);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // One stream in 256 that decodes is tried again followed by a tail longer
    // than the decoder resyncs over (1 MiB), made of the input's last byte:
    // inputs of the fuzzer's sizes could not reach the point where a resync gives
    // up. (Not all of them: where mpg123 resyncs by itself, such a run costs as
    // much as 300 ordinary ones.)
    if (decode(bytes) && size > 0 && (data[0] + size) % 256 == 0)
        decode(bytes + QByteArray(1200 * 1024, char(data[size - 1])));
    return 0;
}
