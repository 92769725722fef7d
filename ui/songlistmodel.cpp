// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/songlistmodel.h"

#include <QTextDocument>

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
    const QString &text = index.column() == 0 ? song.text : song.path;
    // A tooltip takes markup when the text looks like it; titles and paths come
    // from files and are shown as they stand.
    if (role == Qt::ToolTipRole)
        return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
    return text;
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

bool SongListModel::append(const Song &song)
{
    if (!song.key.isEmpty() && m_keys.contains(song.key))
        return false;
    const int row = int(m_songs.size());
    beginInsertRows({}, row, row);
    m_songs.append(song);
    if (!song.key.isEmpty())
        m_keys.insert(song.key);
    endInsertRows();
    return true;
}

void SongListModel::assign(QList<Song> songs)
{
    beginResetModel();
    m_keys.clear();
    m_keys.reserve(songs.size());
    for (Song &song : songs) {
        if (song.key.isEmpty())
            continue;
        if (m_keys.contains(song.key))
            song.key.clear();
        else
            m_keys.insert(song.key);
    }
    m_songs = std::move(songs);
    endResetModel();
}

void SongListModel::removeAt(int row)
{
    beginRemoveRows({}, row, row);
    m_keys.remove(m_songs.at(row).key);
    m_songs.removeAt(row);
    endRemoveRows();
}

void SongListModel::takeAppended(QList<Song> songs)
{
    const int first = int(m_songs.size());
    if (songs.size() <= first)
        return;
    beginInsertRows({}, first, int(songs.size()) - 1);
    for (qsizetype row = first; row < songs.size(); ++row) {
        Song &song = songs[row];
        if (!song.key.isEmpty() && m_keys.contains(song.key))
            song.key.clear();
        else if (!song.key.isEmpty())
            m_keys.insert(song.key);
    }
    m_songs = std::move(songs);
    endInsertRows();
}

void SongListModel::takeRemoved(QList<Song> songs, int row)
{
    beginRemoveRows({}, row, row);
    m_keys.remove(m_songs.at(row).key);
    m_songs = std::move(songs);
    endRemoveRows();
}

void SongListModel::clear()
{
    if (m_songs.isEmpty())
        return;
    beginResetModel();
    m_songs.clear();
    m_keys.clear();
    endResetModel();
}

void SongListModel::setPath(int row, const QString &path)
{
    m_songs[row].path = path;
    const QModelIndex cell = index(row, 1);
    Q_EMIT dataChanged(cell, cell);
}
