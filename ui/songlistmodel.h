// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/song.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

// The rows of the song list, in insertion order, and its column headings.
// Keys, where rows have one, are unique. Row numbers here count from 0 as Qt's
// do; SongList turns them into the 1-based indices the handlers use.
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
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Adds a column heading; its key is kept for lookups by name.
    void addColumn(const QString &key, const QString &caption);
    QString columnKey(int column) const;

    // Appends a row; false (and nothing added) when its non-empty key is taken.
    bool append(const Song &song);
    // Replaces all rows at once (one reset, so a view does not relayout per row).
    // Rows whose non-empty key is already held by an earlier row lose their key.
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

private:
    struct Column
    {
        QString key;
        QString caption;
    };
    QList<Column> m_columns;
    QList<Song> m_songs;
    QSet<QString> m_keys;
};
