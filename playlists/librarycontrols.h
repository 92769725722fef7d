// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/topbuttonrow.h"

#include <QString>

class MediaDevice;
class PlaylistList;
class QAction;
class SongList;

// What Library reads and switches. Its events are a choice in File1, the File
// menu's Add Playlist and Delete Playlist, and Add Song and Delete Song.
// Choosing a playlist switches Add Song and Delete Song; adding a song switches
// on Delete Song, Next and Previous; deleting the last song switches off Delete
// Song, Play, Stop, Pause, Next and Previous; creating a playlist switches off
// Add Song and Delete Song, and the five playing buttons while the device has
// nothing open.
struct LibraryControls : TopButtonRow
{
    PlaylistList *File1 = nullptr;
    SongList *ListView1 = nullptr;
    QAction *AddPls = nullptr;
    QAction *DelPls = nullptr;
    MediaDevice *MMC = nullptr; // read only: whether something is open
    QString playlistFolder; // the folder whose *.mku files are the playlists
};
