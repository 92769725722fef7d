// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/resampler.h"

#include <numeric>
#include <soxr.h>

namespace {

// Frames of output asked of libsoxr at a time.
constexpr std::size_t OutputBlockFrames = 4096;
// Output frames that a restart lets the filter run before its target: more than it reaches.
constexpr qint64 RunUpFrames = 1024;

} // namespace

std::unique_ptr<Resampler> Resampler::create(int inputRate, int outputRate, int channels, QString *error)
{
    if (inputRate <= 0 || outputRate <= 0 || channels <= 0) {
        *error = QStringLiteral("Cannot convert %1 channels from %2 Hz to %3 Hz")
                     .arg(channels)
                     .arg(inputRate)
                     .arg(outputRate);
        return nullptr;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    soxr_t handle = soxr_create(
        double(inputRate), double(outputRate), unsigned(channels), &failure, &io, &quality, &runtime);
    if (!handle) {
        *error
            = QStringLiteral("The resampler could not start: ") % QString::fromUtf8(soxr_strerror(failure));
        return nullptr;
    }
    return std::unique_ptr<Resampler>(new Resampler(handle, inputRate, outputRate, channels));
}

Resampler::Resampler(soxr *handle, int inputRate, int outputRate, int channels)
    : m_handle(handle)
    , m_inputRate(inputRate)
    , m_outputRate(outputRate)
    , m_channels(channels)
{
}

Resampler::~Resampler()
{
    soxr_delete(m_handle);
}

bool Resampler::process(const float *input, qint64 frames, std::vector<float> *output)
{
    return frames <= 0 || run(input, frames, output);
}

bool Resampler::flush(std::vector<float> *output)
{
    return run(nullptr, 0, output);
}

bool Resampler::run(const float *input, qint64 frames, std::vector<float> *output)
{
    const auto channels = std::size_t(m_channels);
    std::size_t remaining = std::size_t(frames);
    // Without input libsoxr drains what it holds; the loop ends when a block comes back short.
    for (;;) {
        const std::size_t at = output->size();
        output->resize(at + OutputBlockFrames * channels);
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t failure
            = soxr_process(m_handle, input, remaining, &used, output->data() + at, OutputBlockFrames, &made);
        output->resize(at + made * channels);
        if (failure) {
            m_error = QStringLiteral("The resampler failed: ") % QString::fromUtf8(soxr_strerror(failure));
            return false;
        }
        if (input) {
            input += used * channels;
            remaining -= used;
            if (remaining == 0 && made < OutputBlockFrames)
                return true;
        } else if (made == 0) {
            return true;
        }
    }
}

void Resampler::reset()
{
    soxr_clear(m_handle);
}

qint64 Resampler::outputFrames(qint64 inputFrames, int inputRate, int outputRate)
{
    // What libsoxr makes of a whole stream: the input's length at the new rate, to the nearest frame.
    return (inputFrames * outputRate + inputRate / 2) / inputRate;
}

void Resampler::restartFor(
    qint64 outputFrame, int inputRate, int outputRate, qint64 *inputFrame, qint64 *dropFrames)
{
    // Every `out` output frames and `in` input frames fall at the same instant.
    const qint64 common = std::gcd(inputRate, outputRate);
    const qint64 out = outputRate / common;
    const qint64 in = inputRate / common;
    const qint64 steps = std::max<qint64>(0, outputFrame / out - (RunUpFrames + out - 1) / out);
    *inputFrame = steps * in;
    *dropFrames = outputFrame - steps * out;
}
