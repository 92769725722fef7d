// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/output/audiooutput.h"

#include <QByteArray>
#include <atomic>
#include <cstdint>

// Sound through SDL2's audio subsystem (the driver chosen by SDL_AUDIODRIVER, or
// the first of SDL's that starts, PipeWire's tried before ALSA's): the fallback
// where no PulseAudio server answers. SDL converts
// channels, rate and sample format to what the device takes. The subsystem
// starts once, with SDL's signal handlers off, and stays up for the output's
// life; the device is reopened only when the format changes.
//
// Threads: as AudioOutput; SDL calls the source on its audio thread.
class SdlOutput : public AudioOutput
{
public:
    // Frames a device buffer holds: about 93 ms at 44.1 kHz. Against 2048 frames
    // it halves the sound server's wake-ups and CPU for us; pause and stop are
    // heard within a buffer (bench/RESULTS.md).
    static constexpr int RequestedBufferFrames = 4096;

    explicit SdlOutput(int bufferFrames = RequestedBufferFrames)
        : m_requestedFrames(bufferFrames)
    {
    }
    ~SdlOutput() override;

    void start() override;
    void pause() override;
    void flush() override { }
    void close() override;
    bool isOpen() const override { return m_device != 0; }
    int sampleRate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    // SDL does not say what the device has played; a buffer is heard within its
    // own length.
    qint64 unheardFrames() const override { return 0; }
    // Nothing SDL took can be taken back: a change is heard from its next buffer.
    qint64 retake() override;
    void holdThread(const std::function<void()> &work) override;
    bool allHeard() const override;
    int maxChannels() const override { return 8; }
    int bufferFrames() const override { return m_bufferFrames; }
    void setMediaName(const QString &name) override;
    QString errorString() const override { return m_error; }

protected:
    bool openStream(int sampleRate, int channels, AudioSource *source) override;
    void switchSource(AudioSource *source) override;

private:
    static void callback(void *userdata, std::uint8_t *stream, int bytes);

    const int m_requestedFrames;
    bool m_initialised = false;
    std::uint32_t m_device = 0;
    std::atomic<AudioSource *> m_source { nullptr };
    int m_rate = 0;
    int m_channels = 0;
    int m_bufferFrames = 0;
    QByteArray m_mediaName;
    QString m_error;
};
