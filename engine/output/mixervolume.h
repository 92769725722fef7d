// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// A volume on the sound server's mixer scale, 0 to 1, as the desktop's sliders
// show it, is kept by the server in steps of 1/65536 (pa_volume_t, of which
// PA_VOLUME_NORM is 100 %). Volumes are clamped to 0 to 1 where they come in:
// the desktop's interface, and the server's report.
inline constexpr std::uint32_t MixerSteps = 0x10000U;

// The step the server holds for `volume`.
inline std::uint32_t mixerStep(double volume)
{
    return std::uint32_t(std::lround(volume * MixerSteps));
}

// `volume` as the server holds it: 1e-320 is silence, as is -0.0 (read back as 0.0).
inline double mixerLevel(double volume)
{
    return double(mixerStep(volume)) / MixerSteps;
}

// The gain that a volume on the mixer scale stands for: the cube, as
// PulseAudio's own software volume has it (0.5 is -18 dB). The device scales
// the samples by it where the output has no volume of its own (SDL), in the
// decode thread.
inline float mixerGain(double volume)
{
    return float(volume * volume * volume);
}

// Scales `count` samples by `gain`, unless it is 1.
inline void applyGain(float *samples, std::size_t count, float gain)
{
    if (gain == 1.0f)
        return;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] *= gain;
}
