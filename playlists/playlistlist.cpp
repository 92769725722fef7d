// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistlist.h"

#include "playlists/playlistfile.h"

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>

PlaylistList::PlaylistList(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
}

void PlaylistList::setPattern(const QString &pattern)
{
    m_pattern = pattern;
    refresh();
}

void PlaylistList::setPath(const QString &folder)
{
    m_path = folder;
    refresh();
}

void PlaylistList::refresh()
{
    clear();
    if (m_path.isEmpty())
        return;
    // Playlists are saved through SavePlaylist; what a save cut short left goes.
    RemoveStaleSaves(m_path);
    // Hidden includes names that begin with a dot; System is left out so that
    // broken links, sockets and devices are not listed. Matching ignores case,
    // as the file systems that playlists come from do.
    const QDir folder(m_path, m_pattern.isEmpty() ? QStringLiteral("*") : m_pattern,
        QDir::Name | QDir::IgnoreCase, QDir::Files | QDir::Hidden);
    // A link passes the filter by itself; it is listed only when it leads to a
    // regular file, so that a link to /dev/zero or a FIFO is never opened.
    QStringList names;
    for (const QFileInfo &entry : folder.entryInfoList()) {
        if (entry.isFile())
            names.append(entry.fileName());
    }
    addItems(names);
    setCurrentRow(-1, QItemSelectionModel::Clear);
}

int PlaylistList::listIndex() const
{
    const QList<QListWidgetItem *> chosen = selectedItems();
    return chosen.isEmpty() ? -1 : row(chosen.first());
}

void PlaylistList::setListIndex(int index)
{
    if (index < 0 || index >= count())
        setCurrentRow(-1, QItemSelectionModel::Clear);
    else
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

QString PlaylistList::list(int index) const
{
    const QListWidgetItem *entry = item(index);
    return entry ? entry->text() : QString();
}

void PlaylistList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    m_leftPressed = true;
    QListWidget::mousePressEvent(event);
}

void PlaylistList::mouseMoveEvent(QMouseEvent *event)
{
    // Only the drag of our own left press moves the selection; its release then
    // chooses the entry it ends on.
    if (!m_leftPressed || !(event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void PlaylistList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_leftPressed) {
        event->accept();
        return;
    }
    m_leftPressed = false;
    QListWidget::mouseReleaseEvent(event);
    Q_EMIT click();
}

void PlaylistList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double-click is a press like the first.
    mousePressEvent(event);
}

void PlaylistList::keyPressEvent(QKeyEvent *event)
{
    // With none selected, the first arrow key chooses the entry that has the
    // focus (the first after a reading) instead of moving past it.
    if (listIndex() == -1 && count() > 0 && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        setListIndex(qMax(currentRow(), 0));
        event->accept();
        Q_EMIT click();
        return;
    }
    const int before = listIndex();
    QListWidget::keyPressEvent(event);
    if (listIndex() != before)
        Q_EMIT click();
}
