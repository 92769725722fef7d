// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/edgefader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns requests to cut, resume or change source into gain ramps on the frames an output pulls.
// The controlling side leaves one pending command or a waiting source; apply() acts on it, at the
// start of render() or at the end of takeBack(). render() takes frames from the history ring
// first, then from the source, scales them and logs each change of phase, slope or silence as a
// stretch. takeBack() reads those stretches to restore the state at an earlier stream frame, so
// the log, the ring and the frame counters must stay in step.
constexpr double Pi = 3.14159265358979323846;

// Maps a linear phase to the curve: 0 gives 0, 0.5 gives 0.5 and 1 gives 1. The clamp matters
// because past 1 the cosine would turn back down.
float gainAt(double phase)
{
    return float(0.5 - 0.5 * std::cos(Pi * std::clamp(phase, 0.0, 1.0)));
}

} // namespace

void EdgeFader::prepare(int sampleRate, int channels, qint64 framesHeld)
{
    m_channels = std::max(1, channels);
    // At 48000 Hz this is 240 frames, at 44100 Hz 220 (rounded down). At least 1, since slopes are
    // computed as 1.0 / m_fadeFrames.
    m_fadeFrames = std::max(1, sampleRate * FadeMs / 1000);
    // What the output may hold, a fade fetched ahead of it, and a tenth of a second to spare.
    const qint64 frames = std::max<qint64>(0, framesHeld) + 2 * qint64(m_fadeFrames) + sampleRate / 10;
    m_history.assign(std::size_t(frames) * std::size_t(m_channels), 0.0f);
    m_source = nullptr;
    m_nextSource = false;
    m_taken = m_next = m_sourceBase = 0;
    m_decideAtFirstFrame = false;
    m_command = Command::None;
    m_produced = 0;
    m_stretchCount = 0;
    // Comes after the counters are zeroed, because close() logs its silent stretch at m_produced
    // and m_next.
    close();
    m_padUntil = 0;
}

void EdgeFader::release()
{
    // With no history capacity() is 0, and render() then writes silence and returns 0 without
    // asking a source.
    m_history = {};
    m_source = nullptr;
    m_nextSource = false;
}

void EdgeFader::setSource(AudioSource *source, Start start, qint64 silenceFirst)
{
    m_source = source;
    m_start = start;
    m_silenceFirst = std::max<qint64>(0, silenceFirst);
    // What was asked of the source before is no longer to be done.
    m_command = Command::None;
    // The new source's frames follow whatever of the old one is still to give.
    m_sourceBase = m_taken;
    m_nextSource = source != nullptr;
    if (!source) {
        // Gives up the frames kept in the history: without a source there is nothing to resume.
        m_next = m_taken;
        if (!m_closed)
            close();
    }
}

void EdgeFader::fadeOut(After after)
{
    // Only noted here. There is one slot, so a later command replaces one not yet applied.
    m_command = Command::FadeOut;
    m_commandAfter = after;
}

void EdgeFader::resume(qint64 silenceFirst)
{
    m_command = Command::Resume;
    m_silenceFirst = std::max<qint64>(0, silenceFirst);
}

void EdgeFader::streamFlushed()
{
    m_produced = 0;
    m_epochStart = 0;
    m_padUntil = 0;
    m_soundEnd = 0;
    m_stretchCount = 0;
    // The stream count restarts at 0 but the source position, phase and slope carry on, so a fade
    // under way continues where it stood.
    begin({ 0, m_next, m_phase, m_slope, m_closed });
}

void EdgeFader::begin(Stretch stretch) noexcept
{
    // A second change at the same stream frame replaces the first, so no stretch is empty and the
    // stream positions keep rising.
    if (m_stretchCount > 0 && m_stretches[m_stretchCount - 1].stream == stretch.stream) {
        m_stretches[m_stretchCount - 1] = stretch;
        return;
    }
    if (m_stretchCount == Stretches) {
        // The oldest is long heard.
        std::move(m_stretches.begin() + 1, m_stretches.end(), m_stretches.begin());
        --m_stretchCount;
    }
    m_stretches[m_stretchCount++] = stretch;
}

const EdgeFader::Stretch *EdgeFader::stretchAt(qint64 streamFrame) const noexcept
{
    if (m_stretchCount == 0)
        return nullptr;
    // Newest first, as later stretches start at higher frames. A frame before the oldest one kept
    // falls back to that oldest one.
    for (std::size_t i = m_stretchCount; i-- > 0;)
        if (m_stretches[i].stream <= streamFrame)
            return &m_stretches[i];
    return &m_stretches[0];
}

double EdgeFader::phaseAt(const Stretch &stretch, qint64 streamFrame) noexcept
{
    // Computed from the start of the stretch, not step by step: from phase 1 at slope -1/240,
    // frame 120 gives 0.5 however the rendering was split.
    return std::clamp(stretch.phase + stretch.slope * double(streamFrame - stretch.stream), 0.0, 1.0);
}

qint64 EdgeFader::sourceAt(qint64 streamFrame) const noexcept
{
    const Stretch *stretch = stretchAt(streamFrame);
    if (!stretch)
        return m_next;
    // The source does not advance during silence, so each frame of it maps to the source frame
    // that follows it.
    if (stretch->silent)
        return stretch->source;
    return stretch->source + std::max<qint64>(0, streamFrame - stretch->stream);
}

qint64 EdgeFader::sourceFramesAt(qint64 streamFrame) const
{
    const qint64 at = std::clamp(streamFrame, m_epochStart, m_produced);
    // While the old source's fade-out is still playing, m_sourceBase already points past its
    // frames; the difference is negative then and counts as 0.
    return std::max<qint64>(0, sourceAt(at) - m_sourceBase);
}

void EdgeFader::close() noexcept
{
    m_closed = true;
    m_closeAtSourceEnd = false;
    m_phase = 0.0;
    m_slope = 0.0;
    // m_next is left alone, so the frames after the fade stay available to a resume.
    m_soundEnd = m_produced;
    begin({ m_produced, m_next, 0.0, 0.0, true });
}

void EdgeFader::startSource() noexcept
{
    m_nextSource = false;
    m_closed = false;
    m_closeAtSourceEnd = false;
    m_next = m_taken = m_sourceBase;
    m_padUntil = 0;
    // Bounds later take-backs: together with the emptied stretch log it keeps takeBack() from
    // rewinding into the previous source.
    m_epochStart = m_produced;
    m_stretchCount = 0;
    m_decideAtFirstFrame = m_start == Start::FadeInIfLoud;
    // When the first frame is to decide, the phase starts whole; render() sets it back to 0 if
    // that frame is loud.
    m_phase = m_decideAtFirstFrame ? 1.0 : 0.0;
    m_slope = m_decideAtFirstFrame ? 0.0 : 1.0 / m_fadeFrames;
    leadIn();
}

void EdgeFader::leadIn() noexcept
{
    // Taken once, so that the silence is not repeated at the next start. While it lasts the log
    // holds a silent stretch; render() opens the sounding one when m_leadIn reaches 0.
    m_leadIn = std::exchange(m_silenceFirst, 0);
    begin({ m_produced, m_next, m_leadIn > 0 ? 0.0 : m_phase, m_leadIn > 0 ? 0.0 : m_slope, m_leadIn > 0 });
}

void EdgeFader::apply() noexcept
{
    const bool falling = !m_closed && m_slope < 0;
    if (m_nextSource) {
        // A command given after the new source applies to it, once it starts.
        if (falling)
            return;
        startSource();
    }
    const Command command = std::exchange(m_command, Command::None);
    switch (command) {
    case Command::None:
        return;
    case Command::FadeOut: {
        if (m_closed || falling) {
            // Already fading out: it keeps only if both say so.
            if (m_commandAfter == After::Drop)
                m_after = After::Drop;
            return;
        }
        m_after = m_commandAfter;
        m_cutSound = false;
        // The frames of the fade are fetched at once: a song that ends within them
        // is heard to its end rather than faded.
        const auto need = qint64(std::ceil(m_phase * m_fadeFrames - 1e-9));
        // Frames between m_next and m_taken are already in the history after a take-back, so only
        // the rest is fetched.
        fetch(need - (m_taken - m_next));
        const qint64 available = m_taken - m_next;
        if (available <= 0) {
            close();
        } else if (available < need && (!m_source || m_source->drained())) {
            m_closeAtSourceEnd = true;
        } else {
            // All of a fade, or what there is while the source runs short.
            m_cutSound = true;
            // If 100 frames are there of the 240 needed, the slope is -1/100 and the fade still
            // reaches silence on the last of them.
            m_slope = -m_phase / double(std::min(need, available));
            begin({ m_produced, m_next, m_phase, m_slope, false });
        }
        return;
    }
    case Command::Resume:
        if (m_closed) {
            m_closed = false;
            m_padUntil = 0;
        } else if (!falling) {
            return;
        }
        // A fade-out under way is turned round at its present phase, so the gain does not jump;
        // from closed, the phase is 0.
        m_slope = 1.0 / m_fadeFrames;
        leadIn();
        return;
    }
}

std::size_t EdgeFader::takeBack(std::size_t frames) noexcept
{
    const bool falling = !m_closed && m_slope < 0;
    qint64 lowest = std::max(m_produced - qint64(frames), m_epochStart);
    if (m_stretchCount == 0)
        lowest = m_produced;
    // Decides how far back the pending change may reach; lowest == m_produced means that nothing
    // is taken back.
    if (m_nextSource) {
        // A new source goes after the fade-out, never into it.
        lowest = std::max(lowest, m_closed ? m_soundEnd : m_produced);
    } else if (m_command == Command::None || (m_command == Command::FadeOut && (m_closed || falling))) {
        lowest = m_produced;
    }
    // What is taken back is rendered again from the history, with room for a fade.
    const qint64 oldest = m_taken + m_fadeFrames - qint64(capacity());
    while (lowest < m_produced && sourceAt(lowest) < oldest)
        lowest += std::max<qint64>(1, oldest - sourceAt(lowest));
    // The command still has to be applied; it then starts after what the output holds.
    if (lowest >= m_produced) {
        apply();
        return 0;
    }
    const Stretch *at = stretchAt(lowest);
    const Stretch stretch = *at;
    // Later stretches describe frames about to be rendered anew, so they are dropped before the
    // state at `lowest` is restored.
    m_stretchCount = std::size_t(at - m_stretches.data()) + 1;
    m_next = sourceAt(lowest);
    m_phase = stretch.silent ? 0.0 : phaseAt(stretch, lowest);
    m_slope = stretch.silent ? 0.0 : stretch.slope;
    m_closed = stretch.silent;
    m_leadIn = 0;
    if (stretch.silent)
        m_soundEnd = stretch.stream;
    // Remembers the old end before m_produced moves back. Cut from 10000 to 6000, a 240-frame fade
    // closes at 6240 and render() gives silence up to 10000.
    m_padUntil = std::max(m_padUntil, m_produced);
    const qint64 accepted = m_produced - lowest;
    m_produced = lowest;
    apply();
    return std::size_t(accepted);
}

void EdgeFader::fetch(qint64 frames) noexcept
{
    const qint64 room = qint64(capacity());
    while (frames > 0 && m_source && room > 0) {
        // Slots are the running frame count modulo the capacity, so a request across the end of
        // the ring takes two calls to the source. A short answer ends the fetch.
        const qint64 slot = m_taken % room;
        const qint64 count = std::min(frames, room - slot);
        const auto got = qint64(
            m_source->render(&m_history[std::size_t(slot) * std::size_t(m_channels)], std::size_t(count)));
        m_taken += got;
        frames -= got;
        if (got < count)
            return;
    }
}

void EdgeFader::copyOut(qint64 from, float *target, qint64 frames) const noexcept
{
    // `from` must lie within the last capacity() frames taken; older ones are overwritten.
    const qint64 room = qint64(capacity());
    const auto samples = std::size_t(m_channels);
    while (frames > 0) {
        const qint64 slot = from % room;
        const qint64 count = std::min(frames, room - slot);
        std::memcpy(
            target, &m_history[std::size_t(slot) * samples], std::size_t(count) * samples * sizeof(float));
        target += std::size_t(count) * samples;
        from += count;
        frames -= count;
    }
}

std::size_t EdgeFader::render(float *target, std::size_t frames) noexcept
{
    const auto samples = std::size_t(std::max(1, m_channels));
    const qint64 room = qint64(capacity());
    std::size_t done = 0;
    if (room > 0)
        apply();
    while (done < frames && room > 0) {
        float *out = target + done * samples;
        qint64 count = qint64(frames - done);
        if (m_closed) {
            if (m_nextSource) {
                startSource();
                apply();
                continue;
            }
            // Once the padding is used up nothing more is produced, and the call returns fewer
            // frames than asked, often 0.
            count = std::min(count, m_padUntil - m_produced);
            if (count <= 0)
                break;
            std::fill(out, out + std::size_t(count) * samples, 0.0f);
            m_produced += count;
            done += std::size_t(count);
            continue;
        }
        if (m_leadIn > 0) {
            count = std::min(count, m_leadIn);
            std::fill(out, out + std::size_t(count) * samples, 0.0f);
            m_leadIn -= count;
            m_produced += count;
            done += std::size_t(count);
            if (m_leadIn == 0)
                begin({ m_produced, m_next, m_phase, m_slope, false });
            continue;
        }
        if (m_slope < 0) {
            // Ends this piece where the fade ends, so that frames beyond it are not consumed at
            // zero gain. The tolerance also closes a fade whose phase is left a hair above 0 by
            // rounding.
            const auto left = qint64(std::ceil(m_phase / -m_slope - 1e-9));
            if (left <= 0) {
                close();
                continue;
            }
            count = std::min(count, left);
        }
        if (m_next < m_taken) {
            count = std::min(count, m_taken - m_next);
            copyOut(m_next, out, count);
        } else if (m_closeAtSourceEnd || !m_source) {
            if (m_closeAtSourceEnd) {
                close();
                continue;
            }
            break;
        } else {
            // A larger piece would overwrite its own beginning in the history.
            count = std::min(count, room);
            const auto got = qint64(m_source->render(out, std::size_t(count)));
            if (got == 0)
                break;
            // Into the history as the source gave them.
            for (qint64 copied = 0; copied < got;) {
                const qint64 slot = (m_taken + copied) % room;
                const qint64 part = std::min(got - copied, room - slot);
                std::memcpy(&m_history[std::size_t(slot) * samples], out + std::size_t(copied) * samples,
                    std::size_t(part) * samples * sizeof(float));
                copied += part;
            }
            m_taken += got;
            count = got;
            if (m_decideAtFirstFrame) {
                m_decideAtFirstFrame = false;
                // One channel above the threshold is enough. This runs before the gains are
                // applied, so the loud frame itself is already faded.
                if (std::any_of(out, out + samples, [](float v) { return std::fabs(v) > QuietStart; })) {
                    m_phase = 0.0;
                    m_slope = 1.0 / m_fadeFrames;
                    begin({ m_produced, m_next, m_phase, m_slope, false });
                }
            }
        }
        // The gains follow the stretch going on, so that what is taken back later
        // is rendered again at the very gain it had.
        const Stretch &stretch = m_stretches[m_stretchCount - 1];
        if (m_phase < 1.0 || m_slope != 0.0) {
            // The half frame samples each gain at the middle of its frame: over 240 frames a
            // fade-in runs from phase 0.5/240 to 239.5/240, and a fade-out mirrors it.
            const double first = stretch.phase + stretch.slope * (double(m_produced - stretch.stream) + 0.5);
            for (qint64 i = 0; i < count; ++i) {
                const float gain = gainAt(first + stretch.slope * double(i));
                for (std::size_t c = 0; c < samples; ++c)
                    out[std::size_t(i) * samples + c] *= gain;
            }
        }
        m_next += count;
        m_produced += count;
        done += std::size_t(count);
        m_phase = phaseAt(stretch, m_produced);
        if (m_slope > 0 && m_phase >= 1.0) {
            m_slope = 0.0;
            // A level stretch at phase 1 lets the following frames skip the gain loop.
            begin({ m_produced, m_next, 1.0, 0.0, false });
        } else if (m_slope < 0 && m_phase <= 0.0) {
            close();
        }
    }
    // The rest of the buffer is silenced but not counted in the result, so the caller can tell
    // missing frames from rendered silence.
    std::fill(target + done * samples, target + frames * samples, 0.0f);
    return done;
}

bool EdgeFader::drained() const noexcept
{
    if (!m_source || !m_source->drained())
        return false;
    // A source that has not begun yet has ended as soon as what is before it.
    if (m_nextSource)
        return m_closed || m_slope >= 0;
    // Frames still in the history count as not drained, and so does a closed fader, even when its
    // source has ended.
    return !m_closed && m_next == m_taken;
}

void EdgeFader::wakeProducer() noexcept
{
    if (m_source)
        m_source->wakeProducer();
}

bool EdgeFader::holding() const noexcept
{
    // PulseOutput::fill() checks this before drained(), so a pause neither drains the stream nor
    // arms a retry.
    return m_closed && !m_nextSource && m_produced >= m_padUntil;
}
