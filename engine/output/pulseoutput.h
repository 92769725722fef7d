// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/output/audiooutput.h"

#include <atomic>
#include <cstdint>

struct pa_context;
struct pa_sink_info;
struct pa_sink_input_info;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

// Sound through a PulseAudio server (or PipeWire's pulse service) on libpulse's
// threaded main loop. The stream's buffer holds 250 ms of sound, and the server
// renders about 200 ms more ahead, so it wakes about 25 times a second for us
// (bench/RESULTS.md: a longer buffer asks for more at once than the feed's ring
// holds). What is heard follows a command at once however long the buffer is:
// retake() writes over what the server holds from just after the frame it plays
// now (a write that seeks back, which the server takes as a rewrite and renders
// anew), and the source's fades go there; pause corks the stream once its
// fade-out is heard, a stopped stream is flushed.
//
// Threads: as AudioOutput; the source is pulled on libpulse's thread, with its
// loop lock held. Commands wait on the server only to connect and to create the
// stream, each bounded by ServerAnswerMs; a server that does not answer in time
// fails the command.
class PulseOutput : public AudioOutput
{
public:
    // How long a connection or a new stream may take before the server counts as
    // not answering.
    static constexpr int ServerAnswerMs = 1000;
    // What the stream's buffer at the server holds (tlength); what the server has
    // rendered of it already (its own latency) comes on top.
    static constexpr int BufferMs = 250;
    // The least room the server asks a refill for (minreq); its latency is
    // BufferMs less twice this.
    static constexpr int MinRequestMs = 20;
    // What the server waits for before it plays a stream that starts or ran
    // empty (prebuf).
    static constexpr int StartMs = 250;
    // What retake() leaves in place after the frame the server plays now: how far
    // the server's own count of it may be off, and the way of a write to it.
    static constexpr double RetakeLeadMs = 0.75;
    // A server that renders at most this far ahead of what is heard (a null sink
    // recorded at a low latency, PipeWire's graph) is not asked to render again
    // what it rendered: a retake goes after it and a start is preceded by as much
    // silence. It costs no more than that, and a recording of the sink's monitor
    // (which cannot take back what it recorded) shows no jump. One that renders
    // further ahead (a sound card's large buffer) renders anew from the frame
    // heard now.
    static constexpr int ShortRenderAheadMs = 30;
    // A change of the volume (setVolume()) goes to the server in steps of at
    // most 1/VolumeStepsPerGain of the gain, VolumeStepMs apart at the least and
    // within VolumeRampAtMostMs (see rampVolume()).
    static constexpr int VolumeStepsPerGain = 128;
    static constexpr double VolumeStepMs = 0.5;
    static constexpr double VolumeRampAtMostMs = 250.0;

    PulseOutput();
    ~PulseOutput() override;

    void start() override;
    void pause() override;
    void flush() override;
    void close() override;
    bool isOpen() const override;
    int sampleRate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    qint64 unheardFrames() const override;
    qint64 retake() override;
    void holdThread(const std::function<void()> &work) override;
    // What the buffer holds and the server renders ahead of it.
    qint64 framesHeldAtMost() const override { return 2 * qint64(bufferFrames()); }
    qint64 leadingSilence() const override;
    // From the server's timing, and its word that it took the last frame of a
    // drained stream (which comes before what its sink rendered ahead is heard).
    bool countsInRealTime() const override { return true; }
    // From the server's last timing report.
    bool isPlaying() const override;
    bool allHeard() const override;
    int maxChannels() const override { return 8; }
    int bufferFrames() const override { return m_rate * BufferMs / 1000; }
    void setMediaName(const QString &name) override;
    // The sink input's volume; a change in the desktop's mixer comes back through
    // the listener, as does the volume the server restores for a new stream.
    void setVolume(double volume) override;
    bool appliesVolume() const override { return isOpen(); }
    void setVolumeListener(VolumeListener listener) override;
    QString errorString() const override { return m_error; }

    // True when the last failed open() found no server at all (nothing listens),
    // as opposed to one that did not answer or refused the stream.
    bool noServer() const { return m_noServer; }

protected:
    bool openStream(int sampleRate, int channels, AudioSource *source) override;
    void switchSource(AudioSource *source) override;

private:
    class LoopLock;

    bool startLoop();
    bool connectContext(const LoopLock &lock);
    bool createStream(const LoopLock &lock, int sampleRate, int channels);
    bool connectStream(const LoopLock &lock);
    void dropContext(const LoopLock &lock);
    void dropStream(const LoopLock &lock);
    void undrain(const LoopLock *lock);
    bool waitFor(const LoopLock &lock, bool (*done)(PulseOutput *));
    void fill();
    void armRetry(bool progressed);
    qint64 unheardLocked() const;
    qint64 shortRenderAhead() const;
    void markLost();

    static void contextStateChanged(pa_context *context, void *self);
    static void streamStateChanged(pa_stream *stream, void *self);
    static void streamWritable(pa_stream *stream, std::size_t bytes, void *self);
    static void drainDone(pa_stream *stream, int success, void *self);
    static void contextEvent(pa_context *context, int type, std::uint32_t index, void *self);
    static void sinkInputRead(pa_context *context, const pa_sink_input_info *info, int last, void *self);
    void askVolume(const LoopLock *lock);
    void askSinkLatency(const LoopLock *lock);
    void rampVolume(const LoopLock &lock);
    void sendVolumeStep();
    static void volumeStepTaken(pa_context *context, int success, void *self);
    static void sinkRead(pa_context *context, const pa_sink_info *info, int last, void *self);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_time_event *m_retry = nullptr;
    // How long the last try to refill waited; under the loop lock.
    qint64 m_retryMs = 0;
    pa_time_event *m_volumeStep = nullptr;
    pa_operation *m_drain = nullptr;
    AudioSource *m_source = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    QString m_mediaName;
    QString m_error;
    bool m_noServer = false;
    bool m_timedOut = false;
    // Written with the loop lock held; read without it by isOpen().
    std::atomic<bool> m_lost { false };
    // Pulling is allowed (between start() and pause()); under the loop lock.
    bool m_active = false;
    // How far ahead the sink renders, as it last said (-1: not known); under the
    // loop lock.
    qint64 m_sinkLatencyUs = -1;
    // Frames written since the last flush, and how many of the last of them the
    // next write goes over (retake()); under the loop lock.
    qint64 m_written = 0;
    qint64 m_rewrite = 0;
    // The server took the last frame of a drained stream (under the loop lock),
    // and when it is heard, on a steady clock in microseconds (-1: not known).
    bool m_drained = false;
    std::atomic<qint64> m_heardAtUs { -1 };
    // The volume set here or last moved at the server, -1 while none was set
    // (a new stream then takes what the server keeps for us); under the loop lock.
    double m_volume = -1.0;
    VolumeListener m_volumeListener;
    // The ramp of the volume under way (under the loop lock): the gain the server
    // has as we last set or heard it (-1: not known), the ramp's ends and steps,
    // and whether the server has yet to take the last step sent.
    double m_serverGain = -1.0;
    double m_rampFrom = 0.0;
    double m_rampTo = 0.0;
    qint64 m_rampSteps = 0;
    qint64 m_rampStep = 0;
    qint64 m_rampSpacingUs = 0;
    bool m_rampBusy = false;
};
