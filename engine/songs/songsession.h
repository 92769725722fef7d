// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class FeedWriter;
class SongReports;
class WakeWord;

// One song of a media device, as the device and its plays see it: what its
// decoder found when it opened it, and the feeds it is given to fill. Its
// decoder runs on a thread of the window's own process (DecodeSession) or in
// the confined decoder process (ConfinedSession); what it finds reaches the
// device as reports (SongReports), the frames it decodes the plays' feeds.
//
// Threads: any.
class SongSession
{
public:
    // What the opened file holds.
    struct Medium
    {
        int sampleRate = 0;
        int channels = 0;
        qint64 lengthFrames = 0;
    };
    enum class Status { Opening, Open, Failed };

    // What it finds goes to `reports`.
    SongSession(quint64 id, const QString &path, std::unique_ptr<SongReports> reports);
    virtual ~SongSession();
    SongSession(const SongSession &) = delete;
    SongSession &operator=(const SongSession &) = delete;

    quint64 id() const { return m_id; }
    const QString &path() const { return m_path; }

    Status status() const;
    // The medium, once Open.
    Medium medium() const;
    // `word` is roused once the song is open or has failed (at once if it is).
    void wakeWhenOpen(const std::shared_ptr<WakeWord> &word);

    // Fills `feed` for `play` from the song's frame `firstFrame` (clamped to the
    // song) from now on, in place of the feed it filled before; `joining`: right
    // after the song before it, which started the feed. False, and nothing
    // changes, when the song is cancelled or not open, or (joining) when it fills
    // a feed already.
    virtual bool fill(std::shared_ptr<FeedWriter> feed, quint64 play, qint64 firstFrame, bool joining = false)
        = 0;
    // Whether the song fills a feed it was joined to, which still plays.
    virtual bool isJoined() const = 0;
    // The song is given up: its decoder stops at its next step.
    virtual void cancel() = 0;
    // Cancels the song unless it fills a feed it was joined to (then false: it
    // sounds, or soon will).
    virtual bool cancelUnlessJoined() = 0;
    // Set once the song is given up, for the device's count of the threads that
    // are still stuck in its reads.
    std::shared_ptr<const std::atomic<bool>> cancelFlag() const { return m_cancelled; }
    // No thread could be started for the song: it fails, as one that cannot be
    // read does, saying `reason`.
    void failUnstarted(const QString &reason);

protected:
    bool cancelled() const { return m_cancelled->load(std::memory_order_acquire); }
    // Marks the song given up; true the first time.
    bool markCancelled() { return !m_cancelled->exchange(true, std::memory_order_acq_rel); }
    const std::shared_ptr<std::atomic<bool>> &cancelledFlag() const { return m_cancelled; }
    SongReports &reports() const { return *m_reports; }
    // The decoder found the song open, or not.
    void setOpen(const Medium &medium);
    void setFailed();
    // Under lock(): the status and medium as they stand.
    std::mutex &lock() const { return m_lock; }
    Status statusLocked() const { return m_status; }
    const Medium &mediumLocked() const { return m_medium; }

private:
    void settle(Status status, const Medium &medium);

    const quint64 m_id;
    const QString m_path;
    const std::unique_ptr<SongReports> m_reports;
    const std::shared_ptr<std::atomic<bool>> m_cancelled;
    mutable std::mutex m_lock;
    Status m_status = Status::Opening;
    Medium m_medium;
    std::vector<std::weak_ptr<WakeWord>> m_openWatchers;
};
