// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The end of the song that sounds in one play, and the hand-over to the song
// after it: one state machine, looked at by the play's thread (PlaySession)
// whenever something changed or the time it asked for has come. Each look
// gives it what the output says was heard and still holds, what the song's
// decoder has done, how far the next song is, and the time; it answers with
// what to do and when to look again. Nothing else decides when a song ends.
//
// The states, for the song now at the end of the feed:
//   Decoding   its decoder has not given its last frame yet;
//   WaitingForNext  it has, and the next song is still opening: the feed waits
//              for it while there is time (what is left to hear, less a margin);
//   Joined     the next song's decoder writes right after its last frame (in the
//              feed's format: a song of another rate or channel count is
//              converted as it is decoded); the song ends when the first frame
//              of the next one is heard;
//   Draining   no song follows in this feed: it ends when its last frame is heard;
//   Ended      it was told.
// A song that follows (Joined, then heard) starts again at Decoding.
//
// The moment of the last frame: the sound server's word that a drained stream
// was played comes some 20 ms late, so where the output's count of what it
// holds runs down in real time, the end is taken from that count: the least of
// its estimates since the feed ended, a couple of milliseconds added for their
// jitter, once the output plays the stream (a server holds back a stream shorter
// than its start threshold until it is drained, and its count says nothing of
// when it will play meanwhile). Nothing drains while paused: the clocks start
// again at the resume.
//
// Threads: one object per play, used by one thread at a time (step() is pure
// but for the state it keeps).
class SongEnd
{
public:
    enum class State { Decoding, WaitingForNext, Joined, Draining, Ended };

    // How far the song named to follow is.
    enum class Next { None, Opening, Ready, Failed };

    struct Look
    {
        qint64 nowMs = 0; // a steady clock
        int rate = 0; // the feed's frames a second
        bool paused = false;
        // The output pulls from the feed, and has begun to play it.
        bool started = false;
        bool playing = false;
        // The decoder of the song at the end of the feed has given its last frame.
        bool decodedToEnd = false;
        qint64 ringFrames = 0; // decoded, not yet taken by the output
        qint64 outputFrames = 0; // taken by the output, not heard yet
        qint64 heardFrames = 0; // of the feed
        // The output's count of what it holds runs down as it is heard.
        bool countsInRealTime = false;
        // The output's word: the feed ended and its last frame was heard.
        bool allHeard = false;
        Next next = Next::None;
    };

    enum class Action {
        Wait, // nothing to do
        Join, // the next song writes on into this feed, right after the last frame
        Finish, // nothing more comes into the feed
        TellFollows, // the first frame of the song joined was heard: the one before ended
        TellEnded, // the last frame was heard
    };

    struct Step
    {
        Action action = Action::Wait;
        // When to look again at the latest (-1: when something changes).
        qint64 lookAgainAtMs = -1;
        friend bool operator==(const Step &, const Step &) = default;
    };

    // A song at its end whose next one is still opening waits for it until this
    // much of what was left to hear is left.
    static constexpr qint64 WaitForNextUntilMs = 50;
    // What an output's count of the frames it holds may be off by.
    static constexpr qint64 LastFrameJitterMs = 2;

    State state() const { return m_state; }

    // What to do now; the caller carries it out before it looks again. Join
    // answers once for each song; after it the caller says where the joined
    // song's first frame lies in the feed (joinedAt()).
    Step step(const Look &look);
    // The song joined by the last Join begins at this frame of the feed (the
    // frames written before it).
    void joinedAt(qint64 feedFrame);
    // The next song could not take the feed after all: it ends as any song does.
    void joinRefused();

private:
    static qint64 framesToMs(qint64 frames, int rate) { return rate > 0 ? frames * 1000 / rate : 0; }
    Step atItsEnd(const Look &look, qint64 leftMs);

    State m_state = State::Decoding;
    // Where the song that was joined begins in the feed (-1: none is).
    qint64 m_followerAt = -1;
    bool m_joinAsked = false;
    // Until when a song at its end waits for its next one (-1: not counted yet).
    qint64 m_waitUntilMs = -1;
    // The least estimate of when the last frame is heard (-1: none yet).
    qint64 m_lastHeardAtMs = -1;
};
