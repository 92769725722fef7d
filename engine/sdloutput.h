#pragma once

#include "engine/audiooutput.h"

#include <cstdint>

// Sound through SDL2's audio subsystem (the driver chosen by SDL_AUDIODRIVER, or
// SDL's default). SDL converts channels, rate and sample format to what the
// device takes.
//
// Threads: as AudioOutput; SDL calls the source on its audio thread.
class SdlOutput : public AudioOutput
{
public:
    SdlOutput() = default;
    ~SdlOutput() override;

    bool open(int sampleRate, int channels, AudioSource *source) override;
    void start() override;
    void pause() override;
    void close() override;
    bool isOpen() const override { return m_device != 0; }
    int bufferFrames() const override { return m_bufferFrames; }
    QString errorString() const override { return m_error; }

private:
    static void callback(void *userdata, std::uint8_t *stream, int bytes);

    std::uint32_t m_device = 0;
    AudioSource *m_source = nullptr;
    int m_channels = 0;
    int m_bufferFrames = 0;
    QString m_error;
};
