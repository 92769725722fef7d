// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/songlist.h"

#include "ui/songlistmodel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

SongList::SongList(QWidget *parent)
    : QTreeView(parent)
    , m_model(new SongListModel(this))
{
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true); // keeps 100,000 rows cheap to lay out
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

int SongList::count() const
{
    return m_model->rowCount();
}

int SongList::add(const QString &text, const QString &key)
{
    if (!m_model->append(Song { key, text, QString() }))
        return 0;
    return count();
}

void SongList::assign(QList<Song> songs)
{
    m_model->assign(std::move(songs));
}

QString SongList::text(int index) const
{
    return m_model->at(index - 1).text;
}

QString SongList::key(int index) const
{
    return m_model->at(index - 1).key;
}

QString SongList::path(int index) const
{
    return m_model->at(index - 1).path;
}

void SongList::setPath(int index, const QString &path)
{
    m_model->setPath(index - 1, path);
}

bool SongList::remove(int index)
{
    if (index < 1 || index > count())
        return false;
    const bool wasSelected = selectedIndex() == index;
    m_model->removeAt(index - 1);
    // The view would pass the selection on to a neighbour; a removed selected
    // row leaves none selected, so that a second Delete Song removes nothing
    // that the user did not choose.
    if (wasSelected)
        selectionModel()->clearSelection();
    return true;
}

void SongList::clear()
{
    m_model->clear();
    selectionModel()->clear();
}

int SongList::selectedIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void SongList::select(int index)
{
    const QModelIndex row = m_model->index(index - 1, 0);
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(row);
}

void SongList::addColumn(const QString &key, const QString &caption, int width)
{
    m_model->addColumn(key, caption);
    header()->resizeSection(m_model->columnCount() - 1, width);
}

QString SongList::columnKey(int column) const
{
    return m_model->columnKey(column);
}

void SongList::mousePressEvent(QMouseEvent *event)
{
    // Only the left button chooses a row. A press on the empty part of the list
    // keeps the selection, so that a double-click there plays the selected row.
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !hit.isValid()) {
        event->accept();
        return;
    }
    m_pressedRow = hit.row();
    QTreeView::mousePressEvent(event);
}

void SongList::mouseMoveEvent(QMouseEvent *event)
{
    // A drag of our own left press moves the selection with the pointer, from
    // row to row; over the empty part of the list the last row stays chosen.
    if (m_pressedRow < 0 || !(event->buttons() & Qt::LeftButton)
        || !indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void SongList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_pressedRow < 0) {
        event->accept();
        return;
    }
    m_pressedRow = -1;
    // The row the press was dragged to is the one chosen, even where the button
    // is let go below the rows (which the view would take for choosing none).
    const int chosen = selectedIndex();
    QTreeView::mouseReleaseEvent(event);
    if (chosen != 0 && selectedIndex() != chosen)
        select(chosen);
    if (chosen != 0)
        Q_EMIT itemClick(chosen);
}

void SongList::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (hit.isValid())
        QTreeView::mouseDoubleClickEvent(event);
    else
        event->accept();
    Q_EMIT dblClick();
}

void SongList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        Q_EMIT dblClick();
        return;
    }
    // With no row selected, the first arrow key chooses the row that has the
    // focus (the first of a new list) instead of moving past it.
    if (selectedIndex() == 0 && count() > 0 && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        const int focused = currentIndex().isValid() ? currentIndex().row() + 1 : 1;
        select(focused);
        event->accept();
        Q_EMIT itemClick(focused);
        return;
    }
    const int before = selectedIndex();
    QTreeView::keyPressEvent(event);
    const int after = selectedIndex();
    if (after != 0 && after != before)
        Q_EMIT itemClick(after);
}
