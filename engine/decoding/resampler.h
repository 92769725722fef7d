// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

struct soxr;

// Converts a stream of interleaved float frames of a fixed channel count from one
// rate to another (libsoxr, high quality: pass band to 91 % of the lower Nyquist
// frequency, stop band rejection of 20-bit audio, linear phase), in pieces of any
// size: what comes out of all the pieces and the flush at their end is the whole
// signal at the new rate, as if converted at once, with its start where the
// input's was. Used where a song's frames must play at another rate than their
// own: a stretch of an MP3 whose rate changes, a song joined to a stream
// already open.
//
// Threads: one thread at a time.
class Resampler
{
public:
    // Null, and *error set, when libsoxr refuses the rates or channels.
    static std::unique_ptr<Resampler> create(int inputRate, int outputRate, int channels, QString *error);
    ~Resampler();

    int inputRate() const { return m_inputRate; }
    int outputRate() const { return m_outputRate; }
    int channels() const { return m_channels; }

    // Takes `frames` frames and appends what they let out to *output; false when
    // libsoxr fails (errorString() says why).
    bool process(const float *input, qint64 frames, std::vector<float> *output);

    // Ends the input: appends what the filter still holds to *output. The frames
    // that came out since the last reset() are then outputFrames() of those that went in.
    bool flush(std::vector<float> *output);

    // Forgets what was put in, for a new stretch of the input (after a seek).
    void reset();

    // How many frames `inputFrames` frames make at the output rate, in all.
    static qint64 outputFrames(qint64 inputFrames, int inputRate, int outputRate);

    // Where to start again for the output from `outputFrame` on (a seek): after a
    // reset(), feed the input from *inputFrame and drop the first *dropFrames
    // frames that come out. The frames that follow are then those that a run from
    // the start made there: the restart falls where an input and an output frame
    // share an instant, a little before the target, so that neither a fraction of
    // a frame nor the filter's run-up shows.
    static void restartFor(
        qint64 outputFrame, int inputRate, int outputRate, qint64 *inputFrame, qint64 *dropFrames);

    QString errorString() const { return m_error; }

private:
    Resampler(soxr *handle, int inputRate, int outputRate, int channels);
    bool run(const float *input, qint64 frames, std::vector<float> *output);

    soxr *m_handle;
    int m_inputRate;
    int m_outputRate;
    int m_channels;
    QString m_error;
};
