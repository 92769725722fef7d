// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/firstinput.h"

#include <QCoreApplication>
#include <QEvent>

// Filters the events of the whole application, which must already exist, lets each one through,
// and takes the filter off again at the first input.
FirstInput::FirstInput(std::function<void()> then, QObject *parent)
    : QObject(parent)
    , m_then(std::move(then))
{
    QCoreApplication::instance()->installEventFilter(this);
}

FirstInput::~FirstInput()
{
    if (!m_seen)
        QCoreApplication::instance()->removeEventFilter(this);
}

bool FirstInput::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::DragEnter:
        break;
    default:
        return false;
    }
    // Set before the call is queued, so a second press that comes before it runs cannot queue
    // another.
    if (!std::exchange(m_seen, true)) {
        QCoreApplication::instance()->removeEventFilter(this);
        // With this object as context, Qt drops the queued call if the object is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { m_then(); }, Qt::QueuedConnection);
    }
    return false;
}
