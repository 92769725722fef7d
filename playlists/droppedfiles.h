// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/song.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What files dropped on the window bring.
//
// Threads: any thread; the sorting and reading below touch the files, so the
// window runs them off its own thread.

// The path a file: URL names on this computer (file://localhost/ included),
// with any /.. above the root taken out; empty for a file on another computer.
QString localPath(const QUrl &url);

// The files of a drop on the song list, sorted out, in the order dropped: a
// file as it is, a folder as every file below it, by path.
struct DroppedSongs
{
    QStringList songs; // MP3 or WAV by their content
    int notMp3OrWav = 0; // files that are not
    QStringList unstorable; // file names that are no UTF-8 text, as shown
};
DroppedSongs sortDroppedSongs(const QList<QUrl> &urls);

// Whether the file is an M3U, M3U8 or PLS playlist by its name, in any letter case.
bool isPlaylistToImport(const QString &path);

// The songs of the M3U, M3U8 or PLS playlist at path, in its order: only files
// that exist here and are MP3 or WAV by their content. Relative entries are
// taken from the playlist's folder, with a backslash read as a folder separator
// where no file has the name as written (playlists made on Windows); file: URLs
// are decoded; other URLs, drive letters and Windows shares name no file here.
// An entry's title is that of the #EXTINF line before it, else its file name. An
// M3U8 is UTF-8; an M3U or PLS is too when it is valid UTF-8, else Windows-1252.
struct ImportedPlaylist
{
    QString refusal; // why the file is not imported at all; empty when it was read
    QList<Song> songs;
    int passedOver = 0; // entries that name no MP3 or WAV file here
};
ImportedPlaylist readImportedPlaylist(const QString &path);
