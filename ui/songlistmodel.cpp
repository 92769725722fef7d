// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/songlistmodel.h"

#include <QTextDocument>
#include <algorithm>
#include <utility>

// Serves the song rows to Qt's views and tells them of each change. A change to the songs raises
// the revision first; where rows are added, removed or replaced, m_songs then changes between the
// matching begin and end calls, as Qt requires. Whole lists prepared by the caller are swapped in,
// and the old list goes to dispose() only after the end call, when the views have been told.
int SongListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_songs.size());
}

int SongListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant SongListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_songs.size())
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return {};
    const Song &song = m_songs.at(index.row());
    const QString text = (index.column() == 0 ? song.text() : song.path()).toString();
    // A tooltip takes markup when the text looks like it; titles and paths come
    // from files and are shown as they stand.
    if (role == Qt::ToolTipRole)
        return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
    return text;
}

QModelIndexList SongListModel::match(
    const QModelIndex &start, int role, const QVariant &value, int hits, Qt::MatchFlags flags) const
{
    const bool titlePrefix = role == Qt::DisplayRole && start.isValid() && start.column() == 0
        && (flags & Qt::MatchTypeMask) == Qt::MatchStartsWith && value.userType() == QMetaType::QString;
    if (!titlePrefix)
        return QAbstractTableModel::match(start, role, value, hits, flags);
    const QString prefix = value.toString();
    const Qt::CaseSensitivity letterCase
        = flags & Qt::MatchCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype rows = m_songs.size();
    // From the start row to the end, and round to it again when the search wraps.
    const qsizetype end = start.row() + (flags & Qt::MatchWrap ? rows : rows - start.row());
    QModelIndexList found;
    for (qsizetype i = start.row(); i < end && (hits == -1 || found.size() < hits); ++i) {
        // With 10 rows and a wrapping search from row 7, i runs from 7 to 16 and visits rows 7 to
        // 9, then 0 to 6.
        const int row = int(i % rows);
        if (m_songs.at(row).text().startsWith(prefix, letterCase))
            found.append(index(row, 0));
    }
    return found;
}

QVariant SongListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= m_columns.size())
        return {};
    return m_columns.at(section).caption;
}

void SongListModel::addColumn(const QString &key, const QString &caption)
{
    const int column = int(m_columns.size());
    beginInsertColumns({}, column, column);
    m_columns.append({ key, caption });
    endInsertColumns();
}

QString SongListModel::columnKey(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).key : QString();
}

bool SongListModel::holdsKey(const QString &key) const
{
    return std::any_of(m_songs.begin(), m_songs.end(), [&](const Song &song) { return song.key() == key; });
}

bool SongListModel::append(const Song &song)
{
    ++m_revision;
    // An empty key skips the check, since holdsKey() would match it to any row without a key. The
    // scan walks the rows until one matches, and builds a title field's key anew for each row it
    // passes.
    if (const QString key = song.key(); !key.isEmpty() && holdsKey(key))
        return false;
    const int row = int(m_songs.size());
    beginInsertRows({}, row, row);
    m_songs.append(song);
    endInsertRows();
    return true;
}

void SongListModel::assign(QList<Song> songs)
{
    ++m_revision;
    beginResetModel();
    QList<Song> old = std::exchange(m_songs, std::move(songs));
    endResetModel();
    dispose(std::move(old));
}

void SongListModel::removeAt(int row)
{
    ++m_revision;
    beginRemoveRows({}, row, row);
    m_songs.removeAt(row);
    endRemoveRows();
}

void SongListModel::takeAppended(QList<Song> songs)
{
    ++m_revision;
    const int first = int(m_songs.size());
    // Qt needs a last row that is not before the first: with 5 rows held and 8 given, rows 5 to 7
    // are inserted, while a list no longer than the present one is not taken.
    if (songs.size() <= first)
        return;
    beginInsertRows({}, first, int(songs.size()) - 1);
    QList<Song> old = std::exchange(m_songs, std::move(songs));
    endInsertRows();
    dispose(std::move(old));
}

void SongListModel::takeRemoved(QList<Song> songs, int row)
{
    ++m_revision;
    beginRemoveRows({}, row, row);
    // Nothing compares the two lists: the given one must equal the held rows less this row, or
    // views keep wrong positions for the rest.
    QList<Song> old = std::exchange(m_songs, std::move(songs));
    endRemoveRows();
    dispose(std::move(old));
}

void SongListModel::clear()
{
    ++m_revision;
    // An empty list needs no reset, which would make views drop their state for nothing.
    if (m_songs.isEmpty())
        return;
    beginResetModel();
    QList<Song> old = std::exchange(m_songs, {});
    endResetModel();
    dispose(std::move(old));
}

void SongListModel::setPath(int row, const QString &path)
{
    ++m_revision;
    // Writing through operator[] detaches m_songs from any list sharing its data, so a copy taken
    // earlier keeps the old path.
    m_songs[row].setPath(path);
    const QModelIndex cell = index(row, 1);
    Q_EMIT dataChanged(cell, cell);
}

void SongListModel::dispose(QList<Song> songs)
{
    // With no disposal set, the songs are let go when this parameter goes out of scope.
    if (m_disposal && !songs.isEmpty())
        m_disposal(std::move(songs));
}
