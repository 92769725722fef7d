// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// M3U, M3U8 and PLS files made into playlists: each becomes a new playlist of
// its name (its file name without the extension) in the Playlist folder, made
// as Add Playlist makes one, never over another file, and holding the songs of
// the list that are MP3 or WAV files on this computer (readImportedPlaylist).
// What the user is told of each is the caller's.
//
// Threads: any; make() reads and writes files, so the window runs it on the
// playlist worker.
class PlaylistImport
{
public:
    struct List
    {
        enum class Fate {
            Saved, // the playlist is made and holds the list's songs
            NotRead, // the list cannot be read: why is the reader's reason
            Taken, // something of the playlist's name is there
            Refused, // its name makes no playlist: why and title are the message to show
            NotMade, // the file system will not have the playlist's file: why is its reason
            NotSaved, // the playlist is made, but its songs could not be written: why
        };
        QString file; // the list's path
        QString name; // of the playlist it makes
        Fate fate = Fate::Saved;
        QString why;
        QString title;
        int passedOver = 0; // entries that name no MP3 or WAV file here, when Saved
    };

    // The dropped files that are lists to import, in the order dropped, each
    // yet to be made (Saved until told otherwise).
    static QList<List> listsOf(const QList<QUrl> &urls);
    // Reads each list whose fate is still Saved and makes its playlist in
    // folder; the others are left as they are.
    static QList<List> make(QList<List> lists, const QString &folder);
};
