// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/output/audiooutput.h"

#include <atomic>
#include <mutex>
#include <vector>

// An output without a sound card: the test pulls frames by hand and looks at them.
// Nothing moves unless pull() is called, so position, seeking and the end of the
// medium can be checked exactly.
//
// Threads: the AudioOutput members as AudioOutput says (the device's decode
// threads open and start it); pull() and the accessors of the pulled frames on one
// test thread at a time (the UI thread or another one); the counters and
// setters on any thread.
class PulledOutput : public AudioOutput
{
public:
    explicit PulledOutput(int bufferFrames = 1024);

    void start() override;
    void pause() override;
    void flush() override;
    void close() override;
    bool isOpen() const override { return m_open.load(); }
    int sampleRate() const override { return m_sampleRate.load(); }
    int channels() const override { return m_channels.load(); }
    qint64 unheardFrames() const override;
    bool allHeard() const override;
    int maxChannels() const override { return m_maxChannels; }
    int bufferFrames() const override { return m_bufferFrames; }
    void setMediaName(const QString &name) override;
    QString errorString() const override { return m_error; }

    // Makes the next open() fail, as when no sound device is there.
    void setFailOpen(bool fail) { m_failOpen = fail; }
    // Plays the part of a sound server's buffer: of what was pulled since the
    // last flush, this many frames are not heard yet.
    void setUnheardFrames(qint64 frames) { m_unheard = frames; }
    // As a sound server that plays the tail of a stream that ran short only once
    // the stream is drained: the unheard frames stay unheard until the source
    // has ended and was wholly pulled.
    void holdTailUntilDrained(bool hold) { m_holdTail = hold; }
    void setMaxChannels(int channels) { m_maxChannels = channels; }
    // Times the stream was opened, and flushed.
    int opens() const { return m_opens.load(); }
    int flushes() const { return m_flushes.load(); }
    QString mediaName() const;

    // Pulls `frames` frames (at most one buffer) if the output is started; returns
    // the frames that came from the stream (0 when paused, closed or the ring was
    // empty). They are then at the start of lastBuffer().
    std::size_t pull(std::size_t frames);

    // Pulls until `frames` stream frames have come, the stream has ended, nothing
    // came for `patienceMs` (a stuck decoder), or the output is paused.
    // Returns the stream frames pulled; with `keep`, they are appended to *keep.
    std::size_t pullFrames(std::size_t frames, std::vector<float> *keep = nullptr, int patienceMs = 2000);

    // True when the source's stream has ended and was wholly pulled.
    bool drained();

    const std::vector<float> &lastBuffer() const { return m_buffer; }
    bool isStarted() const { return m_started.load(); }

protected:
    bool openStream(int sampleRate, int channels, AudioSource *source) override;
    void switchSource(AudioSource *source) override;

private:
    qint64 unheardLocked() const;

    const int m_bufferFrames;
    std::atomic<bool> m_failOpen { false };
    std::atomic<bool> m_open { false };
    std::atomic<bool> m_started { false };
    std::atomic<int> m_sampleRate { 0 };
    std::atomic<int> m_channels { 0 };
    int m_maxChannels = 8;
    std::atomic<int> m_opens { 0 };
    std::atomic<int> m_flushes { 0 };
    std::atomic<qint64> m_unheard { 0 };
    std::atomic<bool> m_holdTail { false };
    std::atomic<qint64> m_pulledSinceFlush { 0 };
    QString m_mediaName;
    AudioSource *m_source = nullptr;
    std::vector<float> m_buffer;
    // Held around render(), so that pause() waits for a pull in progress like SDL does.
    mutable std::mutex m_renderLock;
    QString m_error;
};
