#include "engine/sdloutput.h"

#include "engine/audiosource.h"

#include <SDL.h>

namespace {
// About 23 ms at 44.1 kHz: short enough for pause and stop to act at once,
// long enough for a loaded machine.
constexpr int RequestedBufferFrames = 1024;
} // namespace

SdlOutput::~SdlOutput()
{
    close();
}

bool SdlOutput::open(int sampleRate, int channels, AudioSource *source)
{
    close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        m_error = QStringLiteral("No audio output could be opened: ") % QString::fromUtf8(SDL_GetError());
        return false;
    }
    SDL_AudioSpec wanted {};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = RequestedBufferFrames;
    wanted.callback = &SdlOutput::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained {};
    // No changes allowed: whatever the device takes, SDL converts our float frames to it.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        m_error = QStringLiteral("No audio output could be opened: ") % QString::fromUtf8(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m_device = device;
    m_source = source;
    m_channels = channels;
    m_bufferFrames = obtained.samples;
    m_error.clear();
    return true;
}

void SdlOutput::start()
{
    if (m_device)
        SDL_PauseAudioDevice(m_device, 0);
}

void SdlOutput::pause()
{
    // SDL holds the device lock around the callback, so once this returns the
    // callback has finished and stays off.
    if (m_device)
        SDL_PauseAudioDevice(m_device, 1);
}

void SdlOutput::close()
{
    if (!m_device)
        return;
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_device = 0;
    m_source = nullptr;
}

void SdlOutput::callback(void *userdata, std::uint8_t *stream, int bytes)
{
    auto *self = static_cast<SdlOutput *>(userdata);
    const auto frames
        = static_cast<std::size_t>(bytes) / (sizeof(float) * static_cast<std::size_t>(self->m_channels));
    self->m_source->render(reinterpret_cast<float *>(stream), frames);
}
