// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/workerthreads.h"

#include "engine/device/threadstarter.h"

#include <algorithm>
#include <system_error>

WorkerThreads::WorkerThreads(const char *name)
    : m_name(name)
    , m_ends(std::make_shared<Ends>())
{
}

WorkerThreads::~WorkerThreads()
{
    finish(std::chrono::milliseconds(0));
}

bool WorkerThreads::start(
    std::function<void()> work, std::shared_ptr<const std::atomic<bool>> givenUp, QString *error)
{
    // Ended threads leave the set first, so a given-up song whose thread has since finished no
    // longer counts towards the limit below.
    reap();
    const auto stuck = std::count_if(m_workers.begin(), m_workers.end(), [](const Worker &worker) {
        return worker.givenUp && worker.givenUp->load(std::memory_order_acquire);
    });
    if (std::size_t(stuck) >= MostStuck) {
        *error = QStringLiteral("%1 songs given up still wait for storage that does not answer").arg(stuck);
        return false;
    }
    auto done = std::make_shared<bool>(false);
    try {
        // The thread captures the shared Ends and flag, never `this`, so once detached it can
        // still report its end after the set is destroyed.
        std::thread thread
            = ThreadStarter::start(m_name, [ends = m_ends, done, work = std::move(work)]() mutable {
                  work();
                  // What the work held is released here, on its own thread.
                  work = nullptr;
                  // The flag changes under the lock finish() waits with, so the wake-up cannot
                  // slip between its check and its sleep.
                  std::lock_guard lock(ends->lock);
                  *done = true;
                  ends->ended.notify_all();
              });
        m_workers.push_back({ std::move(thread), std::move(done), std::move(givenUp) });
    } catch (const std::system_error &failure) {
        *error = QStringLiteral("no thread could be started for the song (%1)")
                     .arg(QString::fromLocal8Bit(failure.code().message()));
        return false;
    }
    return true;
}

void WorkerThreads::reap()
{
    std::unique_lock lock(m_ends->lock);
    std::erase_if(m_workers, [&](Worker &worker) {
        if (!*worker.done)
            return false;
        // Joining with the lock held cannot deadlock: a flag seen true here means the thread has
        // already released the lock and only has to exit.
        worker.thread.join();
        return true;
    });
}

void WorkerThreads::finish(std::chrono::milliseconds bound)
{
    {
        // Scoped because reap() locks the same non-recursive mutex.
        std::unique_lock lock(m_ends->lock);
        m_ends->ended.wait_for(lock, bound, [this] {
            return std::all_of(m_workers.begin(), m_workers.end(), [](const Worker &w) { return *w.done; });
        });
    }
    reap();
    // Whatever reap() left is still running; destroying a joinable std::thread would terminate the
    // process.
    for (Worker &worker : m_workers)
        worker.thread.detach();
    m_workers.clear();
}
