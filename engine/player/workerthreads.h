// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
// Threads: every member on the thread that owns the set.
class WorkerThreads
{
public:
    WorkerThreads();
    // As finish(0).
    ~WorkerThreads();

    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    // Runs `work` on a new thread.
    void start(std::function<void()> work);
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
    };

    std::shared_ptr<Ends> m_ends;
    std::vector<Worker> m_workers;
};
