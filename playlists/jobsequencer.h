// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlists/playlistworker.h"

#include <QList>
#include <functional>
#include <memory>
#include <utility>

// The order of the library's steps. A step that reads or writes playlists
// hands its job to the worker; a step made while a job is under way waits for
// it, and the steps that wait run in the order they were made once the jobs
// before them are done: each finds the song list as the job before it left
// it, and no edit is lost. Of two choices of a playlist in a row that wait,
// only the later runs: the earlier would be replaced at once.
//
// Threads: the thread that made the worker; the jobs on the worker's own.
class JobSequencer
{
public:
    enum class Step { Choice, Other };

    explicit JobSequencer(PlaylistWorker &worker);
    // Results that come once it is gone are dropped.
    ~JobSequencer() = default;
    JobSequencer(const JobSequencer &) = delete;
    JobSequencer &operator=(const JobSequencer &) = delete;

    // Runs step now when no job is under way and none waits, else once those
    // before it are done.
    void whenIdle(Step kind, std::function<void()> step);
    // Hands job to the worker; done takes its result here, then the steps that
    // waited for it run. When the worker has no thread for it (the process
    // limit), done takes at once the result unstarted makes of why.
    template <typename Result>
    void start(std::function<Result()> job, std::function<void(Result)> done,
        std::function<Result(const QString &why)> unstarted)
    {
        ++m_underWay;
        const std::function<void(Result)> take
            = [this, alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](Result result) {
                  if (alive.expired())
                      return;
                  done(std::move(result));
                  --m_underWay;
                  runWaiting();
              };
        QString why;
        if (!m_worker.run<Result>(std::move(job), take, &why))
            take(unstarted(noThread(why)));
    }

    // Whether no job is under way and no step waits.
    bool idle() const { return m_underWay == 0 && m_waiting.isEmpty(); }
    // Whether the next step to run is a choice: what is read or edited before
    // it need not be shown, as it would be replaced at once.
    bool choiceWaits() const { return !m_waiting.isEmpty() && m_waiting.first().first == Step::Choice; }

private:
    void runWaiting();
    // Why a job had no thread, for the message its failure shows.
    static QString noThread(const QString &why);

    PlaylistWorker &m_worker;
    int m_underWay = 0; // jobs handed to the worker whose result is not taken yet
    QList<std::pair<Step, std::function<void()>>> m_waiting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
