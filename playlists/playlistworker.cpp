// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistworker.h"

#include "engine/device/threadstarter.h"

#include <QMetaObject>
#include <system_error>

namespace {

// The worker and job that the worker's thread runs, for takesLong().
thread_local PlaylistWorker *runningWorker = nullptr;
thread_local void *runningJob = nullptr;

} // namespace

PlaylistWorker::PlaylistWorker(std::chrono::milliseconds patience, QObject *parent)
    : QObject(parent)
    , m_patience(patience)
{
}

PlaylistWorker::~PlaylistWorker()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void PlaylistWorker::later(std::function<void()> job)
{
    enqueue(
        [job = std::move(job)]() mutable -> std::function<void()> {
            job();
            job = nullptr; // what it held goes here, on the worker
            return [] {};
        },
        false, nullptr);
}

bool PlaylistWorker::enqueue(std::function<std::function<void()>()> work, bool patient, QString *whyNot)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    std::unique_lock lock(m_mutex);
    // Started with the first job: a window that reads no playlist has no thread for it.
    if (!m_thread.joinable()) {
        try {
            m_thread = ThreadStarter::start("orvatune-lists", [this] { serve(); });
        } catch (const std::system_error &failure) {
            if (whyNot)
                *whyNot = QString::fromLocal8Bit(failure.code().message());
            lock.unlock();
            return false;
        }
    }
    m_jobs.push_back(job);
    m_wake.notify_one();
    if (!patient)
        return true;
    if (m_patience == UntilDone)
        m_jobDone.wait(lock, [&job] { return job->done; });
    else
        m_jobDone.wait_for(lock, m_patience, [&job] { return job->done || job->long_; });
    lock.unlock();
    takeResults();
    return true;
}

void PlaylistWorker::takeResults()
{
    std::unique_lock lock(m_mutex);
    if (m_taking)
        return; // the call that takes them goes on to this one's
    m_taking = true;
    while (!m_jobs.empty() && m_jobs.front()->done) {
        const std::shared_ptr<Job> job = m_jobs.front();
        m_jobs.pop_front();
        lock.unlock();
        job->take();
        lock.lock();
    }
    m_taking = false;
}

void PlaylistWorker::takesLong()
{
    PlaylistWorker *const worker = runningWorker;
    if (!worker || !runningJob)
        return;
    {
        const std::lock_guard lock(worker->m_mutex);
        static_cast<Job *>(runningJob)->long_ = true;
    }
    worker->m_jobDone.notify_all();
}

void PlaylistWorker::finish()
{
    std::unique_lock lock(m_mutex);
    while (!m_jobs.empty()) {
        m_jobDone.wait(lock, [this] { return m_jobs.front()->done; });
        lock.unlock();
        takeResults();
        lock.lock();
    }
}

bool PlaylistWorker::idle() const
{
    const std::lock_guard lock(m_mutex);
    return m_jobs.empty();
}

void PlaylistWorker::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The first job not done yet; jobs before it are done and wait to be taken.
        std::shared_ptr<Job> next;
        m_wake.wait(lock, [&] {
            for (const std::shared_ptr<Job> &job : m_jobs) {
                if (!job->done && job->work) {
                    next = job;
                    return true;
                }
            }
            return m_stopping;
        });
        if (!next)
            return; // stopping, and every job is done
        std::function<std::function<void()>()> work = std::move(next->work);
        next->work = nullptr;
        runningWorker = this;
        runningJob = next.get();
        lock.unlock();
        std::function<void()> take = work();
        lock.lock();
        runningJob = nullptr;
        next->take = std::move(take);
        next->done = true;
        m_jobDone.notify_all();
        // Taken at once by a run() or finish() that waits, else from the event loop.
        QMetaObject::invokeMethod(
            this, [this] { takeResults(); }, Qt::QueuedConnection);
    }
}
