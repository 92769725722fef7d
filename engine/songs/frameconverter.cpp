// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/songs/frameconverter.h"

#include "engine/decoding/resampler.h"

#include <algorithm>
#include <cstring>

// Brings decoded frames to another channel count and rate. create() makes a resampler only when
// the rates differ; convert() maps the channels first, then passes the result through that
// resampler or straight to the caller's vector. Once the song has ended, flush() drains what the
// resampler still holds.
void mapChannels(const float *input, qint64 frames, int inputChannels, int outputChannels, float *output)
{
    const auto in = std::size_t(inputChannels);
    const auto out = std::size_t(outputChannels);
    if (in == out) {
        std::memcpy(output, input, std::size_t(frames) * in * sizeof(float));
        return;
    }
    for (qint64 frame = 0; frame < frames; ++frame) {
        const float *from = input + std::size_t(frame) * in;
        float *to = output + std::size_t(frame) * out;
        float value = from[0];
        if (in > 1) {
            float sum = 0.0f;
            for (std::size_t channel = 0; channel < in; ++channel)
                sum += from[channel];
            // Stereo samples 0.5 and 0.25 sum to 0.75 and give 0.375, which every output channel
            // then takes.
            value = sum / float(in);
        }
        std::fill(to, to + out, value);
    }
}

std::unique_ptr<FrameConverter> FrameConverter::create(
    int inputRate, int inputChannels, int outputRate, int outputChannels, QString *error)
{
    std::unique_ptr<Resampler> resampler;
    if (inputRate != outputRate) {
        // Made for the output channel count, since convert() has mapped the channels before the
        // resampler sees them. With equal rates the pointer stays null, which the other methods
        // take as "pass through".
        resampler = Resampler::create(inputRate, outputRate, outputChannels, error);
        if (!resampler)
            return nullptr;
    }
    return std::unique_ptr<FrameConverter>(new FrameConverter(inputChannels, outputChannels, std::move(resampler)));
}

FrameConverter::FrameConverter(int inputChannels, int outputChannels, std::unique_ptr<Resampler> resampler)
    : m_inputChannels(inputChannels)
    , m_outputChannels(outputChannels)
    , m_resampler(std::move(resampler))
{
}

FrameConverter::~FrameConverter() = default;

bool FrameConverter::convert(const float *input, qint64 frames, std::vector<float> *output)
{
    const float *mapped = input;
    if (m_inputChannels != m_outputChannels) {
        // A member, so that its memory is reused from one call to the next.
        m_mapped.resize(std::size_t(frames) * std::size_t(m_outputChannels));
        mapChannels(input, frames, m_inputChannels, m_outputChannels, m_mapped.data());
        mapped = m_mapped.data();
    }
    if (m_resampler)
        return m_resampler->process(mapped, frames, output);
    // `input` must not point into *output: the insert may move the vector's storage while it
    // copies.
    output->insert(output->end(), mapped, mapped + std::size_t(frames) * std::size_t(m_outputChannels));
    return true;
}

bool FrameConverter::flush(std::vector<float> *output)
{
    // Without a resampler nothing is held back, so there is nothing to append and the flush
    // succeeds.
    return !m_resampler || m_resampler->flush(output);
}

QString FrameConverter::errorString() const
{
    return m_resampler ? m_resampler->errorString() : QString();
}
