// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>

// The gain that a volume on the sound server's mixer scale (0 to 1, as the
// desktop's sliders show it) stands for: the cube, as PulseAudio's own software
// volume has it (0.5 is -18 dB). The device scales the samples by it where the
// output has no volume of its own (SDL), in the decode thread.
inline float mixerGain(double volume)
{
    const double level = std::clamp(volume, 0.0, 1.0);
    return float(level * level * level);
}

// Scales `count` samples by `gain`, unless it is 1.
inline void applyGain(float *samples, std::size_t count, float gain)
{
    if (gain == 1.0f)
        return;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] *= gain;
}
