// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/decoderprocess.h"

#include "engine/link/feedwriter.h"
#include "engine/link/linklimits.h"
#include "engine/link/linkmessage.h"
#include "engine/player/confinedsession.h"

#include <QFile>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The descriptor the process finds its socket at.
constexpr int ChildSocket = 3;

QString stopped(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // SIGSYS is the signal seccomp ends a process with for a forbidden system call.
        if (signal == SIGSYS)
            return QStringLiteral("the song's decoder was stopped for a call it may not make");
        return QStringLiteral("the song's decoder was stopped (signal %1)").arg(signal);
    }
    if (WIFEXITED(status))
        return QStringLiteral("the song's decoder ended (status %1)").arg(WEXITSTATUS(status));
    return QStringLiteral("the song's decoder went away");
}

} // namespace

std::shared_ptr<DecoderProcess> DecoderProcess::spawn(const QString &program, QString *error)
{
    int ends[2] = { -1, -1 };
    // SOCK_SEQPACKET keeps each message whole and shows when the other end closes. SOCK_CLOEXEC
    // keeps both ends out of other programs started from here; the copy made at ChildSocket does
    // not carry that flag.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = QStringLiteral("no socket for the song's decoder: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its socket at 3; nothing on 0 and 1; standard error shared, for what it has to say.
    posix_spawn_file_actions_adddup2(&actions, ends[1], ChildSocket);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    // A blocked signal mask and ignored signals would pass through exec into the new program, so
    // it is given an empty mask and default handling.
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags posix_spawn ignores the mask and the default set given above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray path = QFile::encodeName(program);
    // An array and not a literal, since posix_spawn takes arguments as pointers to non-const char.
    char name[] = "orvatune-decoder";
    char *arguments[] = { name, nullptr };
    // No environment: nothing of the user's reaches it that it does not need.
    char *environment[] = { nullptr };
    pid_t pid = -1;
    // The error is the returned number, not errno, which is why strerror() gets failure below.
    const int failure = ::posix_spawn(&pid, path.constData(), &actions, &attributes, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (failure != 0) {
        ::close(ends[0]);
        *error = QStringLiteral("%1 cannot be started: %2")
                     .arg(program, QString::fromLocal8Bit(std::strerror(failure)));
        return nullptr;
    }
    // The child's end is closed here by now. Were it still open, the reader would not see the
    // socket end when the process dies.
    std::shared_ptr<DecoderProcess> process(new DecoderProcess(pid, ends[0]));
    // Takes a raw pointer because a shared one would keep the object alive for as long as its
    // thread runs, and the destructor that ends the thread would not come. The pointer stays
    // valid, as the destructor joins the thread.
    process->m_reader = std::thread([raw = process.get()] {
        pthread_setname_np(pthread_self(), "orvatune-link");
        raw->read();
    });
    return process;
}

DecoderProcess::DecoderProcess(pid_t pid, int socket)
    : m_pid(pid)
    , m_socket(socket)
{
}

DecoderProcess::~DecoderProcess()
{
    // The order matters: the shutdown wakes a reader blocked in receive, the join waits for it,
    // and only then is the socket closed, since its number could otherwise be reused while the
    // reader still uses it.
    kill();
    // The reader sees the socket end.
    ::shutdown(m_socket, SHUT_RDWR);
    if (m_reader.joinable())
        m_reader.join();
    ::close(m_socket);
    // Collects the exit status if the reader did not, so that no zombie is left.
    gone();
}

bool DecoderProcess::waitUntilConfined(std::chrono::milliseconds bound)
{
    std::unique_lock guard(m_lock);
    // Ends early on a Ready message, and also when lose() sets NotConfined, so a process that dies
    // at the start does not cost the whole bound.
    m_readyChanged.wait_for(guard, bound, [this] { return m_ready != Ready::Waiting; });
    if (m_ready == Ready::Waiting)
        m_notConfinedBecause
            = QStringLiteral("the song's decoder did not answer within %1 ms").arg(bound.count());
    return m_ready == Ready::Confined;
}

QString DecoderProcess::notConfinedBecause() const
{
    std::lock_guard guard(m_lock);
    return m_notConfinedBecause;
}

bool DecoderProcess::send(const LinkMessage &message, const std::vector<int> &descriptors)
{
    if (!alive())
        return false;
    if (message.send(m_socket, descriptors))
        return true;
    // One failed send counts for the whole process: later sends return false, and
    // ConfinedDecoders::process() starts another for the next song.
    m_alive.store(false, std::memory_order_release);
    return false;
}

void DecoderProcess::add(const std::shared_ptr<ConfinedSession> &song)
{
    std::lock_guard guard(m_lock);
    // An owning reference: the session lives until its Ended message or lose(), even if everyone
    // else has let go of it.
    m_songs[song->id()] = song;
}

void DecoderProcess::cancelled(quint64 song)
{
    std::lock_guard guard(m_lock);
    // Only a song still held is noted. An entry made after its Ended would not be erased by it and
    // would make the process look stuck. emplace() keeps the first time when a song is cancelled
    // twice.
    if (m_songs.count(song))
        m_cancelled.emplace(song, Clock::now());
}

bool DecoderProcess::hasStuckSong(std::chrono::milliseconds grace) const
{
    std::lock_guard guard(m_lock);
    const Clock::time_point now = Clock::now();
    // With a grace of 1000 ms, a song cancelled 1001 ms ago is stuck and one cancelled exactly
    // 1000 ms ago is not.
    for (const auto &[song, when] : m_cancelled)
        if (now - when > grace)
            return true;
    return false;
}

std::size_t DecoderProcess::liveSongs() const
{
    std::lock_guard guard(m_lock);
    // Cannot go below zero, as m_cancelled holds only numbers that are also in m_songs: with 5
    // held and 2 cancelled, 3 are live.
    return m_songs.size() - m_cancelled.size();
}

std::size_t DecoderProcess::heldSongs() const
{
    std::lock_guard guard(m_lock);
    // Counts cancelled songs too until their threads have ended, which is what ConfinedDecoders
    // waits for before it kills a retired process.
    return m_songs.size();
}

quint64 DecoderProcess::feedNumber(const std::shared_ptr<FeedWriter> &feed)
{
    std::lock_guard guard(m_lock);
    // Feeds that are gone are cleared whenever a new one is numbered, so the map does not grow
    // with every play.
    std::erase_if(m_feeds, [](const auto &entry) { return entry.second.expired(); });
    // Numbers go up and are not reused, so a late Watch for an old feed cannot wake a newer one.
    m_feeds[++m_lastFeed] = feed;
    return m_lastFeed;
}

void DecoderProcess::kill()
{
    // Once the process is reaped, the system may give its pid to another one, which this signal
    // would then hit.
    if (!m_reaped.load(std::memory_order_acquire))
        ::kill(m_pid, SIGKILL);
}

bool DecoderProcess::gone()
{
    if (m_reaped.load(std::memory_order_acquire))
        return true;
    int status = 0;
    // WNOHANG gives 0 while the process still runs, so this returns false at once and may be asked
    // again.
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
        return false;
    m_reaped.store(true, std::memory_order_release);
    return true;
}

std::shared_ptr<ConfinedSession> DecoderProcess::song(quint64 number) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_songs.find(number);
    // Returns an owning copy, so that the caller can use the session after m_lock is released,
    // even if the song is dropped meanwhile.
    return found == m_songs.end() ? nullptr : found->second;
}

void DecoderProcess::read()
{
    while (std::optional<LinkMessage::Received> received = LinkMessage::receive(m_socket)) {
        // Closed before the check that ends the loop, or descriptors that came with a refused
        // message would stay open here.
        for (int descriptor : received->descriptors)
            ::close(descriptor);
        // Nothing comes this way with a descriptor: one that does is no message of ours.
        if (!received->descriptors.empty())
            break;
        dispatch(received->message);
        if (!alive())
            break;
    }
    // The process went, or said what is no message: it is not believed any more,
    // and takes no new song from now on.
    m_alive.store(false, std::memory_order_release);
    QString reason = QStringLiteral("the song's decoder went away");
    // A process that had already ended keeps its own exit status, so the reason tells how it
    // really ended and not of this SIGKILL.
    if (!m_reaped.load()) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        // Waits at most about 100 ms (50 times 2 ms). After that the general reason stands, and
        // gone() collects the process later.
        for (int tries = 0; tries < 50; ++tries) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped.store(true);
                reason = stopped(status);
                break;
            }
            ::usleep(2000);
        }
    }
    lose(reason);
}

void DecoderProcess::lose(const QString &reason)
{
    m_alive.store(false, std::memory_order_release);
    std::map<quint64, std::shared_ptr<ConfinedSession>> songs;
    {
        std::lock_guard guard(m_lock);
        // Taken out under the lock and told after it, since lost() calls into the sessions and
        // their reports. A cancelled() that comes later finds no song and notes nothing.
        songs.swap(m_songs);
        m_cancelled.clear();
        // A process that ends before its Ready message would otherwise leave waitUntilConfined()
        // waiting out its time.
        if (m_ready == Ready::Waiting) {
            m_ready = Ready::NotConfined;
            m_notConfinedBecause = reason;
        }
    }
    m_readyChanged.notify_all();
    for (const auto &[number, song] : songs)
        song->lost(reason);
}

void DecoderProcess::dispatch(LinkMessage &message)
{
    std::uint64_t number = 0;
    bool good = true;
    // Each case reads its fields in the order they were sent, stops at the first that fails, and
    // acts only when wholeRead() finds nothing left over. A song number that is not held is no
    // error: its report is dropped.
    switch (message.type()) {
    case LinkMessage::Type::Ready: {
        std::int32_t seccomp = 0;
        std::int32_t abi = 0;
        QString error;
        good = message.take(&seccomp) && message.take(&abi) && message.take(&error, LinkLimits::ReasonBytes)
            && message.wholeRead();
        if (good) {
            {
                std::lock_guard guard(m_lock);
                // Any value but 1 counts as not confined, and the text sent along becomes the
                // reason.
                m_ready = seccomp == 1 ? Ready::Confined : Ready::NotConfined;
                m_notConfinedBecause = error;
            }
            m_landlockAbi.store(abi);
            m_readyChanged.notify_all();
        }
        break;
    }
    case LinkMessage::Type::Opened: {
        std::int32_t rate = 0;
        std::int32_t channels = 0;
        std::int64_t length = 0;
        good = message.take(&number) && message.take(&rate) && message.take(&channels)
            && message.take(&length) && message.wholeRead();
        if (good)
            if (const auto found = song(number))
                found->opened(rate, channels, length);
        break;
    }
    case LinkMessage::Type::Failed: {
        QString reason;
        good = message.take(&number) && message.take(&reason, LinkLimits::ReasonBytes) && message.wholeRead();
        if (good)
            if (const auto found = song(number))
                found->failed(reason);
        break;
    }
    case LinkMessage::Type::PlayFailed: {
        std::uint64_t play = 0;
        QString reason;
        good = message.take(&number) && message.take(&play) && message.take(&reason, LinkLimits::ReasonBytes)
            && message.wholeRead();
        if (good)
            if (const auto found = song(number))
                found->playFailed(play, reason);
        break;
    }
    case LinkMessage::Type::Cover: {
        std::uint64_t total = 0;
        QByteArray piece;
        good = message.take(&number) && message.take(&total)
            && message.take(&piece, std::size_t(LinkLimits::CoverPieceBytes)) && message.wholeRead();
        if (good)
            if (const auto found = song(number))
                found->coverPiece(total, piece);
        break;
    }
    case LinkMessage::Type::Tags: {
        std::int32_t track = 0;
        SongTags tags;
        good = message.take(&number) && message.take(&track)
            && message.take(&tags.title, LinkLimits::FieldBytes)
            && message.take(&tags.artist, LinkLimits::FieldBytes)
            && message.take(&tags.album, LinkLimits::FieldBytes)
            && message.take(&tags.albumArtist, LinkLimits::FieldBytes)
            && message.take(&tags.genre, LinkLimits::FieldBytes) && message.wholeRead();
        if (good) {
            // A negative track number becomes 0, while 7 stays 7.
            tags.trackNumber = std::max(0, track);
            if (const auto found = song(number))
                found->tagsRead(tags);
        }
        break;
    }
    case LinkMessage::Type::Watch: {
        // Here number names a feed, as given by feedNumber(), and not a song.
        good = message.take(&number) && message.wholeRead();
        std::shared_ptr<FeedWriter> feed;
        if (good) {
            std::lock_guard guard(m_lock);
            // A feed that is unknown or already gone leaves the pointer null, and the message has
            // no effect. The wake-up itself comes after the lock is released.
            const auto found = m_feeds.find(number);
            if (found != m_feeds.end())
                feed = found->second.lock();
        }
        if (feed)
            feed->wakeWatcher();
        break;
    }
    case LinkMessage::Type::Ended: {
        good = message.take(&number) && message.wholeRead();
        std::shared_ptr<ConfinedSession> ended;
        if (good) {
            std::lock_guard guard(m_lock);
            const auto found = m_songs.find(number);
            if (found != m_songs.end()) {
                // Keeps the session alive past the erase, for the call made without the lock.
                ended = found->second;
                m_songs.erase(found);
            }
            // Goes under the same lock as the song, so that no cancelled number outlives its song,
            // which liveSongs() relies on.
            m_cancelled.erase(number);
        }
        if (ended)
            ended->ended();
        break;
    }
    default:
        good = false;
        break;
    }
    // One malformed or unknown message is enough: read() sees this after dispatch() returns, stops
    // reading, kills the process and fails its songs.
    if (!good)
        m_alive.store(false, std::memory_order_release);
}
