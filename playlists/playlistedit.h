// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/song.h"

#include <QList>
#include <QString>

// The rules that keep a user's songs when the song list is edited. The song
// list is a copy of one playlist file; an edit (songs added behind, or one row
// removed) is written to that file only, and only after it has been read again
// and its songs compared with the list:
// - the same songs: the edit is made to them and written;
// - other songs (another program, a second copy of this one, an editor changed
//   the file meanwhile): the edit is made to the songs on disk instead, and
//   those are written and shown, so that the change made elsewhere is kept; a
//   row to remove that the file no longer holds is not removed anywhere;
// - a file that no longer reads: nothing is written, and the list is emptied
//   (writing it would replace the songs the file may still hold);
// - a file that is no longer there (deleted elsewhere): it is made again with
//   the songs shown and the edit, so that nothing the user sees is lost.
// Just before the new file replaces the one read, that one is looked at again:
// when another program has changed it since it was read, it is read again and
// the edit made again, a few times at most. What another program appends to
// the file in the moment the new one replaces it is added to the new one.
// A write that fails leaves the file as it was, and the list shows what the
// file holds. What the user is to be told comes back as a Result.
//
// Threads: any; no widget is involved, each call stands alone.
class PlaylistEdit
{
public:
    // The song list, a copy of the playlist file at `path`.
    struct Shown
    {
        QString path;
        QList<Song> songs;
        int selected = 0; // the selected row, from 1; 0 when none is
    };

    enum class Result {
        Saved, // the file holds the edit
        NotSaved, // the write failed (reason): the file is as it was
        Unreadable, // the file cannot be read now (reason): nothing was written
        NotHeld, // the row to remove is no longer in the file: nothing was written
        Changing, // another program changed the file at every try: nothing was written
        Overtaken, // the file holds the edit, but another program wrote to the file
                   // just as it was replaced, and what it wrote could not be kept
    };
    // How the song list takes the outcome.
    enum class Show {
        AsItIs, // it keeps its rows: they are what the file holds
        Edited, // it takes the edit: the rows added behind its own, or its row removed
        Replaced, // it takes the songs, with row `selected` selected (0: none)
    };
    struct Outcome
    {
        Result result = Result::Saved;
        Show show = Show::AsItIs;
        QList<Song> songs; // the song list afterwards, whatever show says
        int selected = 0; // for Replaced
        QString reason; // the system's, for NotSaved and Unreadable
    };

    // Adds the songs behind the last row.
    static Outcome add(const Shown &shown, const QList<Song> &added);
    // Removes row `row` (from 1, which must be a row of shown.songs).
    static Outcome remove(const Shown &shown, int row);

    // Where the song of row `row` (from 1) of `before` lies in `after`: the
    // same copy of the same title and path. 0 when it is not there.
    static int sameRow(const QList<Song> &before, int row, const QList<Song> &after);
};
