// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QStatusBar>
#include <QTimer>

class QLabel;

// The status bar with its two panels, the current date and the current time in
// the user's locale format. It keeps both current by itself: a single-shot
// timer fires just after each change of the shown time (each minute, or each
// second when the locale's time format shows seconds) and is set again then,
// so the panels do not drift and nothing ticks in between.
//
// Threads: UI thread only.
class StatusClock : public QStatusBar
{
    Q_OBJECT
public:
    explicit StatusClock(int panelWidth, QWidget *parent = nullptr);

    QLabel *datePanel() const { return m_date; }
    QLabel *timePanel() const { return m_time; }

    // Shows the given moment and sets the timer for the next change after it.
    void showDateTime(const QDateTime &now);
    // Milliseconds from now until the shown text next changes.
    static int msecsToNextChange(const QDateTime &now, bool showsSeconds);

protected:
    bool event(QEvent *event) override;

private:
    static bool timeFormatShowsSeconds();

    QLabel *m_date;
    QLabel *m_time;
    QTimer m_timer;
    // Where the panels were at the last layout.
    QRect m_dateGeometry;
    QRect m_timeGeometry;
};
