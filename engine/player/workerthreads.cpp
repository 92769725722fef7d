// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/workerthreads.h"

#include <algorithm>
#include <pthread.h>

WorkerThreads::WorkerThreads()
    : m_ends(std::make_shared<Ends>())
{
}

WorkerThreads::~WorkerThreads()
{
    finish(std::chrono::milliseconds(0));
}

void WorkerThreads::start(std::function<void()> work)
{
    reap();
    auto done = std::make_shared<bool>(false);
    std::thread thread([ends = m_ends, done, work = std::move(work)]() mutable {
        // Named, so that a look at the threads (top -H, a wake-up count) tells them.
        pthread_setname_np(pthread_self(), "orvatune-song");
        work();
        // What the work held is released here, on its own thread.
        work = nullptr;
        std::lock_guard lock(ends->lock);
        *done = true;
        ends->ended.notify_all();
    });
    m_workers.push_back({ std::move(thread), std::move(done) });
}

void WorkerThreads::reap()
{
    std::unique_lock lock(m_ends->lock);
    std::erase_if(m_workers, [&](Worker &worker) {
        if (!*worker.done)
            return false;
        worker.thread.join();
        return true;
    });
}

void WorkerThreads::finish(std::chrono::milliseconds bound)
{
    {
        std::unique_lock lock(m_ends->lock);
        m_ends->ended.wait_for(lock, bound, [this] {
            return std::all_of(m_workers.begin(), m_workers.end(), [](const Worker &w) { return *w.done; });
        });
    }
    reap();
    for (Worker &worker : m_workers)
        worker.thread.detach();
    m_workers.clear();
}
