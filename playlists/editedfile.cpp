// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/editedfile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {

bool sameSong(const Song &a, const Song &b)
{
    return a.text() == b.text() && a.path() == b.path();
}

// One inotify instance a thread, for as long as the thread lives: one made and
// closed for each edit would cost milliseconds, as closing one waits for the
// kernel. Each file read for an edit is a watch of it; events of watches gone
// are passed over.
class Watches
{
public:
    Watches()
        : descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
    }
    ~Watches()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    Watches(const Watches &) = delete;
    Watches &operator=(const Watches &) = delete;

    const int descriptor;
};

int watchesOfThisThread()
{
    static thread_local const Watches watches;
    return watches.descriptor;
}

} // namespace

EditedFile::EditedFile(const QString &path)
{
    m_read = OpenRegularFile(path, m_file, &m_reason);
    if (m_read == PlaylistRead::Missing)
        m_state = FileState::missing();
    if (m_read != PlaylistRead::Read)
        return;
    // The file itself is watched, through the descriptor, whatever takes its
    // name afterwards. Without a watch (the user's limit of them reached) the
    // file is looked at without waiting for anyone.
    m_watches = watchesOfThisThread();
    if (m_watches >= 0) {
        // What earlier watches were told is of no use here.
        alignas(inotify_event) char buffer[4096];
        while (::read(m_watches, buffer, sizeof buffer) > 0) { }
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_file.handle());
        m_watch = ::inotify_add_watch(m_watches, self.constData(), IN_OPEN | IN_CLOSE | IN_MASK_CREATE);
    }
    // Looked at before it is read: a change made while it is read then shows
    // too, and the edit is made again.
    m_state = FileState::ofOpen(m_file.handle());
    m_read = ReadPlaylist(m_file, m_songs, &m_reason);
}

EditedFile::~EditedFile()
{
    if (m_watch >= 0)
        ::inotify_rm_watch(m_watches, m_watch);
}

bool EditedFile::waitForWriters(std::chrono::milliseconds patience)
{
    // The kernel grants a read lease on a file only while no program has it
    // open for writing; and a program that opens it for writing while the lease
    // is held waits in open() until it is let go. Whoever still has the file
    // open, from before or after the watch began, is seen so, and so is one
    // that found it by its name just before the new file took it and comes to
    // open it only now. A lease broken is told by a signal, SIGIO unless
    // another is set: SIGIO would end the program, SIGURG is passed over; the
    // descriptor's owner is cleared as soon as it holds the lease, so that
    // none is sent.
    const int descriptor = m_file.handle();
    if (::fcntl(descriptor, F_SETSIG, SIGURG) != 0)
        return waitForOpenersSeen(patience);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(descriptor, F_SETOWN, 0);
            // No one writes to it now; one that is on its way to open it is
            // given a moment to come.
            const qint64 left = patience.count() - waited.elapsed();
            if (left > 0)
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::min<qint64>(Settle.count(), left)));
            const bool coming = ::fcntl(descriptor, F_GETLEASE) == F_UNLCK;
            ::fcntl(descriptor, F_SETLEASE, F_UNLCK);
            if (!coming)
                return true;
            continue; // it is let in, and waited for while it writes
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return waitForOpenersSeen(patience); // a file system or a file that takes no lease
        // Open for writing: each close may be the last.
        const qint64 left = patience.count() - waited.elapsed();
        if (left <= 0)
            return false;
        if (m_watch < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd watch { m_watches, POLLIN, 0 };
        if (::poll(&watch, 1, int(left)) < 0 && errno != EINTR)
            return false;
        alignas(inotify_event) char buffer[4096];
        while (::read(m_watches, buffer, sizeof buffer) > 0) { }
    }
}

bool EditedFile::waitForOpenersSeen(std::chrono::milliseconds patience)
{
    if (m_watch < 0)
        return true;
    // Every open since the watch began is another program's (this one's own
    // came before); each is matched by a close. A close without its open is
    // that of a program that had the file open before the watch began, which
    // is not seen otherwise. An open is told only once it is done: one that
    // found the file just before the new file took its name shows a moment
    // later, so that moment is waited for too.
    int open = 0;
    QElapsedTimer waited;
    waited.start();
    const qint64 settle = std::chrono::milliseconds(Settle).count();
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_watches, buffer, sizeof buffer);
        if (got > 0) {
            for (const char *p = buffer; p < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->mask & IN_Q_OVERFLOW)
                    return true; // what is open is not known: it is looked at now
                if (event->wd == m_watch && (event->mask & IN_OPEN))
                    ++open;
                if (event->wd == m_watch && (event->mask & IN_CLOSE))
                    open = std::max(0, open - 1);
                p += sizeof(inotify_event) + event->len;
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        const qint64 elapsed = waited.elapsed();
        // Readers are not told from writers here: one still there when
        // patience runs out is not taken for a writer.
        if (elapsed >= patience.count() || (open == 0 && elapsed >= settle))
            return true;
        pollfd watch { m_watches, POLLIN, 0 };
        const qint64 until = open > 0 ? patience.count() : std::min<qint64>(settle, patience.count());
        if (::poll(&watch, 1, int(std::max<qint64>(1, until - elapsed))) < 0 && errno != EINTR)
            return true;
    }
}

std::optional<QList<Song>> EditedFile::appendedSince(std::chrono::milliseconds patience)
{
    if (m_read != PlaylistRead::Read)
        return QList<Song> {};
    m_stillWritten = !waitForWriters(patience);
    if (FileState::ofOpen(m_file.handle()) == m_state)
        return QList<Song> {};
    QList<Song> now;
    if (ReadPlaylist(m_file, now) != PlaylistRead::Read || now.size() < m_songs.size()
        || !std::equal(m_songs.begin(), m_songs.end(), now.begin(), sameSong))
        return std::nullopt;
    return now.mid(m_songs.size());
}
