// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/confinedsession.h"

#include "engine/link/feedmemory.h"
#include "engine/link/feedwriter.h"
#include "engine/link/linklimits.h"
#include "engine/link/linkmessage.h"
#include "engine/player/decoderprocess.h"
#include "engine/songs/songreports.h"
#include "engine/sources/filesource.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Longer than any title; what is beyond it is no text a person wrote.
constexpr qsizetype MaxFieldCharacters = 1024;
} // namespace

ConfinedSession::ConfinedSession(
    quint64 id, const QString &path, int maxChannels, std::unique_ptr<SongReports> reports)
    : SongSession(id, path, std::move(reports))
    , m_maxChannels(maxChannels)
{
}

ConfinedSession::~ConfinedSession() = default;

void ConfinedSession::failOpen(const QString &reason)
{
    // Lets an open fail once at most: a second failure, or one after the song opened, changes
    // nothing. A cancelled song is marked failed but not reported.
    if (status() != Status::Opening)
        return;
    setFailed();
    if (!cancelled())
        reports().failed(reason);
}

void ConfinedSession::start(const std::shared_ptr<DecoderProcess> &process, const QString &why)
{
    if (cancelled())
        return;
    if (!process)
        return failOpen(why);
    QString error;
    qint64 size = 0;
    const int song = FileSource::openDescriptor(path(), &size, &error);
    if (song < 0)
        return failOpen(error);
    // One for its decoder and one for its tags, each read at a position of its own.
    const int again = ::fcntl(song, F_DUPFD_CLOEXEC, 0);
    {
        // Stored before OpenSong is sent: the answer comes on the reader thread, and once the song
        // is open fill() needs the process.
        std::lock_guard guard(lock());
        m_process = process;
    }
    // Has to come before the send, since DecoderProcess drops reports about a song it does not
    // hold.
    process->add(shared_from_this());
    const bool sent = again >= 0
        && process->send(LinkMessage(LinkMessage::Type::OpenSong).add(std::uint64_t(id())), { song, again });
    ::close(song);
    if (again >= 0)
        ::close(again);
    if (!sent)
        return failOpen(QStringLiteral("the song's decoder went away"));
    // Cancelled while it was being handed over.
    if (cancelled()) {
        // A cancel() that came before m_process was set found no process to tell, so it is told
        // here. Where both send it, cancelled() keeps the time of the first.
        process->send(LinkMessage(LinkMessage::Type::Cancel).add(std::uint64_t(id())));
        process->cancelled(id());
    }
}

bool ConfinedSession::fill(std::shared_ptr<FeedWriter> feed, quint64 play, qint64 firstFrame, bool joining)
{
    std::shared_ptr<DecoderProcess> process;
    qint64 first = 0;
    {
        std::lock_guard guard(lock());
        if (cancelled() || statusLocked() != Status::Open)
            return false;
        // A joining fill gives way to a feed still in use, while any other fill takes its place.
        if (joining && m_filling && !m_filling->abandoned())
            return false;
        process = m_process.lock();
        if (!process)
            return false;
        // For a song of 1000 frames, -5 becomes 0 and 1200 becomes 1000, the end itself, so a
        // start past the end is no error.
        first = std::clamp<qint64>(firstFrame, 0, mediumLocked().lengthFrames);
        // Recorded before the message is sent, so that a failure reported straight away matches
        // m_fillingPlay, and lost() knows which feed to fail.
        m_filling = feed;
        m_fillingPlay = play;
        m_joined = joining;
    }
    // The session's lock is released by now: feedNumber() takes the process's own lock. The
    // process names the feed by this number when it asks for its watcher to be woken.
    const quint64 number = process->feedNumber(feed);
    return process->send(LinkMessage(LinkMessage::Type::Fill)
                             .add(std::uint64_t(id()))
                             .add(std::uint64_t(number))
                             .add(std::uint64_t(play))
                             .add(std::int64_t(first))
                             .add(std::int32_t(joining ? 1 : 0)),
        { feed->memory()->descriptor() });
}

bool ConfinedSession::isJoined() const
{
    std::lock_guard guard(lock());
    // An abandoned feed no longer counts as joined, so cancelUnlessJoined() may then cancel the
    // song.
    return m_joined && m_filling && !m_filling->abandoned();
}

void ConfinedSession::cancel()
{
    if (!markCancelled())
        return;
    std::shared_ptr<DecoderProcess> process;
    {
        std::lock_guard guard(lock());
        // Null when the song was not handed over yet, in which case start() sends the cancel
        // itself, or when the process is lost.
        process = m_process.lock();
    }
    if (!process)
        return;
    process->send(LinkMessage(LinkMessage::Type::Cancel).add(std::uint64_t(id())));
    // Starts the time after which hasStuckSong() counts the song as stuck, unless its Ended comes
    // first.
    process->cancelled(id());
}

bool ConfinedSession::cancelUnlessJoined()
{
    if (isJoined())
        return false;
    cancel();
    return true;
}

void ConfinedSession::opened(int rate, int channels, qint64 lengthFrames)
{
    // Only the first word about the open counts: a repeated one cannot change the medium of a song
    // that is already open.
    if (status() != Status::Opening)
        return;
    // Nothing that no output plays, and no song of no sound.
    if (rate < 1 || rate > LinkLimits::MaxRate || channels < 1 || channels > m_maxChannels || lengthFrames < 1
        || lengthFrames > LinkLimits::MaxLengthFrames)
        return failOpen(QStringLiteral("the song's decoder told of a sound that cannot be"));
    const Medium medium { rate, channels, lengthFrames };
    setOpen(medium);
    if (!cancelled())
        reports().opened(medium);
}

void ConfinedSession::failed(const QString &reason)
{
    failOpen(reason);
}

void ConfinedSession::playFailed(quint64 play, const QString &reason)
{
    {
        std::lock_guard guard(lock());
        // After play 8 took over from play 7, a late failure of 7 is dropped here and does not
        // stop 8.
        if (play != m_fillingPlay)
            return;
    }
    if (!cancelled())
        reports().playFailed(play, reason);
}

void ConfinedSession::coverPiece(quint64 size, const QByteArray &piece)
{
    // A cover larger than a cover, or pieces that do not add up, are no cover.
    if (size > quint64(LinkLimits::CoverBytes) || size != m_coverSize) {
        m_cover.clear();
        m_coverSize = size > quint64(LinkLimits::CoverBytes) ? 0 : size;
    }
    // With a size of 250, pieces of 100, 100 and 50 fill the cover exactly. A last piece of 60
    // would make 260, and all of it is thrown away. The next piece then starts a new cover, as its
    // size differs from 0.
    if (m_coverSize == 0 || quint64(m_cover.size() + piece.size()) > m_coverSize) {
        m_cover.clear();
        m_coverSize = 0;
        return;
    }
    m_cover += piece;
}

void ConfinedSession::tagsRead(const SongTags &tags)
{
    // A cover with bytes still to come is passed on as none. Without any pieces both sizes are 0
    // and the result is empty as well.
    const QByteArray cover
        = quint64(m_cover.size()) == m_coverSize ? std::exchange(m_cover, {}) : QByteArray();
    // Cleared before the early return below, so that no piece is left over for a later cover.
    m_cover.clear();
    m_coverSize = 0;
    if (status() != Status::Open || cancelled())
        return;
    SongTags found;
    found.title = tags.title.left(MaxFieldCharacters);
    found.artist = tags.artist.left(MaxFieldCharacters);
    found.album = tags.album.left(MaxFieldCharacters);
    found.albumArtist = tags.albumArtist.left(MaxFieldCharacters);
    found.genre = tags.genre.left(MaxFieldCharacters);
    found.trackNumber = tags.trackNumber;
    // The cache checks that the cover is a JPEG or PNG before it keeps it.
    reports().tagsRead(found, cover);
}

// Nothing to do: DecoderProcess has already let go of its reference to the song.
void ConfinedSession::ended() { }

void ConfinedSession::lost(const QString &reason)
{
    if (status() == Status::Opening)
        return failOpen(reason);
    std::shared_ptr<FeedWriter> filling;
    quint64 play = 0;
    {
        std::lock_guard guard(lock());
        // Copied under the lock and used after it, so that neither the feed nor the reports are
        // called with the lock held.
        filling = m_filling;
        play = m_fillingPlay;
        // From here on fill() returns false and cancel() has no process to tell.
        m_process.reset();
    }
    // The play it was filling: nothing more of it comes.
    if (filling && !filling->abandoned() && !cancelled()) {
        filling->fail();
        reports().playFailed(play, QStringLiteral("The song could not be read on: %1").arg(reason));
    }
}
