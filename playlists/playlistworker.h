// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The thread that reads and writes playlist files, so that a big playlist or
// slow storage never holds up the window. Jobs run one at a time, in the order
// they are handed in: two writes never run at once, and a job sees on disk
// what every job before it left there. Each job's result is taken on the
// thread that made the worker, in the same order.
//
// A job that is done within the worker's patience has its result taken before
// run() returns, so that on a local disk the window shows what a click did at
// once, as if it had read the file itself; a slower one gives its result when
// it is done, and the window answers meanwhile.
//
// Threads: run(), finish() and idle() on the thread that made the worker; the
// jobs on the worker's own thread.
class PlaylistWorker : public QObject
{
    Q_OBJECT
public:
    // How long run() waits for its job: with the taking of the result (a
    // million rows laid out take some 8 ms) well within the 16 ms of a frame.
    // A playlist of a few thousand songs on a local disk is read in it.
    static constexpr std::chrono::milliseconds DefaultPatience { 4 };
    // Waits for every job: for tests that drive the window one click at a time.
    static constexpr std::chrono::milliseconds UntilDone = std::chrono::milliseconds::max();

    explicit PlaylistWorker(std::chrono::milliseconds patience = DefaultPatience, QObject *parent = nullptr);
    // Lets the job under way and those handed in before finish, so that no
    // edit is lost or cut short; their results are not taken.
    ~PlaylistWorker() override;

    // Runs job on the worker's thread, after every job handed in before it;
    // then done(result) here. False, with *whyNot the system's word, when the
    // worker has no thread and none can be started (the process limit): the
    // job is dropped, and the next one tries again.
    template <typename Result>
    bool run(std::function<Result()> job, std::function<void(Result)> done, QString *whyNot = nullptr)
    {
        return enqueue(
            [job = std::move(job), done = std::move(done)]() -> std::function<void()> {
                return [done, result = job()]() mutable { done(std::move(result)); };
            },
            true, whyNot);
    }

    // Runs job on the worker's thread after those handed in before it, with
    // no result and no wait: for freeing what is big, off the window's thread
    // (here, when no thread can be started for it).
    void later(std::function<void()> job);

    // Called by a job that finds it has much to do (a big file): run() stops
    // waiting for it at once, rather than holding up the window for nothing.
    static void takesLong();

    // Waits until every job is done and its result taken, those that the
    // results hand in included.
    void finish();
    // Whether no job is waiting, under way, or done with its result not taken.
    bool idle() const;

private:
    struct Job
    {
        std::function<std::function<void()>()> work; // gives what takes its result
        std::function<void()> take;
        bool done = false;
        bool long_ = false; // said so by takesLong()
    };
    bool enqueue(std::function<std::function<void()>()> work, bool patient, QString *whyNot);
    void takeResults();
    void serve();

    const std::chrono::milliseconds m_patience;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // a job for the worker, or the end
    std::condition_variable m_jobDone;
    std::deque<std::shared_ptr<Job>> m_jobs; // every job whose result is not taken yet, in order
    bool m_stopping = false;
    bool m_taking = false; // results are being taken: those of nested calls are taken after
    std::thread m_thread;
};
