// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistlist.h"

#include "ui/clickselection.h"

#include <QDir>

PlaylistList::PlaylistList(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    m_selection
        = new ClickSelection(this, ClickSelection::EmptyArea::Clears, [this](int) { Q_EMIT click(); });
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
    return m_selection->selectedRow();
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
