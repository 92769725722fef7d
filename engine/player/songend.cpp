// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/songend.h"

#include <algorithm>

namespace {
// Close to a moment to tell, look often.
qint64 lookBefore(qint64 nowMs, qint64 inMs)
{
    return nowMs + (inMs > 10 ? inMs - 5 : 2);
}
} // namespace

SongEnd::Step SongEnd::step(const Look &look)
{
    if (m_state == State::Ended)
        return {};
    if (look.paused) {
        // Nothing drains while paused: what was counted counts again at the resume.
        m_waitUntilMs = -1;
        m_lastHeardAtMs = -1;
        return {};
    }
    const qint64 leftMs = framesToMs(look.ringFrames + look.outputFrames, look.rate);
    switch (m_state) {
    case State::Joined:
        if (m_followerAt < 0)
            return {};
        if (look.started && look.heardFrames >= m_followerAt) {
            m_state = State::Decoding;
            m_followerAt = -1;
            m_joinAsked = false;
            m_waitUntilMs = -1;
            m_lastHeardAtMs = -1;
            return { Action::TellFollows, look.nowMs };
        }
        return { Action::Wait,
            lookBefore(look.nowMs, framesToMs(m_followerAt - look.heardFrames, look.rate)) };
    case State::Decoding:
        if (!look.decodedToEnd)
            return {};
        m_state = State::WaitingForNext;
        [[fallthrough]];
    case State::WaitingForNext:
        return atItsEnd(look, leftMs);
    case State::Draining:
        break;
    case State::Ended:
        return {};
    }
    // Draining.
    if (look.allHeard) {
        m_state = State::Ended;
        return { Action::TellEnded, -1 };
    }
    if (look.countsInRealTime && look.playing && look.ringFrames == 0) {
        const qint64 estimate = look.nowMs + framesToMs(look.outputFrames, look.rate) + LastFrameJitterMs;
        m_lastHeardAtMs = m_lastHeardAtMs < 0 ? estimate : std::min(m_lastHeardAtMs, estimate);
        if (look.nowMs >= m_lastHeardAtMs) {
            m_state = State::Ended;
            return { Action::TellEnded, -1 };
        }
        return { Action::Wait, m_lastHeardAtMs };
    }
    return { Action::Wait, lookBefore(look.nowMs, leftMs) };
}

SongEnd::Step SongEnd::atItsEnd(const Look &look, qint64 leftMs)
{
    if (look.next == Next::Ready && !m_joinAsked) {
        m_state = State::Joined;
        m_joinAsked = true;
        return { Action::Join, look.nowMs };
    }
    // A next song still opening, or none named yet (the handlers may name one at
    // any moment), is waited for while there is time; one that failed or could
    // not take the feed is not.
    const bool mayCome = look.next == Next::Opening || look.next == Next::None;
    if (mayCome) {
        if (m_waitUntilMs < 0)
            m_waitUntilMs = look.nowMs + std::max<qint64>(0, leftMs - WaitForNextUntilMs);
        if (look.nowMs < m_waitUntilMs)
            return { Action::Wait, m_waitUntilMs };
    }
    m_state = State::Draining;
    return { Action::Finish, look.nowMs };
}

void SongEnd::joinedAt(qint64 feedFrame)
{
    if (m_state == State::Joined)
        m_followerAt = feedFrame;
}

void SongEnd::joinRefused()
{
    if (m_state == State::Joined) {
        m_state = State::WaitingForNext;
        m_followerAt = -1;
    }
}
