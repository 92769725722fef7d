// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class AudioSource;

// Where the frames go: a sound server (PulseOutput), SDL2 (SdlOutput), the
// choice between them (DefaultOutput), or a test that pulls them by hand
// (PulledOutput). One stream, kept open from song to song while its rate and
// channel count stay the same.
//
// Threads: the members are called by one thread at a time, the media device's
// UI thread or one of its decode threads, under the device's lock (SharedOutput);
// the source's render() and drained() run on the output's own thread. Only
// open() may wait on the sound server, and for a bounded time; the device never
// calls it on the UI thread.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    // Opens a stream of `channels` interleaved float channels at `sampleRate`,
    // paused, pulling from `source`. Returns false and sets errorString() when no
    // output can be opened. A stream of that very format that is open already is
    // kept (what it holds stays queued) and pulls from `source` from now on.
    bool open(int sampleRate, int channels, AudioSource *source)
    {
        if (holds(sampleRate, channels)) {
            switchSource(source);
            return true;
        }
        return openStream(sampleRate, channels, source);
    }

    // True when a stream of that very format is open, which open() keeps.
    bool holds(int sampleRate, int channels) const
    {
        return isOpen() && sampleRate == this->sampleRate() && channels == this->channels();
    }

    // Starts or resumes pulling.
    virtual void start() = 0;

    // Stops pulling and keeps what is queued, so that start() goes on with the
    // very next frame. When it returns, render() is not running and will not run
    // again before the next start().
    virtual void pause() = 0;

    // Drops what is queued but not yet heard; called while paused.
    virtual void flush() = 0;

    // Closes the stream (pausing it first); the source is no longer used.
    virtual void close() = 0;

    // False before open(), after close(), and once the stream was lost (the sound
    // server went away).
    virtual bool isOpen() const = 0;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;

    // Frames handed over since the last flush() that have not been heard yet.
    virtual qint64 unheardFrames() const = 0;

    // Takes back what the stream holds beyond the frames being heard now (and a
    // margin that the sound server may be playing already), as far as the source
    // takes them back, and has the source render what goes in their place at
    // once: so a change in what the source renders (a fade) is heard at once, not
    // after what the stream held. The source's takeBack() is asked every time,
    // with the output's thread held off, even where nothing can be taken back.
    // Returns the frames taken back.
    virtual qint64 retake() = 0;
    // Runs `work` with the output's thread held off (it renders nothing
    // meanwhile), so that what `work` reads of the source and of this output's
    // counts agrees; the calls `work` makes on this output are allowed.
    virtual void holdThread(const std::function<void()> &work) = 0;
    // The most frames the stream may hold unheard: what retake() may take back.
    virtual qint64 framesHeldAtMost() const { return 0; }
    // Frames of silence to put before the first frame of a stream started (or
    // flushed and started again) for it to be heard from its first frame: what
    // the sound server may render of it before it is heard, where it cannot
    // render it again.
    virtual qint64 leadingSilence() const { return 0; }
    // True when that count runs down as the frames are heard, in real time, so
    // that the moment the last one is heard can be told from it before
    // allHeard() says so.
    virtual bool countsInRealTime() const { return false; }

    // True once the stream plays what it was given: a sound server holds back a
    // stream shorter than its start threshold until it is drained, and only once
    // it plays does a count in real time say when its last frame is heard.
    virtual bool isPlaying() const { return true; }

    // True once the source's stream has ended and every frame of it was heard.
    virtual bool allHeard() const = 0;

    // The most channels a stream may have.
    virtual int maxChannels() const = 0;

    // Frames that one pull of the source asks for at most.
    virtual int bufferFrames() const = 0;

    // The name the stream carries at the sound server (the song's title).
    virtual void setMediaName(const QString &name) { Q_UNUSED(name); }

    // Sets the stream's volume at the sound server, on its mixer's scale (0 to 1,
    // as pa_volume_t over PA_VOLUME_NORM), for this stream and the next ones.
    virtual void setVolume(double volume) { Q_UNUSED(volume); }
    // True while the open stream takes its volume at the sound server; else the
    // device scales the samples itself.
    virtual bool appliesVolume() const { return false; }
    // Called with the stream's volume whenever the sound server says it is new
    // (set here, restored by the server, or moved in the desktop's mixer), on
    // the output's own thread: the listener must hand it on, not act there.
    using VolumeListener = std::function<void(double volume)>;
    virtual void setVolumeListener(VolumeListener listener) { Q_UNUSED(listener); }

    virtual QString errorString() const = 0;

protected:
    // Opens a new stream of that format, closing the one open, if any.
    virtual bool openStream(int sampleRate, int channels, AudioSource *source) = 0;
    // The open stream pulls from `source` from now on; once this returns, the
    // old source is no longer called.
    virtual void switchSource(AudioSource *source) = 0;
};
