// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/defaultoutput.h"

#include "engine/output/pulseoutput.h"
#ifdef ORVATUNE_LOADS_SDL
#include "engine/output/sdlloader.h"
#else
#include "engine/output/sdloutput.h"
#endif

namespace {
bool sdlChosen()
{
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER").toLower();
    return !driver.isEmpty() && driver != "pulseaudio" && driver != "pulse";
}
} // namespace

DefaultOutput::DefaultOutput()
    : m_pulse(std::make_unique<PulseOutput>())
    , m_current(m_pulse.get())
{
}

DefaultOutput::~DefaultOutput() = default;

void DefaultOutput::switchSource(AudioSource *source)
{
    // The current output sees its own format and keeps its stream.
    m_current->open(m_current->sampleRate(), m_current->channels(), source);
}

bool DefaultOutput::openStream(int sampleRate, int channels, AudioSource *source)
{
    m_current->close();
    if (!sdlChosen()) {
        m_current = m_pulse.get();
        if (m_pulse->open(sampleRate, channels, source)) {
            m_error.clear();
            return true;
        }
        m_error = m_pulse->errorString();
        // A server that is there but does not answer is not bypassed: SDL would
        // wait on it too.
        if (!m_pulse->noServer())
            return false;
    }
    AudioOutput *fallback = sdl();
    if (!fallback) {
        m_error = m_error.isEmpty() ? m_sdlError : m_error % QStringLiteral("; ") % m_sdlError;
        return false;
    }
    m_current = fallback;
    if (fallback->open(sampleRate, channels, source)) {
        m_error.clear();
        return true;
    }
    m_error = m_error.isEmpty() ? fallback->errorString()
                                : m_error % QStringLiteral("; ") % fallback->errorString();
    return false;
}

void DefaultOutput::setMediaName(const QString &name)
{
    m_mediaName = name;
    m_pulse->setMediaName(name);
    if (m_sdl)
        m_sdl->setMediaName(name);
}

AudioOutput *DefaultOutput::sdl()
{
    if (!m_sdl) {
#ifdef ORVATUNE_LOADS_SDL
        m_sdl = loadSdlOutput(&m_sdlError);
#else
        m_sdl = std::make_unique<SdlOutput>();
#endif
        if (m_sdl)
            m_sdl->setMediaName(m_mediaName);
    }
    return m_sdl.get();
}

// Only the sound server has a volume of its own; over SDL the device scales.
void DefaultOutput::setVolume(double volume)
{
    m_pulse->setVolume(volume);
}

void DefaultOutput::setVolumeListener(VolumeListener listener)
{
    m_pulse->setVolumeListener(std::move(listener));
}

bool DefaultOutput::isNative() const
{
    return m_current == m_pulse.get() && m_pulse->isOpen();
}
