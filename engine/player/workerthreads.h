// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The threads a media device starts for its songs: each is joined once it has
// ended, so that none is left behind; one that is stuck in a read (a share that
// stalls) when the device goes is let go to end by itself, holding what it uses.
//
// Storage that never answers keeps a thread in the kernel for each song read
// from it; those are bounded: while MostStuck threads whose song was given up
// still run, no thread is started, and the song that needed one fails at once.
// Each is counted out again as it ends.
//
// Threads: every member on the thread that owns the set.
class WorkerThreads
{
public:
    static constexpr std::size_t MostStuck = 4;

    // Its threads are named `name` (for a look at them: top -H, a wake-up count).
    explicit WorkerThreads(const char *name = "orvatune-song");
    // As finish(0).
    ~WorkerThreads();

    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    // Runs `work` on a new thread, whose work is given up once `givenUp` is set
    // (null: a thread that waits on no storage, never counted as stuck). False,
    // with *error saying why and `work` dropped, when MostStuck given-up threads
    // still run or the system has no thread to give.
    bool start(std::function<void()> work, std::shared_ptr<const std::atomic<bool>> givenUp, QString *error);
    // Joins the threads that have ended.
    void reap();
    // Waits up to `bound` for every thread to end and joins them; lets go of
    // those still running after it.
    void finish(std::chrono::milliseconds bound);
    // Threads started and not yet joined.
    std::size_t count() const { return m_workers.size(); }

private:
    struct Ends
    {
        std::mutex lock;
        std::condition_variable ended;
    };
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<bool> done; // under Ends::lock
        std::shared_ptr<const std::atomic<bool>> givenUp;
    };

    const char *const m_name;
    std::shared_ptr<Ends> m_ends;
    std::vector<Worker> m_workers;
};
