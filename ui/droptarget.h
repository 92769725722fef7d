// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

class QWidget;

// Lets a widget take local files dropped on it. While accepts() says no, a
// drag over it shows the no-drop cursor and a drop does nothing.
//
// Threads: UI thread only.
class DropTarget : public QObject
{
    Q_OBJECT
public:
    using Accepts = std::function<bool(const QList<QUrl> &)>;
    using Dropped = std::function<void(const QList<QUrl> &)>;

    DropTarget(QWidget *widget, Accepts accepts, Dropped dropped, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_widget;
    Accepts m_accepts;
    Dropped m_dropped;
};
