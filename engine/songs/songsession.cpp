// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/songs/songsession.h"

#include "engine/link/wakeword.h"
#include "engine/songs/songreports.h"

// Keeps a song's status and medium under one mutex and wakes those who wait for the outcome.
// setOpen() and setFailed() both go through settle(), which stores the result and rouses the words
// that wakeWhenOpen() gathered while the song was Opening. The words are held weakly, so waiting
// keeps none of them alive.
SongSession::SongSession(quint64 id, const QString &path, std::unique_ptr<SongReports> reports)
    : m_id(id)
    // A copy of its own: the song's threads never share the device's strings.
    , m_path(QString(path.constData(), path.size()))
    , m_reports(std::move(reports))
    , m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
}

void SongSession::failUnstarted(const QString &reason)
{
    setFailed();
    m_reports->failed(reason);
}

SongSession::~SongSession() = default;

SongSession::Status SongSession::status() const
{
    std::lock_guard guard(m_lock);
    return m_status;
}

SongSession::Medium SongSession::medium() const
{
    std::lock_guard guard(m_lock);
    return m_medium;
}

void SongSession::wakeWhenOpen(const std::shared_ptr<WakeWord> &word)
{
    {
        std::lock_guard guard(m_lock);
        // Tested and queued under one lock: were settle() to run between the two, the word would
        // miss its wake.
        if (m_status == Status::Opening) {
            m_openWatchers.push_back(word);
            return;
        }
    }
    word->notify();
}

void SongSession::setOpen(const Medium &medium)
{
    settle(Status::Open, medium);
}

void SongSession::setFailed()
{
    settle(Status::Failed, {});
}

void SongSession::settle(Status status, const Medium &medium)
{
    std::vector<std::weak_ptr<WakeWord>> watchers;
    {
        std::lock_guard guard(m_lock);
        m_status = status;
        m_medium = medium;
        // Taken out under the lock but notified after it, so that a woken thread can call status()
        // at once.
        watchers.swap(m_openWatchers);
    }
    for (const std::weak_ptr<WakeWord> &watcher : watchers)
        if (const std::shared_ptr<WakeWord> word = watcher.lock())
            word->notify();
}
