// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/song.h"

#include <QTableView>
#include <functional>

class ClickSelection;
class SongListModel;

// The song list: one row a song, in play order, shown in report view with the
// columns "Song" and "Path". Rows are addressed by index counted from 1, and
// renumbered when a row is removed; 0 means "no row". At most one row is
// selected, and the user moves the selection only by a choice (ClickSelection).
//
// Threads: UI thread only.
class SongList : public QTableView
{
    Q_OBJECT
public:
    explicit SongList(QWidget *parent = nullptr);

    int count() const;
    // Appends a row behind the last one and gives its index; gives 0 and adds
    // nothing when a non-empty key is already held by another row.
    int add(const QString &text, const QString &key = {});
    // Replaces every row at once; used by the playlist reader for large lists.
    void assign(QList<Song> songs);
    // Index must lie in 1..count().
    QString text(int index) const;
    QString key(int index) const;
    QString path(int index) const;
    void setPath(int index, const QString &path);
    // Removes the row at index (1..count()); false, and nothing removed, outside that range.
    bool remove(int index);
    void clear();
    // Takes songs that are its rows and more behind them, inserted in one step.
    void takeAppended(QList<Song> songs);
    // Takes songs that are its rows without the row at index (1..count()).
    void takeRemoved(QList<Song> songs, int index);

    // The selected row, or 0 when none is selected.
    int selectedIndex() const;
    // Makes the row at index (1..count()) the one selected row.
    void select(int index);

    // Adds a column heading of the given width in pixels.
    void addColumn(const QString &key, const QString &caption, int width);
    QString columnKey(int column) const;

    SongListModel *songModel() const { return m_model; }
    // The column headings.
    QHeaderView *header() const { return horizontalHeader(); }

    // Typed letters choose the first title after the current row that starts
    // with them, as a click on its row does.
    void keyboardSearch(const QString &search) override;

protected:
    void changeEvent(QEvent *event) override;

Q_SIGNALS:
    // The user chose a row by mouse or keyboard; it is now the selected row.
    void itemClick(int index);
    // The user double-clicked anywhere in the list (or pressed Enter).
    void dblClick();

private:
    void fitRowHeight();
    void removeKeepingNoNeighbour(int index, const std::function<void()> &removal);

    SongListModel *m_model;
    ClickSelection *m_selection; // moves the selection only by the user's choice
};
