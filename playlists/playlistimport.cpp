// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistimport.h"

#include "playlists/droppedfiles.h"
#include "playlists/playlistfile.h"

#include <QFileInfo>

// Turns dropped list files into playlists by passing List records through two steps. listsOf picks
// and names the files; make then reads each, creates its playlist and records the outcome in the
// record's fate. A caller can change a fate in between to have make skip that entry.
QList<PlaylistImport::List> PlaylistImport::listsOf(const QList<QUrl> &urls)
{
    QList<List> lists;
    for (const QUrl &url : urls) {
        const QString file = localPath(url);
        if (file.isEmpty() || !isPlaylistToImport(file))
            continue;
        List list;
        list.file = file;
        // Only the last extension goes: "mix.v2.m3u" gives "mix.v2".
        list.name = QFileInfo(file).completeBaseName();
        lists << list;
    }
    return lists;
}

QList<PlaylistImport::List> PlaylistImport::make(QList<List> lists, const QString &folder)
{
    for (List &list : lists) {
        if (list.fate != List::Fate::Saved)
            continue;
        // Read before anything is created, so an unreadable list leaves no empty playlist behind.
        const ImportedPlaylist imported = readImportedPlaylist(list.file);
        if (!imported.refusal.isEmpty()) {
            list.fate = List::Fate::NotRead;
            list.why = imported.refusal;
            continue;
        }
        // Made as Add Playlist makes it: exclusively, then written.
        const QString path = folder + u'/' + list.name + u".mku";
        // With "a.m3u" and "a.pls" dropped together, the second fails here and becomes Taken.
        if (!CreatePlaylist(path, &list.why)) {
            list.fate = List::Fate::NotMade;
            if (PlaylistNameTaken(path)) {
                list.fate = List::Fate::Taken;
                list.why.clear();
            }
            continue;
        }
        if (!SavePlaylist(path, imported.songs, &list.why))
            list.fate = List::Fate::NotSaved;
        list.passedOver = imported.passedOver;
    }
    return lists;
}
