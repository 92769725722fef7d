// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/song.h"

#include <QAbstractTableModel>
#include <QList>
#include <functional>

// The rows of the song list, in insertion order, and its column headings. A
// row is not appended with a key that another row holds; rows taken in whole
// may repeat keys (a title twice in a playlist file), and SongList gives the
// key to the first of them only. No set of keys is kept: nothing looks a row
// up by its key. Row numbers here count from 0 as Qt's do; SongList turns them
// into the 1-based indices the handlers use.
//
// Threads: UI thread only.
class SongListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // A title that starts with the typed letters is looked for in place, without
    // making a string of every title it passes; other searches as Qt's own.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits,
        Qt::MatchFlags flags) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Adds a column heading; its key is kept for lookups by name.
    void addColumn(const QString &key, const QString &caption);
    QString columnKey(int column) const;

    // Appends a row; false (and nothing added) when its non-empty key is taken.
    bool append(const Song &song);
    // Whether a row has this key.
    bool holdsKey(const QString &key) const;
    // Replaces all rows at once (one reset, so a view does not relayout per row).
    void assign(QList<Song> songs);
    void removeAt(int row);
    // Takes songs that are the rows held plus more behind them: the new rows
    // are inserted in one step.
    void takeAppended(QList<Song> songs);
    // Takes songs that are the rows held without row `row`: it is removed.
    void takeRemoved(QList<Song> songs, int row);
    void clear();

    const Song &at(int row) const { return m_songs.at(row); }
    void setPath(int row, const QString &path);
    const QList<Song> &songs() const { return m_songs; }
    // Where rows that the list no longer holds go; by default they are freed
    // at once. A million songs take some milliseconds to free.
    void setDisposal(std::function<void(QList<Song>)> disposal) { m_disposal = std::move(disposal); }
    // Counts the changes of the rows: a copy of them taken at one count is
    // still theirs while the count is the same.
    quint64 revision() const { return m_revision; }

private:
    struct Column
    {
        QString key;
        QString caption;
    };
    QList<Column> m_columns;
    void dispose(QList<Song> songs);

    QList<Song> m_songs;
    quint64 m_revision = 0;
    std::function<void(QList<Song>)> m_disposal;
};
