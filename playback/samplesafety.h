#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

// Damaged input must not reach the speakers as a blast: no NaN, nothing beyond
// full scale. Runs on the decode thread over every chunk.
//
// Threads: any.
inline void clampToFullScale(float *samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        samples[i] = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
    }
}
