// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/songend.h"

#include <QTest>
#include <vector>

using Look = SongEnd::Look;
using Action = SongEnd::Action;
using Next = SongEnd::Next;
using State = SongEnd::State;

namespace {

constexpr int Rate = 44100;

qint64 frames(qint64 ms)
{
    return ms * Rate / 1000;
}

// A look at a stereo 44.1 kHz feed that plays, at `nowMs`.
Look at(qint64 nowMs)
{
    Look look;
    look.nowMs = nowMs;
    look.rate = Rate;
    look.started = true;
    look.playing = true;
    look.countsInRealTime = true;
    return look;
}

// The song has given its last frame: `ringMs` of it wait in the ring,
// `outputMs` at the output.
Look atTheEnd(qint64 nowMs, qint64 ringMs, qint64 outputMs, Next next = Next::None)
{
    Look look = at(nowMs);
    look.decodedToEnd = true;
    look.ringFrames = frames(ringMs);
    look.outputFrames = frames(outputMs);
    look.next = next;
    return look;
}

// A feed that no next song will join: every frame taken by the output.
Look draining(qint64 nowMs, qint64 outputMs)
{
    return atTheEnd(nowMs, 0, outputMs, Next::Failed);
}

struct Row
{
    std::vector<Look> looks;
    // Where the song joined by a Join begins in the feed.
    qint64 joinAt = -1;
};

// The looks, after one that ended the feed (no next song will join it).
Row afterFinish(std::vector<Look> looks)
{
    Look finishing = looks.front();
    finishing.next = Next::Failed;
    looks.insert(looks.begin(), finishing);
    return { looks };
}

} // namespace

Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(SongEnd::Action)
Q_DECLARE_METATYPE(SongEnd::State)

// The end of a song and the hand-over to the next: each row is a run of looks,
// and what the last one must answer.
class TestSongEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decides_data();
    void decides();
};

void TestSongEnd::decides_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<Action>("action");
    QTest::addColumn<qint64>("lookAgainAt"); // -1: when something changes
    QTest::addColumn<State>("state");

    QTest::newRow("decoding: nothing to decide")
        << Row { { at(1000) } } << Action::Wait << -1LL << State::Decoding;

    // The last frame is heard when the output has played what it holds, not when
    // the ring is empty.
    QTest::newRow("the ring empty, 49 ms still at the output")
        << afterFinish({ draining(1000, 49) }) << Action::Wait << 1000LL + 48 + SongEnd::LastFrameJitterMs
        << State::Draining;
    QTest::newRow("the ring empty, 230 ms still at the output")
        << afterFinish({ draining(1000, 230) }) << Action::Wait << 1000LL + 230 + SongEnd::LastFrameJitterMs
        << State::Draining;
    QTest::newRow("what the ring holds is not heard yet") << afterFinish({ [] {
        Look look = draining(1000, 10);
        look.ringFrames = frames(100);
        return look;
    }() }) << Action::Wait << 1000LL + 110 - 5 << State::Draining;
    // The count runs down in real time: the end is told then, not some 20 ms later
    // with the server's word.
    QTest::newRow("all played by the count, the server not yet saying so")
        << afterFinish({ draining(1000, 0), draining(1000 + SongEnd::LastFrameJitterMs, 0) })
        << Action::TellEnded << -1LL << State::Ended;
    QTest::newRow("the count's estimate holds as it comes due")
        << afterFinish({ draining(1000, 100), draining(1102, 3) }) << Action::TellEnded << -1LL
        << State::Ended;
    QTest::newRow("the server's word where nothing counts in real time") << afterFinish({ [] {
        Look look = draining(1000, 100);
        look.countsInRealTime = false;
        look.allHeard = true;
        return look;
    }() }) << Action::TellEnded << -1LL << State::Ended;
    // A server holds back a stream shorter than its start threshold until it is
    // drained: its count says nothing of when the last frame is heard before the
    // stream plays.
    QTest::newRow("a short stream held back by the server")
        << afterFinish({ [] {
                            Look look = draining(1000, 200);
                            look.playing = false;
                            return look;
                        }(),
               draining(1300, 200) })
        << Action::Wait << 1300LL + 200 + SongEnd::LastFrameJitterMs << State::Draining;

    // At its end the song waits for a next song that is still opening, while
    // there is time; then no more.
    QTest::newRow("a next song still opening is waited for")
        << Row { { atTheEnd(1000, 400, 100, Next::Opening) } } << Action::Wait
        << 1000LL + 500 - SongEnd::WaitForNextUntilMs << State::WaitingForNext;
    QTest::newRow("no next song named yet: the handlers may name one")
        << Row { { atTheEnd(1000, 400, 100, Next::None) } } << Action::Wait
        << 1000LL + 500 - SongEnd::WaitForNextUntilMs << State::WaitingForNext;
    QTest::newRow("the wait counted from the first look at the end")
        << Row { { atTheEnd(1000, 400, 100, Next::Opening), atTheEnd(1200, 300, 100, Next::Opening) } }
        << Action::Wait << 1000LL + 500 - SongEnd::WaitForNextUntilMs << State::WaitingForNext;
    QTest::newRow("no time left for the next song")
        << Row { { atTheEnd(1000, 400, 100, Next::Opening), atTheEnd(1450, 0, 50, Next::Opening) } }
        << Action::Finish << 1450LL << State::Draining;
    QTest::newRow("a next song that failed is not waited for")
        << Row { { atTheEnd(1000, 400, 100, Next::Failed) } } << Action::Finish << 1000LL << State::Draining;
    QTest::newRow("a pause: the wait counts again at the resume")
        << Row { { atTheEnd(1000, 400, 100, Next::Opening),
               [] {
                   Look look = atTheEnd(1200, 300, 100, Next::Opening);
                   look.paused = true;
                   return look;
               }(),
               atTheEnd(9000, 300, 100, Next::Opening) } }
        << Action::Wait << 9000LL + 400 - SongEnd::WaitForNextUntilMs << State::WaitingForNext;

    // A next song that is ready joins the feed (one of another format converted
    // as it is decoded).
    QTest::newRow("a next song that is ready joins")
        << Row { { atTheEnd(1000, 400, 100, Next::Ready) } } << Action::Join << 1000LL << State::Joined;
    QTest::newRow("a next song that opens while waited for joins")
        << Row { { atTheEnd(1000, 400, 100, Next::Opening), atTheEnd(1100, 300, 100, Next::Ready) } }
        << Action::Join << 1100LL << State::Joined;
    QTest::newRow("a next song that could not take the feed: no second join")
        << Row { { atTheEnd(1000, 400, 100, Next::Ready), atTheEnd(1000, 400, 100, Next::Ready) }, -2 }
        << Action::Finish << 1000LL << State::Draining;
    // The song before ends when the joined one's first frame is heard.
    QTest::newRow("joined, its first frame not heard yet") << Row { { atTheEnd(1000, 400, 100, Next::Ready),
                                                                        [] {
                                                                            Look look = at(1400);
                                                                            look.heardFrames
                                                                                = frames(1000) - 1;
                                                                            return look;
                                                                        }() },
        frames(1000) } << Action::Wait << 1400LL + 2 << State::Joined;
    QTest::newRow("joined, its first frame heard")
        << Row { { atTheEnd(1000, 400, 100, Next::Ready),
                     [] {
                         Look look = at(1500);
                         look.heardFrames = frames(1000);
                         look.decodedToEnd = true; // a short song, wholly decoded already
                         return look;
                     }() },
               frames(1000) }
        << Action::TellFollows << 1500LL << State::Decoding;
}

void TestSongEnd::decides()
{
    QFETCH(Row, row);
    QFETCH(Action, action);
    QFETCH(qint64, lookAgainAt);
    QFETCH(State, state);
    SongEnd end;
    SongEnd::Step step;
    for (const Look &look : row.looks) {
        step = end.step(look);
        // -2: the next song refused the feed.
        if (step.action == Action::Join && &look != &row.looks.back()) {
            if (row.joinAt == -2)
                end.joinRefused();
            else
                end.joinedAt(row.joinAt);
        }
    }
    QCOMPARE(step.action, action);
    QCOMPARE(step.lookAgainAtMs, lookAgainAt);
    QCOMPARE(end.state(), state);
}

QTEST_APPLESS_MAIN(TestSongEnd)
#include "tst_songend.moc"
