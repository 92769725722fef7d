// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/firstpaint.h"

#include <QEvent>
#include <QWidget>

// Filters the widget's events until the first paint, then unhooks itself and queues the callback
// with itself as context, so deleting the widget beforehand cancels the call.
FirstPaint::FirstPaint(QWidget *widget, std::function<void()> then)
    : QObject(widget)
    , m_then(std::move(then))
{
    widget->installEventFilter(this);
}

bool FirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        QMetaObject::invokeMethod(
            this, [this] { m_then(); }, Qt::QueuedConnection);
    }
    return false;
}
