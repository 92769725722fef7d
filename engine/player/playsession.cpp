// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/playsession.h"

#include "engine/link/feedwriter.h"
#include "engine/link/wakeword.h"
#include "engine/player/playbackfeed.h"
#include "engine/player/sharedoutput.h"
#include "engine/player/songend.h"

#include <algorithm>
#include <chrono>

qint64 PlaySession::steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PlaySession::PlaySession(quint64 play, std::shared_ptr<SongSession> song, qint64 fromMs, qint64 firstFrame,
    std::shared_ptr<SharedOutput> output, std::shared_ptr<Mailbox> mailbox, Clock clock)
    : m_play(play)
    , m_fromMs(fromMs)
    , m_firstFrame(firstFrame)
    , m_output(std::move(output))
    , m_mailbox(std::move(mailbox))
    , m_clock(clock ? std::move(clock) : Clock(&PlaySession::steadyMs))
    , m_wake(std::make_shared<WakeWord>())
    , m_song(std::move(song))
{
}

PlaySession::~PlaySession() = default;

void PlaySession::end()
{
    m_over.store(true, std::memory_order_release);
    m_wake->notify();
}

void PlaySession::wake()
{
    m_wake->notify();
}

void PlaySession::setNext(std::shared_ptr<SongSession> next)
{
    {
        std::lock_guard lock(m_lock);
        m_next = next;
    }
    // Looked at again now, and again once it is open.
    if (next)
        next->wakeWhenOpen(m_wake);
    m_wake->notify();
}

// The decoder's side of the feed; it rouses this play's thread.
std::shared_ptr<FeedWriter> PlaySession::writer() const
{
    return std::make_shared<FeedWriter>(m_feed->memory(), [wake = m_wake] { wake->notify(); });
}

void PlaySession::tell(std::function<void(Mailbox::Listener &)> report)
{
    if (!over())
        m_mailbox->post(std::move(report));
}

void PlaySession::run()
{
    if (waitForOpen() && startFeed())
        watchTheEnd();
    // Once the play is over nothing fills its feed any more.
    if (m_feed)
        m_feed->abandon();
}

// As soon as the song is open: a play given while it is being read starts then.
// One that fails to open has told the device so itself.
bool PlaySession::waitForOpen()
{
    std::shared_ptr<SongSession> song;
    {
        std::lock_guard lock(m_lock);
        song = m_song;
    }
    song->wakeWhenOpen(m_wake);
    for (;;) {
        const std::uint32_t seen = m_wake->value();
        if (over())
            return false;
        switch (song->status()) {
        case SongSession::Status::Open:
            return true;
        case SongSession::Status::Failed:
            return false;
        case SongSession::Status::Opening:
            break;
        }
        m_wake->wait(seen, -1);
    }
}

bool PlaySession::startFeed()
{
    std::shared_ptr<SongSession> song;
    {
        std::lock_guard lock(m_lock);
        song = m_song;
    }
    const SongSession::Medium medium = song->medium();
    const int rate = medium.sampleRate;
    const qint64 asked = m_firstFrame >= 0 ? m_firstFrame : m_fromMs * rate / 1000;
    const qint64 first = std::clamp<qint64>(asked, 0, medium.lengthFrames);
    // A second at least, and room for a few chunks.
    const std::size_t ringFrames = std::max<std::size_t>(std::size_t(rate), 4 * FeedWriter::FirstChunkFrames);
    m_feed = PlaybackFeed::create(rate, medium.channels, ringFrames, m_output->gain(), m_wake);
    if (!m_feed) {
        tell([play = m_play](Mailbox::Listener &listener) {
            listener.playFailed(play, QStringLiteral("No memory for the sound is to be had"));
        });
        return false;
    }
    m_feed->addSong(song->id(), first);
    if (!song->fill(writer(), m_play, first))
        return false;
    // The stream starts once a first chunk is there, so that it does not start short.
    for (;;) {
        const std::uint32_t seen = m_wake->value();
        if (over() || m_feed->failed())
            return false;
        if (m_feed->readable() >= FeedWriter::FirstChunkFrames || m_feed->decodedToEnd())
            break;
        m_wake->wait(seen, -1);
    }
    QString error;
    switch (m_output->start(m_play, m_feed, &error)) {
    case SharedOutput::Start::Started:
        return true;
    case SharedOutput::Start::Superseded:
        return false;
    case SharedOutput::Start::Failed:
        tell([play = m_play, error = QString(error.constData(), error.size())](
                 Mailbox::Listener &listener) { listener.playFailed(play, error); });
        return false;
    }
    return false;
}

// Looks at the end of the song whenever something changed or the time SongEnd
// asked for came, and carries out what it says.
void PlaySession::watchTheEnd()
{
    SongEnd songEnd;
    // The song joined to the feed, until its first frame is heard.
    std::shared_ptr<SongSession> joined;
    for (;;) {
        const std::uint32_t seen = m_wake->value();
        // A failed read has told the device itself.
        if (over() || m_feed->failed())
            return;
        const SharedOutput::Progress progress = m_output->progress(m_play);
        if (progress.lost) {
            const QString reason = QStringLiteral("The sound output was lost: ") % m_output->errorString();
            tell([play = m_play, reason](Mailbox::Listener &listener) { listener.playFailed(play, reason); });
            return;
        }
        std::shared_ptr<SongSession> next;
        {
            std::lock_guard lock(m_lock);
            next = m_next;
        }
        SongEnd::Look look;
        look.nowMs = m_clock();
        look.rate = m_feed->sampleRate();
        look.paused = m_output->isPaused();
        look.started = progress.started;
        look.playing = progress.playing;
        look.decodedToEnd = m_feed->decodedToEnd();
        look.ringFrames = qint64(m_feed->readable());
        look.outputFrames = std::max<qint64>(0, progress.handed - progress.heard);
        look.heardFrames = progress.heard;
        look.countsInRealTime = progress.countsInRealTime;
        look.allHeard = progress.allHeard;
        if (next) {
            switch (next->status()) {
            case SongSession::Status::Opening:
                look.next = SongEnd::Next::Opening;
                break;
            case SongSession::Status::Open:
                look.next = SongEnd::Next::Ready;
                break;
            case SongSession::Status::Failed:
                look.next = SongEnd::Next::Failed;
                break;
            }
        }
        const SongEnd::Step step = songEnd.step(look);
        switch (step.action) {
        case SongEnd::Action::Wait:
            break;
        case SongEnd::Action::Join: {
            // The next song's frames go right after the last one written.
            const qint64 at = m_feed->written();
            m_feed->setDecodedToEnd(false);
            m_feed->addSong(next->id(), 0, next->medium().sampleRate);
            if (next->fill(writer(), m_play, 0, true)) {
                songEnd.joinedAt(at);
                joined = next;
            } else {
                m_feed->dropSongStart();
                m_feed->setDecodedToEnd(true);
                songEnd.joinRefused();
            }
            continue;
        }
        case SongEnd::Action::Finish:
            m_feed->finish();
            continue;
        case SongEnd::Action::TellFollows: {
            quint64 song = 0;
            {
                std::lock_guard lock(m_lock);
                m_song = std::exchange(joined, nullptr);
                if (m_next == m_song)
                    m_next.reset();
                song = m_song->id();
            }
            tell([play = m_play, song](Mailbox::Listener &listener) { listener.songFollows(play, song); });
            continue;
        }
        case SongEnd::Action::TellEnded:
            tell([play = m_play](Mailbox::Listener &listener) { listener.playEnded(play); });
            return;
        }
        const qint64 waitMs
            = step.lookAgainAtMs < 0 ? -1 : std::max<qint64>(1, step.lookAgainAtMs - m_clock());
        m_wake->wait(seen, waitMs);
    }
}
