// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/songlist.h"

#include "ui/clickselection.h"
#include "ui/songlistmodel.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>

SongList::SongList(QWidget *parent)
    : QTableView(parent)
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
    // A table with rows of one fixed height lays out a million rows in a few
    // milliseconds (a tree view walks them all); drawn as a report view.
    setShowGrid(false);
    setTabKeyNavigation(false); // Tab leaves the list, as it leaves the other controls
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    fitRowHeight();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
}

void SongList::fitRowHeight()
{
    // The height the item delegate gives a line of text in this font.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Xg");
    verticalHeader()->setDefaultSectionSize(
        style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height());
}

void SongList::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitRowHeight();
}

void SongList::keyboardSearch(const QString &search)
{
    // Typed letters find a title, whichever cell of its row was clicked.
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() != 0)
        selectionModel()->setCurrentIndex(current.siblingAtColumn(0), QItemSelectionModel::NoUpdate);
    QTableView::keyboardSearch(search);
}

int SongList::count() const
{
    return m_model->rowCount();
}

int SongList::add(const QString &text, const QString &key)
{
    if (!m_model->append(Song::withKey(text, {}, key)))
        return 0;
    return count();
}

void SongList::assign(QList<Song> songs)
{
    m_model->assign(std::move(songs));
}

QString SongList::text(int index) const
{
    return m_model->at(index - 1).text().toString();
}

QString SongList::key(int index) const
{
    // The first row of a key holds it; a title repeated in a playlist file
    // gives the rows after it none.
    const QList<Song> &songs = m_model->songs();
    const QString key = songs.at(index - 1).key();
    if (key.isEmpty() || std::any_of(songs.begin(), songs.begin() + (index - 1), [&](const Song &song) {
            return song.key() == key;
        }))
        return {};
    return key;
}

QString SongList::path(int index) const
{
    return m_model->at(index - 1).path().toString();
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
    horizontalHeader()->resizeSection(m_model->columnCount() - 1, width);
}

QString SongList::columnKey(int column) const
{
    return m_model->columnKey(column);
}
