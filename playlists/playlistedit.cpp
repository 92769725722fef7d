// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistedit.h"

#include "playlists/playlistfile.h"

#include <algorithm>

namespace {

using Outcome = PlaylistEdit::Outcome;
using Result = PlaylistEdit::Result;
using Show = PlaylistEdit::Show;

bool sameSong(const Song &a, const Song &b)
{
    return a.text() == b.text() && a.path() == b.path();
}

// Which copy of its song (title and path) row `row` (from 1) holds, counted from 1.
int copyOfRow(const QList<Song> &songs, int row)
{
    const Song &song = songs.at(row - 1);
    return int(
        std::count_if(songs.begin(), songs.begin() + row, [&](const Song &s) { return sameSong(s, song); }));
}

// The row (from 1) of copy `copy` of song; 0 when there is none.
int rowOfCopy(const QList<Song> &songs, const Song &song, int copy)
{
    for (int row = 1, seen = 0; copy > 0 && row <= songs.size(); ++row) {
        if (sameSong(songs.at(row - 1), song) && ++seen == copy)
            return row;
    }
    return 0;
}

// What the shown file holds now; false, with the outcome to give, when it
// is gone or cannot be read.
bool readAgain(const PlaylistEdit::Shown &shown, QList<Song> &onDisk, bool &same, Outcome &unreadable)
{
    switch (ReadPlaylist(shown.path, onDisk, &unreadable.reason)) {
    case PlaylistRead::Read:
        break;
    case PlaylistRead::Missing:
        unreadable = { Result::Gone, Show::AsItIs, shown.songs, 0, {} };
        return false;
    case PlaylistRead::Unreadable:
        unreadable.result = Result::Unreadable;
        unreadable.show = Show::Replaced;
        return false;
    }
    // Songs, not bytes, are compared: a file that another program wrote in its
    // own way but with the same songs loses nothing when it is written anew.
    same = std::equal(shown.songs.begin(), shown.songs.end(), onDisk.begin(), onDisk.end(), sameSong);
    return true;
}

// Writes the edit of the shown songs, which the file still holds: the list
// takes the edit, or keeps its rows when the write fails.
Outcome writeShown(const PlaylistEdit::Shown &shown, const QList<Song> &edited)
{
    QString reason;
    if (SavePlaylist(shown.path, edited, &reason))
        return { Result::Saved, Show::Edited, edited, 0, {} };
    return { Result::NotSaved, Show::AsItIs, shown.songs, 0, reason };
}

// Writes the edit of the songs on disk, which differ from those shown: the list
// shows what the file holds afterwards, with the row of each case selected.
Outcome writeOnDisk(const QString &path, const QList<Song> &edited, int selectedIfSaved,
    const QList<Song> &onDisk, int selectedIfNot)
{
    QString reason;
    if (SavePlaylist(path, edited, &reason))
        return { Result::Saved, Show::Replaced, edited, selectedIfSaved, {} };
    return { Result::NotSaved, Show::Replaced, onDisk, selectedIfNot, reason };
}

} // namespace

int PlaylistEdit::sameRow(const QList<Song> &before, int row, const QList<Song> &after)
{
    return row == 0 ? 0 : rowOfCopy(after, before.at(row - 1), copyOfRow(before, row));
}

Outcome PlaylistEdit::add(const Shown &shown, const QList<Song> &added)
{
    QList<Song> onDisk;
    bool same = false;
    Outcome outcome;
    if (!readAgain(shown, onDisk, same, outcome))
        return outcome;
    if (same)
        return writeShown(shown, shown.songs + added);
    // The chosen song stays chosen where it still is.
    const QList<Song> edited = onDisk + added;
    return writeOnDisk(shown.path, edited, PlaylistEdit::sameRow(shown.songs, shown.selected, edited), onDisk,
        PlaylistEdit::sameRow(shown.songs, shown.selected, onDisk));
}

Outcome PlaylistEdit::remove(const Shown &shown, int row)
{
    QList<Song> onDisk;
    bool same = false;
    Outcome outcome;
    if (!readAgain(shown, onDisk, same, outcome))
        return outcome;
    QList<Song> edited = same ? shown.songs : onDisk;
    // The same copy of the same song is removed from what is on disk.
    const int at = same ? row : PlaylistEdit::sameRow(shown.songs, row, onDisk);
    if (at == 0)
        return { Result::NotHeld, Show::Replaced, onDisk, 0, {} };
    edited.removeAt(at - 1);
    if (same)
        return writeShown(shown, edited);
    return writeOnDisk(shown.path, edited, 0, onDisk, at);
}
