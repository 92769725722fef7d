// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

class ConfinedSession;
class FeedWriter;
class LinkMessage;

// One confined decoder process (orvatune-decoder), as the window's process
// holds it: started with its end of a seqpacket socket as descriptor 3 and no
// environment; the messages it sends are read on a thread of its own here and
// handed to the songs they are about, each field taken within bounds. When the
// process goes (a crash, the filter's kill, a limit), every song it held fails
// once, as a song that cannot be read does.
//
// Threads: any; the reader thread calls the songs.
class DecoderProcess
{
public:
    // Starts `program`; null, with *error, when it cannot be started.
    static std::shared_ptr<DecoderProcess> spawn(const QString &program, QString *error);
    // Kills the process (it ends once a read it is stuck in returns) and stops reading.
    ~DecoderProcess();
    DecoderProcess(const DecoderProcess &) = delete;
    DecoderProcess &operator=(const DecoderProcess &) = delete;

    // Waits (at most `bound`) for the process's word that it confined itself;
    // true when it did. Why not, otherwise.
    bool waitUntilConfined(std::chrono::milliseconds bound);
    QString notConfinedBecause() const;
    int landlockAbi() const { return m_landlockAbi.load(); }

    pid_t pid() const { return m_pid; }
    // False once the process went, or the socket failed.
    bool alive() const { return m_alive.load(std::memory_order_acquire); }
    // Sends a message with `descriptors` (kept by the caller).
    bool send(const LinkMessage &message, const std::vector<int> &descriptors = {});

    // The songs it decodes, by their number, for its reports; a song held so
    // that its reports still come while its cancel is under way.
    void add(const std::shared_ptr<ConfinedSession> &song);
    // A song cancelled: its thread there is to end (Ended); until it does, the
    // song counts as possibly stuck.
    void cancelled(quint64 song);
    // Songs that were cancelled longer than `grace` ago and whose thread there
    // has not ended: a read stuck in the kernel.
    bool hasStuckSong(std::chrono::milliseconds grace) const;
    // Songs that neither ended nor were cancelled; songs whose thread there has
    // not ended, cancelled or not.
    std::size_t liveSongs() const;
    std::size_t heldSongs() const;
    // The number of a feed, for the messages that rouse its play's thread.
    quint64 feedNumber(const std::shared_ptr<FeedWriter> &feed);

    // Kills the process now (it is no longer to be waited for), and whether it is
    // gone (reaped) yet.
    void kill();
    bool gone();

private:
    DecoderProcess(pid_t pid, int socket);
    void read();
    void dispatch(LinkMessage &message);
    std::shared_ptr<ConfinedSession> song(quint64 number) const;
    void lose(const QString &reason);

    using Clock = std::chrono::steady_clock;
    const pid_t m_pid;
    const int m_socket;
    std::atomic<bool> m_alive { true };
    std::atomic<bool> m_reaped { false };
    std::atomic<int> m_landlockAbi { 0 };

    mutable std::mutex m_lock;
    std::condition_variable m_readyChanged;
    enum class Ready { Waiting, Confined, NotConfined } m_ready = Ready::Waiting;
    QString m_notConfinedBecause;
    std::map<quint64, std::shared_ptr<ConfinedSession>> m_songs;
    std::map<quint64, Clock::time_point> m_cancelled;
    quint64 m_lastFeed = 0;
    std::map<quint64, std::weak_ptr<FeedWriter>> m_feeds;

    std::thread m_reader;
};
