// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// What an audio output pulls its frames from.
//
// Threads: render(), drained(), takeBack() and holding() run on the output's own
// thread (the sound server's client thread, the SDL audio thread, or the thread
// that pulls a PulledOutput), or on another one while the output holds that
// thread off, and are real-time safe: no lock, no allocation, no file access, no
// signal. wakeProducer(): see there.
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

    // The output can take back the last `frames` frames it was given (it holds
    // them, not heard yet): returns how many of them the source takes back, which
    // it renders again, in their place, with what follows them. A source that
    // cannot render frames twice takes back none.
    virtual std::size_t takeBack(std::size_t frames) noexcept
    {
        (void)frames;
        return 0;
    }

    // True while the source has nothing to render by design (it was faded out),
    // as against running short: the output need not ask again until it is
    // started again.
    virtual bool holding() const noexcept { return false; }
};
