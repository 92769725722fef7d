// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

// Calls a function once, at the user's first press of a key or a mouse button,
// turn of the wheel, touch or drag over any window of the program (queued
// behind that event, which is handled first).
//
// The window starts with nothing to play: a song plays only after the user has
// chosen a playlist and then a song in it, so work needed for the first sound
// and started at the first input is done before it is asked for, and a window
// that is never touched never does it.
//
// Threads: UI thread only.
class FirstInput : public QObject
{
    Q_OBJECT
public:
    explicit FirstInput(std::function<void()> then, QObject *parent = nullptr);
    ~FirstInput() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_then;
    bool m_seen = false;
};
