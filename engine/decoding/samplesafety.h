// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// Damaged input must not reach the speakers as a blast: no NaN, nothing beyond
// full scale. Runs where the output's thread takes the frames of a feed, over
// every chunk (a decoder in another process is not believed either); written
// without branches so that the compiler can vectorise it.
//
// Threads: any.
inline void clampToFullScale(float *samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        float sample = samples[i];
        sample = sample == sample ? sample : 0.0f; // NaN is not equal to itself
        sample = sample < -1.0f ? -1.0f : sample;
        sample = sample > 1.0f ? 1.0f : sample;
        samples[i] = sample;
    }
}
