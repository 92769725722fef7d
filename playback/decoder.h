#pragma once

#include <QString>
#include <QtGlobal>

// One open audio stream that yields interleaved 32-bit float frames at a fixed
// rate and channel count, with its exact length and sample-accurate seeking.
//
// Threads: one thread at a time (opened on the UI thread, read on the decode
// thread while playing, sought on the UI thread while the decode thread is joined).
class Decoder
{
public:
    virtual ~Decoder() = default;

    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;

    // The number of frames that play from start to end.
    virtual qint64 lengthFrames() const = 0;

    // Decodes up to maxFrames frames into `frames` (channels() floats a frame).
    // Returns the count, 0 at the end of the stream, -1 when the stream cannot be
    // read on (errorString() says why).
    virtual qint64 read(float *frames, qint64 maxFrames) = 0;

    // Puts the next read() at `frame` (0 = the start). Returns false on failure.
    virtual bool seek(qint64 frame) = 0;

    virtual QString errorString() const = 0;
};
