#pragma once

#include <QString>

class AudioSource;

// Where the frames go: a sound device (SdlOutput) or a test that pulls them by
// hand (PulledOutput). One stream at a time, opened paused.
//
// Threads: every member is called on the UI thread (the thread that owns the
// media device); only the source's render() runs elsewhere.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    // Opens a stream of `channels` interleaved float channels at `sampleRate`,
    // paused, pulling from `source`. Returns false and sets errorString() when no
    // output can be opened.
    virtual bool open(int sampleRate, int channels, AudioSource *source) = 0;

    // Starts or resumes pulling.
    virtual void start() = 0;

    // Stops pulling; when it returns, render() is not running and will not run
    // again before the next start().
    virtual void pause() = 0;

    // Closes the stream (pausing it first); the source is no longer used.
    virtual void close() = 0;

    virtual bool isOpen() const = 0;

    // Frames that one device buffer holds (one pull of the source).
    virtual int bufferFrames() const = 0;

    virtual QString errorString() const = 0;
};
