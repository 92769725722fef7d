// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// One open audio stream that yields interleaved 32-bit float frames at a fixed
// rate and channel count, with its exact length and sample-accurate seeking.
//
// Threads: its song's decode thread only (DecodeSession), which opens it, seeks
// it and reads it: in the confined decoder process, or in the window's own.
class Decoder
{
public:
    virtual ~Decoder() = default;

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    // The number of frames that play from start to end.
    qint64 lengthFrames() const { return m_lengthFrames; }

    // Decodes up to maxFrames frames into `frames` (channels() floats a frame).
    // Returns the count, 0 at the end of the stream, -1 when the stream cannot be
    // read on (errorString() says why).
    virtual qint64 read(float *frames, qint64 maxFrames) = 0;

    // Puts the next read() at `frame` (0 = the start). Returns false on failure.
    virtual bool seek(qint64 frame) = 0;

    QString errorString() const { return m_error; }

protected:
    // Set by each decoder when it opens, and m_error when something fails.
    int m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_lengthFrames = 0;
    QString m_error;
};
