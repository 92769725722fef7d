// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/decoding/decoder.h"

#include <memory>

class BufferedSource;
class ByteSource;
struct mpg123_handle_struct;

// MPEG audio (Layer III at every rate, and Layers I/II) through libmpg123: ID3 tags
// and junk skipped, damaged stretches resynced, quiet on stderr. The length is
// exact: from the Xing/LAME tag with encoder delay and padding removed when the
// file has one, otherwise from a scan of all frames. Reads go through a 64 KiB
// buffer; a stretch of 1 MiB without a frame ends the stream.
//
// Threads: as Decoder.
class Mpg123Decoder : public Decoder
{
public:
    // Takes the source; returns null and sets *error when no MPEG stream is found.
    static std::unique_ptr<Mpg123Decoder> open(std::unique_ptr<ByteSource> source, QString *error);
    ~Mpg123Decoder() override;

    qint64 read(float *frames, qint64 maxFrames) override;
    bool seek(qint64 frame) override;

private:
    explicit Mpg123Decoder(std::unique_ptr<BufferedSource> source);
    bool start(QString *error);

    std::unique_ptr<BufferedSource> m_source;
    mpg123_handle_struct *m_handle = nullptr;
    // Channels of the frames that mpg123 hands out now.
    int m_decodeChannels = 0;
    bool m_ended = false;
    // The frame that the next read() returns.
    qint64 m_frame = 0;
};
