// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/jobsequencer.h"

#include <QCoreApplication>

// Runs a step at once when idle and queues it otherwise; the header's start empties the queue
// through runWaiting after a result is taken.
JobSequencer::JobSequencer(PlaylistWorker &worker)
    : m_worker(worker)
{
}

void JobSequencer::whenIdle(Step kind, std::function<void()> step)
{
    if (idle()) {
        step();
        return;
    }
    if (kind == Step::Choice && !m_waiting.isEmpty() && m_waiting.last().first == Step::Choice)
        m_waiting.last().second = std::move(step);
    else
        m_waiting.append({ kind, std::move(step) });
}

QString JobSequencer::noThread(const QString &why)
{
    return QCoreApplication::translate("JobSequencer", "no thread could be started for it (%1)").arg(why);
}

void JobSequencer::runWaiting()
{
    // A step that starts a job raises m_underWay, which ends the loop until that job's result.
    while (m_underWay == 0 && !m_waiting.isEmpty())
        m_waiting.takeFirst().second();
}
