#pragma once

#include "engine/audiooutput.h"

#include <atomic>
#include <mutex>
#include <vector>

// An output without a sound card: the test pulls frames by hand and looks at them.
// Nothing moves unless pull() is called, so position, seeking and the end of the
// medium can be checked exactly.
//
// Threads: the AudioOutput members on the UI thread; pull() and the accessors of
// the pulled frames on one test thread at a time (the UI thread or another one).
class PulledOutput : public AudioOutput
{
public:
    explicit PulledOutput(int bufferFrames = 1024);

    bool open(int sampleRate, int channels, AudioSource *source) override;
    void start() override;
    void pause() override;
    void close() override;
    bool isOpen() const override { return m_open.load(); }
    int bufferFrames() const override { return m_bufferFrames; }
    QString errorString() const override { return m_error; }

    // Makes the next open() fail, as when no sound device is there.
    void setFailOpen(bool fail) { m_failOpen = fail; }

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
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    bool isStarted() const { return m_started.load(); }

private:
    const int m_bufferFrames;
    bool m_failOpen = false;
    std::atomic<bool> m_open { false };
    std::atomic<bool> m_started { false };
    int m_sampleRate = 0;
    int m_channels = 0;
    AudioSource *m_source = nullptr;
    std::vector<float> m_buffer;
    // Held around render(), so that pause() waits for a pull in progress like SDL does.
    std::mutex m_renderLock;
    QString m_error;
};
