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
// It keeps a clock of its own (clockMs()), which a device made for the test
// counts by (MMC::setClock): by default each pull plays its frames at once and
// moves the clock by as long as they last (silence too, where the ring ran short); advance() moves it
// further, where real time would pass. With countInRealTime(), the pulled frames are queued as at a sound
// server and heard only as the clock moves (advance()), once the stream plays: at once, or
// (setStartThreshold()) once that many frames were pulled or the source ran dry, as a server holds back a
// stream shorter than its threshold, and then (setStartDelay()) that much later; the server's word that all
// was heard (allHeard()) comes 20 ms after the last frame, as PulseAudio's does.
// retake() takes back what it holds unheard (setUnheardFrames(), or what the
// clock has not played) but for setRetakeLead() frames; the tape (keepTape())
// is what a listener hears: every frame pulled, less those taken back or
// flushed before they were heard.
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
    qint64 retake() override;
    void holdThread(const std::function<void()> &work) override;
    qint64 framesHeldAtMost() const override { return 4 * qint64(m_sampleRate.load()); }
    bool countsInRealTime() const override { return m_realTime.load(); }
    bool isPlaying() const override;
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
    // See above.
    void countInRealTime(bool realTime) { m_realTime = realTime; }
    void setStartThreshold(qint64 frames) { m_startThreshold = frames; }
    void setStartDelay(qint64 ms) { m_startDelayUs = ms * 1000; }
    // See above.
    void setRetakeLead(qint64 frames) { m_retakeLead = frames; }
    void keepTape(bool keep);
    std::vector<float> tape() const;
    // Times retake() took frames back.
    int retakes() const { return m_retakes.load(); }
    // The clock in milliseconds, and a move of it by `ms` (heard frames with
    // countInRealTime()); the source is roused, as the device's play looks at the
    // clock when it is.
    qint64 clockMs() const;
    void advance(qint64 ms);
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
    // Drops the last `frames` frames of the tape: they were never heard.
    void unrecordLocked(qint64 frames);
    bool playingLocked() const;
    // Notes when the stream may start to play, and when all of it was heard.
    void updateLocked();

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
    std::atomic<bool> m_realTime { false };
    std::atomic<qint64> m_startThreshold { 0 };
    // Microseconds of the clock; frames heard since the last flush (real time).
    std::atomic<qint64> m_clockUs { 0 };
    std::atomic<qint64> m_heardSinceFlush { 0 };
    std::atomic<qint64> m_startDelayUs { 0 };
    std::atomic<qint64> m_playedUs { 0 };
    // Clock times (-1: not yet) since the last flush.
    std::atomic<qint64> m_mayStartAtUs { -1 };
    std::atomic<qint64> m_allHeardAtUs { -1 };
    std::atomic<qint64> m_retakeLead { 0 };
    std::atomic<int> m_retakes { 0 };
    QString m_mediaName;
    AudioSource *m_source = nullptr;
    std::vector<float> m_buffer;
    bool m_keepTape = false;
    std::vector<float> m_tape;
    // Held around render(), so that pause() waits for a pull in progress like SDL
    // does; recursive, as holdThread() lets its work call the output.
    mutable std::recursive_mutex m_renderLock;
    QString m_error;
};
