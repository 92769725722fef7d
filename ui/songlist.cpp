// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/songlist.h"

#include "ui/clickselection.h"
#include "ui/songlistmodel.h"

#include <QHeaderView>

SongList::SongList(QWidget *parent)
    : QTreeView(parent)
    , m_model(new SongListModel(this))
{
    m_selection = new ClickSelection(
        this, ClickSelection::EmptyArea::KeepsSelection,
        [this](int row) {
            if (row != -1)
                Q_EMIT itemClick(row + 1);
        },
        [this] { Q_EMIT dblClick(); });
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
    removeKeepingNoNeighbour(index, [&] { m_model->removeAt(index - 1); });
    return true;
}

void SongList::takeRemoved(QList<Song> songs, int index)
{
    removeKeepingNoNeighbour(index, [&] { m_model->takeRemoved(std::move(songs), index - 1); });
}

void SongList::takeAppended(QList<Song> songs)
{
    m_model->takeAppended(std::move(songs));
}

void SongList::removeKeepingNoNeighbour(int index, const std::function<void()> &removal)
{
    const bool wasSelected = selectedIndex() == index;
    removal();
    // The view would pass the selection on to a neighbour; a removed selected
    // row leaves none selected, so that a second Delete Song removes nothing
    // that the user did not choose.
    if (wasSelected)
        selectionModel()->clearSelection();
}

void SongList::clear()
{
    m_model->clear();
    selectionModel()->clear();
}

int SongList::selectedIndex() const
{
    return m_selection->selectedRow() + 1;
}

void SongList::select(int index)
{
    m_selection->select(index - 1);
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
