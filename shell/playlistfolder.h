// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the playlists live. A folder `Playlist` beside the binary is always the
// one: the build tree, a portable copy, a copy on read-only media keep theirs
// there, and the program never creates it. A binary with none beside it (an
// installed one, for all users or for one) keeps the playlists in the user's
// data folder, $XDG_DATA_HOME/orvatune/Playlist (~/.local/share/orvatune/Playlist),
// which is made with mode 0700 when missing: the one folder the program ever
// creates.
//
// Threads: any; it reads the environment and the file system only.
class PlaylistFolder
{
public:
    // The folder to use for a binary that lies in `programFolder` (empty, said
    // on standard error, when it would be the data folder of a user without a
    // home); makes the
    // data folder when that is the one chosen and it is missing, and removes
    // from the folder what saves cut short by force left there (RemoveStaleSaves).
    static QString locate(const QString &programFolder);

    // $XDG_DATA_HOME/orvatune/Playlist, or ~/.local/share/orvatune/Playlist when
    // XDG_DATA_HOME is unset, empty or relative; empty when there is no home.
    static QString dataFolder();
};
