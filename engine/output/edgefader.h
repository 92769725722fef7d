// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/output/audiosource.h"

#include <QtGlobal>
#include <array>
#include <cstddef>
#include <vector>

// What an output pulls, between it and the frames of a play (the feed): it ends
// the sound with a short fade-out wherever it is cut (a pause, a stop, a seek, a
// new song), and begins it with a fade-in wherever it starts again mid-sound.
// The fades are raised cosines of FadeMs.
//
// A cut is heard at once, not after what the output already holds: the output
// takes back what it holds beyond what is being heard (AudioOutput::retake(),
// which asks takeBack() here), and the fader renders those frames again, faded
// out and then silent as far as the output held frames, so that nothing of what
// it held plays on. For that it keeps a copy of every frame it took from the
// source (its history), as far back as an output can hold. Paused, it keeps the
// frames after the fade-out (in its history, or still in the source) and
// renders them again from there, faded in, when resumed: none is lost, none is
// heard twice. A song whose remaining frames are fewer than a fade's is not
// faded: it is heard to its end, as any song is; a song's natural end and the
// join of one song to the next in a feed are never touched.
//
// Commands (fadeOut(), resume(), setSource()) take effect at the frame the
// output renders next: at once when the output holds nothing, else at the frame
// where the output's next takeBack() cuts what it holds (so call them just
// before retake(), which always asks takeBack()).
//
// It counts in two kinds of frames: the frames it gave the output since the
// output's last flush (the stream), and the frames it took from its source
// (counted from setSource()); sourceFramesAt() tells one from the other.
//
// Threads: render(), drained(), wakeProducer(), takeBack() and holding() on the
// output's thread, real-time safe; the rest on the output's controlling thread
// while the output holds its own thread off (AudioOutput::holdThread(), retake()),
// but prepare() and release(), which allocate, while the output does not pull.
class EdgeFader : public AudioSource
{
public:
    // A fade's length.
    static constexpr int FadeMs = 5;
    // A play that starts at the beginning of a song from silence is faded in only
    // when its first frame is further than this from zero.
    static constexpr float QuietStart = 0.01f;

    // How a source's frames begin: faded in, or (a song from its start) faded
    // in only when its first frame is loud.
    enum class Start { FadeIn, FadeInIfLoud };
    // What a fade-out leaves: the frames after it, for resume(), or nothing.
    enum class After { Keep, Drop };

    EdgeFader() = default;
    EdgeFader(const EdgeFader &) = delete;
    EdgeFader &operator=(const EdgeFader &) = delete;

    // For frames of that format, with room to take back `framesHeld` frames (what
    // the output may hold unheard at the most). Forgets the source.
    void prepare(int sampleRate, int channels, qint64 framesHeld);
    void release();
    int channels() const { return m_channels; }
    int fadeFrames() const { return m_fadeFrames; }

    // The frames of `source` follow, from its first one: right after the fade-out
    // under way or done, or at once where nothing sounds; after `silenceFirst`
    // frames of silence (AudioOutput::leadingSilence()). nullptr: no source.
    void setSource(AudioSource *source, Start start, qint64 silenceFirst = 0);
    // Fades out from the next frame; after it, silence.
    void fadeOut(After after);
    // After a fade-out that keeps: fades in again, from the first frame kept.
    void resume(qint64 silenceFirst = 0);
    // The output dropped all it held (AudioOutput::flush()).
    void streamFlushed();

    // Frames given to the output since its last flush.
    qint64 produced() const { return m_produced; }
    // How many of the source's frames come before frame `streamFrame` of the
    // stream: the source's frames heard once the stream played that far.
    qint64 sourceFramesAt(qint64 streamFrame) const;
    // Faded out, and all of the fade given to the output.
    bool isClosed() const { return m_closed && !m_nextSource; }
    // The last fade-out faded sound out (rather than finding none, or a song's end).
    bool cutSound() const { return m_cutSound; }
    // While closed: the frame of the stream after the last one that sounds.
    qint64 soundEnd() const { return m_soundEnd; }
    // While closed after a fade-out that keeps: the first of the source's frames
    // that is not heard, where resume() goes on.
    qint64 resumesAt() const { return m_next - m_sourceBase; }

    std::size_t render(float *target, std::size_t frames) noexcept override;
    bool drained() const noexcept override;
    void wakeProducer() noexcept override;
    std::size_t takeBack(std::size_t frames) noexcept override;
    bool holding() const noexcept override;

private:
    // What a stretch of the stream is, from its first frame on: the source's
    // frames from `source` on (or silence, then `source` is the source frame
    // after it), at the fade's `phase` (0 silent, 1 whole), which moves by
    // `slope` a frame.
    struct Stretch
    {
        qint64 stream = 0;
        qint64 source = 0;
        double phase = 1.0;
        double slope = 0.0;
        bool silent = false;
    };
    static constexpr std::size_t Stretches = 32;
    enum class Command { None, FadeOut, Resume };

    void apply() noexcept;
    void begin(Stretch stretch) noexcept;
    const Stretch *stretchAt(qint64 streamFrame) const noexcept;
    static double phaseAt(const Stretch &stretch, qint64 streamFrame) noexcept;
    qint64 sourceAt(qint64 streamFrame) const noexcept;
    void startSource() noexcept;
    void leadIn() noexcept;
    void fetch(qint64 frames) noexcept;
    void copyOut(qint64 from, float *target, qint64 frames) const noexcept;
    void close() noexcept;
    std::size_t capacity() const noexcept
    {
        return m_channels ? m_history.size() / std::size_t(m_channels) : 0;
    }

    int m_channels = 0;
    int m_fadeFrames = 1;
    AudioSource *m_source = nullptr;
    // A source set while a fade-out still has to be given: it starts once it has.
    bool m_nextSource = false;
    Start m_start = Start::FadeIn;
    // Silence asked for before what follows, and what is left of it to give.
    qint64 m_silenceFirst = 0;
    qint64 m_leadIn = 0;
    // Frames taken from the sources, and the next one to give, counted in the
    // history (which holds the last of them); the first frame of this source.
    std::vector<float> m_history;
    qint64 m_taken = 0;
    qint64 m_next = 0;
    qint64 m_sourceBase = 0;
    bool m_decideAtFirstFrame = false;
    // The fade: where it stands and where it goes (per frame).
    double m_phase = 1.0;
    double m_slope = 0.0;
    // Faded out: from m_soundEnd on the stream is silent, as far as m_padUntil
    // (to cover what the output held), and then nothing.
    bool m_closed = false;
    After m_after = After::Keep;
    // The rest of the source is shorter than a fade: heard as it is, then closed.
    bool m_closeAtSourceEnd = false;
    bool m_cutSound = false;
    qint64 m_soundEnd = 0;
    qint64 m_padUntil = 0;
    Command m_command = Command::None;
    After m_commandAfter = After::Keep;
    // The stream since the output's last flush: its frames, where this source
    // began in it, and its stretches, the last one going on.
    qint64 m_produced = 0;
    qint64 m_epochStart = 0;
    std::array<Stretch, Stretches> m_stretches {};
    std::size_t m_stretchCount = 0;
};
