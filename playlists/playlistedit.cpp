// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlistedit.h"

#include "playlists/editedfile.h"
#include "playlists/playlistfile.h"

#include <algorithm>
#include <functional>
#include <optional>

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

// An edit made to the songs on disk: what to write and the row to select
// afterwards; or, when nothing is to be written, the outcome.
struct Change
{
    std::optional<Outcome> instead;
    QList<Song> edited;
    int selectedIfSaved = 0; // in edited
    int selectedIfNot = 0; // in the songs on disk, when they differ from those shown
};
// onDisk: the songs the file holds; same: whether they are those shown (the
// edit is then made to the shown ones).
using Rule = std::function<Change(const QList<Song> &onDisk, bool same)>;

// How many times an edit is made again to a file that another program changes
// under it before it gives up: with a program that appends a song every 10 ms,
// the first try is as good as always through.
constexpr int Tries = 5;
// After a save over the file that was read: what another program appended to
// that file while the new one replaced it went to the file replaced. It is
// appended to the new one in turn, in place, as that program would have done:
// a whole new save would need the file to stay still, and a program that
// appends often may not let it.
Outcome keepWhatCameMeanwhile(
    const PlaylistEdit::Shown &shown, EditedFile &read, const Change &change, const Outcome &saved)
{
    const std::optional<QList<Song>> appended = read.appendedSince();
    // A program that still writes to the file replaced writes where nothing is kept.
    const Result kept = read.stillWritten() ? Result::Overtaken : Result::Saved;
    if (appended && appended->isEmpty())
        return { kept, saved.show, saved.songs, saved.selected, {} };
    const Outcome overtaken { Result::Overtaken, saved.show, saved.songs, saved.selected, {} };
    if (!appended || !AppendToPlaylist(shown.path, *appended))
        return overtaken;
    QList<Song> now;
    if (ReadPlaylist(shown.path, now) != PlaylistRead::Read)
        now = saved.songs + *appended;
    // The row chosen stays chosen where it still is.
    return { kept, Show::Replaced, now, PlaylistEdit::sameRow(change.edited, change.selectedIfSaved, now),
        {} };
}

// Reads the file again, makes the edit to what it holds and writes that, and
// does it again when the file changes before it is replaced.
Outcome write(const PlaylistEdit::Shown &shown, const Rule &rule)
{
    std::optional<QList<Song>> lastRead;
    for (int tries = 0; tries < Tries; ++tries) {
        EditedFile read(shown.path);
        if (read.read() == PlaylistRead::Unreadable)
            return { Result::Unreadable, Show::Replaced, {}, 0, read.reason() };
        // A file deleted elsewhere is made again with the songs shown: nothing
        // the user sees is lost. Songs, not bytes, are compared: a file that
        // another program wrote in its own way but with the same songs loses
        // nothing when it is written anew.
        const bool same = read.read() == PlaylistRead::Missing
            || std::equal(
                shown.songs.begin(), shown.songs.end(), read.songs().begin(), read.songs().end(), sameSong);
        const Change change = rule(read.songs(), same);
        if (change.instead)
            return *change.instead;
        QString reason;
        switch (SavePlaylistOver(shown.path, change.edited, read.state(), &reason)) {
        case PlaylistSave::Changed:
            if (read.read() == PlaylistRead::Read)
                lastRead = read.songs();
            continue;
        case PlaylistSave::NotSaved:
            // The list shows what the file holds.
            if (same)
                return { Result::NotSaved, Show::AsItIs, shown.songs, 0, reason };
            return { Result::NotSaved, Show::Replaced, read.songs(), change.selectedIfNot, reason };
        case PlaylistSave::Saved: {
            const Outcome saved = same
                ? Outcome { Result::Saved, Show::Edited, change.edited, 0, {} }
                : Outcome { Result::Saved, Show::Replaced, change.edited, change.selectedIfSaved, {} };
            return keepWhatCameMeanwhile(shown, read, change, saved);
        }
        }
    }
    if (!lastRead)
        return { Result::Changing, Show::AsItIs, shown.songs, 0, {} };
    return { Result::Changing, Show::Replaced, *lastRead,
        PlaylistEdit::sameRow(shown.songs, shown.selected, *lastRead), {} };
}

} // namespace

int PlaylistEdit::sameRow(const QList<Song> &before, int row, const QList<Song> &after)
{
    return row == 0 ? 0 : rowOfCopy(after, before.at(row - 1), copyOfRow(before, row));
}

PlaylistEdit::Outcome PlaylistEdit::add(const Shown &shown, const QList<Song> &added)
{
    return write(shown, [&](const QList<Song> &onDisk, bool same) {
        if (same)
            return Change { {}, shown.songs + added, shown.selected, 0 };
        // The chosen song stays chosen where it still is.
        const QList<Song> edited = onDisk + added;
        return Change { {}, edited, sameRow(shown.songs, shown.selected, edited),
            sameRow(shown.songs, shown.selected, onDisk) };
    });
}

PlaylistEdit::Outcome PlaylistEdit::remove(const Shown &shown, int row)
{
    return write(shown, [&](const QList<Song> &onDisk, bool same) {
        QList<Song> edited = same ? shown.songs : onDisk;
        // The same copy of the same song is removed from what is on disk.
        const int at = same ? row : sameRow(shown.songs, row, onDisk);
        if (at == 0)
            return Change { Outcome { Result::NotHeld, Show::Replaced, onDisk, 0, {} }, {}, 0, 0 };
        edited.removeAt(at - 1);
        return Change { {}, edited, 0, at };
    });
}
