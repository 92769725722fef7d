// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT end the program as Exit does: the windows close, the
// event loop ends, the device is closed on the way out and the exit status is
// 0. Nothing needs saving then: every change is already on disk.
//
// A signal handler may do almost nothing, so it only writes a byte to one end
// of a socket pair; the other end's notifier does the work on the UI thread.
// Made right after the application, before anything else (SDL among them)
// could claim the signals.
//
// Threads: make it on the UI thread; one at a time in a process.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    QuitSignals();
    ~QuitSignals() override;

private:
    void received();

    QSocketNotifier *m_notifier = nullptr;
};
