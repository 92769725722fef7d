// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Calls a function once, as soon as the widget's first paint is done (queued
// behind it, so that the frame reaches the screen first): work that can wait
// until the window is shown waits no longer.
class FirstPaint : public QObject
{
    Q_OBJECT
public:
    FirstPaint(QWidget *widget, std::function<void()> then);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_then;
};
