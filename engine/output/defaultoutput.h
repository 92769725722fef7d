// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/output/audiooutput.h"

#include <memory>

class PulseOutput;

// The output a real device plays through: the PulseAudio server where one
// answers, else SDL2 (ALSA, JACK and the rest). SDL is also used at once when
// SDL_AUDIODRIVER names a driver of its own other than pulseaudio, as tests and
// users do to choose one. The choice is made again whenever no stream is open,
// so a server that comes back is used again. SDL is made when first needed: in the
// engine library it comes from liborvatune-sdl.so beside it, so that SDL2 and its
// video back ends are loaded only where no PulseAudio server answers.
//
// Threads: as AudioOutput.
class DefaultOutput : public AudioOutput
{
public:
    DefaultOutput();
    ~DefaultOutput() override;

    void start() override { m_current->start(); }
    void pause() override { m_current->pause(); }
    void flush() override { m_current->flush(); }
    void close() override { m_current->close(); }
    bool isOpen() const override { return m_current->isOpen(); }
    int sampleRate() const override { return m_current->sampleRate(); }
    int channels() const override { return m_current->channels(); }
    qint64 unheardFrames() const override { return m_current->unheardFrames(); }
    bool countsInRealTime() const override { return m_current->countsInRealTime(); }
    qint64 retake() override { return m_current->retake(); }
    void holdThread(const std::function<void()> &work) override { m_current->holdThread(work); }
    qint64 framesHeldAtMost() const override { return m_current->framesHeldAtMost(); }
    qint64 leadingSilence() const override { return m_current->leadingSilence(); }
    bool isPlaying() const override { return m_current->isPlaying(); }
    bool allHeard() const override { return m_current->allHeard(); }
    int maxChannels() const override { return m_current->maxChannels(); }
    int bufferFrames() const override { return m_current->bufferFrames(); }
    void setMediaName(const QString &name) override;
    void setVolume(double volume) override;
    bool appliesVolume() const override { return m_current->appliesVolume(); }
    void setVolumeListener(VolumeListener listener) override;
    QString errorString() const override { return m_error; }

    // True while the stream goes to the PulseAudio server itself.
    bool isNative() const;

protected:
    bool openStream(int sampleRate, int channels, AudioSource *source) override;
    void switchSource(AudioSource *source) override;

private:
    // Threads: as openStream().
    AudioOutput *sdl();

    std::unique_ptr<PulseOutput> m_pulse;
    std::unique_ptr<AudioOutput> m_sdl;
    QString m_mediaName;
    QString m_sdlError;
    AudioOutput *m_current = nullptr;
    QString m_error;
};
