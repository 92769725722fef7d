// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListWidget>

class ClickSelection;

// The playlist list: the names of the regular files in a folder that match a
// pattern, sorted by name. Entries count from 0; listIndex() is -1 when none is
// selected. Names that begin with a dot are listed too (an empty playlist name
// makes ".mku"). A missing folder gives an empty list.
//
// Threads: UI thread only.
class PlaylistList : public QListWidget
{
    Q_OBJECT
public:
    explicit PlaylistList(QWidget *parent = nullptr);

    void setPattern(const QString &pattern);
    QString pattern() const { return m_pattern; }
    // Lists the folder afresh; afterwards no entry is selected.
    void setPath(const QString &folder);
    QString path() const { return m_path; }
    // Reads the folder again; afterwards no entry is selected.
    void refresh();

    int listIndex() const;
    void setListIndex(int index);
    // Entry i, for i in 0..listCount()-1.
    QString list(int index) const;
    int listCount() const { return count(); }

Q_SIGNALS:
    // The user chose an entry (or clicked the list) by mouse or keyboard.
    void click();

private:
    QString m_pattern;
    QString m_path;
    // The entry selected is always the one last chosen, by the left button or a key.
    ClickSelection *m_selection;
};
