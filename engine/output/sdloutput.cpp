// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/sdloutput.h"

#include "engine/output/audiosource.h"

#include <QByteArrayList>
#include <SDL.h>

namespace {

// SDL's own order of its drivers, with its native PipeWire one moved before ALSA:
// where no PulseAudio server answers, PipeWire may still (without its pulse
// service), and ALSA would then find its devices taken. The drivers that SDL
// uses only when named (a file, nothing) stay out.
QByteArray driverOrder()
{
    QByteArrayList drivers;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        drivers.append(QByteArray(SDL_GetAudioDriver(i)));
    drivers.removeIf([](const QByteArray &name) { return name == "disk" || name == "dummy"; });
    const qsizetype alsa = drivers.indexOf("alsa");
    const qsizetype pipewire = drivers.indexOf("pipewire");
    if (alsa >= 0 && pipewire > alsa)
        drivers.move(pipewire, alsa);
    return drivers.join(',');
}

} // namespace

SdlOutput::~SdlOutput()
{
    close();
    if (m_initialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::switchSource(AudioSource *source)
{
    SDL_LockAudioDevice(m_device);
    m_source = source;
    SDL_UnlockAudioDevice(m_device);
}

bool SdlOutput::openStream(int sampleRate, int channels, AudioSource *source)
{
    close();
    if (!m_initialised) {
        // SDL would otherwise take SIGINT and SIGTERM for itself and the program
        // would no longer end on them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Orvatune");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "music");
        // A driver named by the user (SDL_AUDIODRIVER) is theirs to choose.
        const char *chosen = SDL_GetHint(SDL_HINT_AUDIODRIVER);
        if (!chosen || !*chosen)
            SDL_SetHint(SDL_HINT_AUDIODRIVER, driverOrder().constData());
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            m_error = QStringLiteral("No audio output could be opened: ") % QString::fromUtf8(SDL_GetError());
            return false;
        }
        m_initialised = true;
    }
    SDL_SetHint(
        SDL_HINT_AUDIO_DEVICE_STREAM_NAME, m_mediaName.isEmpty() ? "Orvatune" : m_mediaName.constData());
    SDL_AudioSpec wanted {};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = static_cast<Uint16>(m_requestedFrames);
    wanted.callback = &SdlOutput::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained {};
    m_source = source;
    m_channels = channels;
    // No changes allowed: whatever the device takes, SDL converts our float frames to it.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        m_error = QStringLiteral("No audio output could be opened: ") % QString::fromUtf8(SDL_GetError());
        m_source = nullptr;
        return false;
    }
    m_device = device;
    m_rate = sampleRate;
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

qint64 SdlOutput::retake()
{
    holdThread([this] {
        if (AudioSource *source = m_source.load())
            source->takeBack(0);
    });
    return 0;
}

// SDL holds the device lock around the callback.
void SdlOutput::holdThread(const std::function<void()> &work)
{
    if (m_device)
        SDL_LockAudioDevice(m_device);
    work();
    if (m_device)
        SDL_UnlockAudioDevice(m_device);
}

void SdlOutput::close()
{
    if (!m_device)
        return;
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    m_source = nullptr;
}

bool SdlOutput::allHeard() const
{
    AudioSource *source = m_source.load();
    return !source || source->drained();
}

void SdlOutput::setMediaName(const QString &name)
{
    // Taken by the next device SDL opens.
    m_mediaName = name.toUtf8();
}

void SdlOutput::callback(void *userdata, std::uint8_t *stream, int bytes)
{
    auto *self = static_cast<SdlOutput *>(userdata);
    const auto frames
        = static_cast<std::size_t>(bytes) / (sizeof(float) * static_cast<std::size_t>(self->m_channels));
    self->m_source.load(std::memory_order_relaxed)->render(reinterpret_cast<float *>(stream), frames);
}
