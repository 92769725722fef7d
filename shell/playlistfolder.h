// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the playlists live. Beside the binary first: the build tree, a portable
// or a per-user copy keep their folder `Playlist` there, and the program never
// creates it. An installed binary sits in a folder the user cannot write (and
// that every user shares), so when that folder is not writable and holds no
// `Playlist` the user can write, the playlists live in the user's data folder,
// $XDG_DATA_HOME/orvatune/Playlist (~/.local/share/orvatune/Playlist), which is
// made with mode 0700 when missing: the one folder the program ever creates.
//
// Threads: any; it reads the environment and the file system only.
class PlaylistFolder
{
public:
    // The folder to use for a binary that lies in `programFolder`; makes the
    // data folder when that is the one chosen and it is missing, and removes
    // from the folder what saves cut short by force left there (RemoveStaleSaves).
    static QString locate(const QString &programFolder);

    // $XDG_DATA_HOME/orvatune/Playlist, or ~/.local/share/orvatune/Playlist when
    // XDG_DATA_HOME is unset, empty or relative.
    static QString dataFolder();
};
