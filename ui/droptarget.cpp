// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/droptarget.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace {

// Turns drag and drop events on one widget into a list of local files. Drags and the drop itself
// put that list, unless empty, to m_accepts, and an accepted drop hands it to m_dropped later,
// from the event loop. Other URLs are left out, so two local files and a web link count as two
// files.
QList<QUrl> localFiles(const QMimeData *mime)
{
    QList<QUrl> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            files << url;
    }
    return files;
}

} // namespace

DropTarget::DropTarget(QWidget *widget, Accepts accepts, Dropped dropped, QObject *parent)
    : QObject(parent)
    , m_widget(widget)
    , m_accepts(std::move(accepts))
    , m_dropped(std::move(dropped))
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool DropTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        const QList<QUrl> files = localFiles(drag->mimeData());
        if (!files.isEmpty() && m_accepts(files))
            drag->acceptProposedAction();
        else
            drag->ignore();
        // True even when refused, so the widget's own drag handlers never see the event.
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // Copied into the queued call below, as the event and its mime data do not outlive the
        // drop.
        const QList<QUrl> files = localFiles(drop->mimeData());
        if (files.isEmpty() || !m_accepts(files)) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // After the drop has ended: what it runs may show a modal message.
        QMetaObject::invokeMethod(
            this, [this, files] { m_dropped(files); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
