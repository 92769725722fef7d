// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

class Resampler;

// Turns a song's frames into the format of a feed that another song began: its
// channels mapped (mapChannels), its rate resampled (Resampler, libsoxr), so
// that a song of another rate or channel count follows the one before it in
// the same stream, without a gap.
//
// Threads: one thread at a time (the song's).
class FrameConverter
{
public:
    // Null, and *error set, when the rates cannot be converted.
    static std::unique_ptr<FrameConverter> create(
        int inputRate, int inputChannels, int outputRate, int outputChannels, QString *error);
    ~FrameConverter();

    int outputChannels() const { return m_outputChannels; }
    // Converts `frames` frames and appends what comes out to *output.
    bool convert(const float *input, qint64 frames, std::vector<float> *output);
    // At the song's end: appends what the resampler still holds.
    bool flush(std::vector<float> *output);
    QString errorString() const;

private:
    FrameConverter(int inputChannels, int outputChannels, std::unique_ptr<Resampler> resampler);

    const int m_inputChannels;
    const int m_outputChannels;
    const std::unique_ptr<Resampler> m_resampler;
    std::vector<float> m_mapped;
};

// Maps `frames` frames of `inputChannels` channels to `outputChannels`: the same
// count is copied; one channel goes to every output channel; to one channel,
// the mean of all; between others, each output channel takes the mean of all
// input channels, so that nothing is louder than it was.
//
// Threads: any.
void mapChannels(const float *input, qint64 frames, int inputChannels, int outputChannels, float *output);
