#pragma once

#include <cstddef>

// What an audio output pulls its frames from.
//
// Threads: render() runs on the output's own thread (the SDL audio thread, or the
// thread that pulls a PulledOutput) and must be real-time safe: no lock, no
// allocation, no file access, no signal.
class AudioSource
{
public:
    virtual ~AudioSource() = default;

    // Fills `frames` frames of interleaved float samples; returns how many came from
    // the stream (the rest is silence).
    virtual std::size_t render(float *target, std::size_t frames) noexcept = 0;

    // True once the stream has ended and every frame of it was rendered.
    virtual bool drained() const noexcept = 0;
};
