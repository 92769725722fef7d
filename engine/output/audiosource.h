// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// What an audio output pulls its frames from.
//
// Threads: render() and drained() run on the output's own thread (the sound
// server's client thread, the SDL audio thread, or the thread that pulls a
// PulledOutput) and are real-time safe: no lock, no allocation, no file access,
// no signal. wakeProducer(): see there.
class AudioSource
{
public:
    virtual ~AudioSource() = default;

    // Fills `frames` frames of interleaved float samples; returns how many came from
    // the stream (the rest is silence).
    virtual std::size_t render(float *target, std::size_t frames) noexcept = 0;

    // True once the stream has ended and every frame of it was rendered (handed
    // to the output; the output knows when it was heard).
    virtual bool drained() const noexcept = 0;

    // Asks the producer to refill at once: the stream runs short, or was lost.
    // Real-time safe as render() is.
    virtual void wakeProducer() noexcept = 0;
};
