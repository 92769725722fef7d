// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What files dropped on the window bring.
//
// Threads: any thread.

// The local files of a drop on the song list, in the order dropped: a file as it
// is, a folder as every file below it whose name ends in .mp3 or .wav in any
// letter case, sorted by path. URLs that are no local files are passed over.
QStringList droppedSongFiles(const QList<QUrl> &urls);

// Whether the file is an M3U, M3U8 or PLS playlist by its name, in any letter case.
bool isPlaylistToImport(const QString &path);

// The songs that the M3U, M3U8 or PLS playlist at path names, as full paths, in
// its order: only those that exist and are MP3 or WAV by their content. Relative
// paths are taken from the playlist's folder; file:// URLs are decoded, other
// URLs passed over. An M3U8 is UTF-8; an M3U or PLS is too when it is valid
// UTF-8, else Windows-1252.
QStringList importedPlaylistSongs(const QString &path);
