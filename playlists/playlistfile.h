// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/song.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class FileState;
class QFile;
class QIODevice;

// The .mku playlist file: two lines a song, each one quoted field ended by CR LF.
// The title line holds a space and the title, the path line the full path:
//
//     "<space><title>"CRLF"<path>"CRLF
//
// An empty list is an empty file. Text is written as UTF-8, the system's code
// page here; a line that is not valid UTF-8 is read as Windows-1252, so that
// playlists written on Windows in its usual code page load with their accents.
//
// The reader reads back everything the writer writes. For files made by hand:
// - a line is ended by LF, CR LF or a lone CR; lines with no field are passed over;
// - a field that begins with a double quote (after spaces) is the text up to the
//   next double quote, or up to the end of its line when there is none; the rest
//   of that line is passed over;
// - any other field is the text up to the next comma or the end of its line,
//   trimmed of spaces, so it never begins with a space: it can serve as a path,
//   but in title position it is passed over, as is everything before the first
//   title field;
// - the row made from a title field is Text = the field trimmed of spaces (0x20
//   only), Key = the field upper-cased with its leading space; the next field,
//   trimmed, is its path, and a title that is the last field of the file keeps
//   an empty path, so that no song of the file is dropped;
// - a title repeated in the file gives rows that all keep their own paths (the
//   song list then keeps the key on the first of them only).
// Hostile files cost bounded time and memory:
// - a line longer than MaxPlaylistLine bytes is passed over as a bad line (a
//   title 50 MB long would take a minute to lay out); in path position it
//   stands for the path, which stays empty, so the songs behind keep theirs;
// - only the first MaxPlaylistReadBytes of a device are read, the rest is
//   passed over like any other step that fails; a playlist file larger than
//   that is not read at all (ReadPlaylist gives Unreadable), since a save of
//   what was read would drop the rest;
// - a path names a playlist only when it is a regular file (or a link to one):
//   a device such as /dev/zero or a FIFO is never read or waited on.
//
// Threads: any thread; no widget is involved.

constexpr qsizetype MaxPlaylistLine = 32 * 1024;
// The most of a playlist file that is read.
constexpr qsizetype MaxPlaylistReadBytes = qsizetype(256) * 1024 * 1024;

// The rows of a playlist read from data, a device or a file. A device or file
// that cannot be opened or read gives no rows.
QList<Song> ParsePlaylist(QByteArrayView data);
QList<Song> LoadPlaylist(QIODevice &device);
QList<Song> LoadPlaylist(const QString &path);

// What reading the playlist file at a path found.
enum class PlaylistRead {
    Read, // songs are the file's
    Missing, // there is no file of that name: no songs
    Unreadable, // the file is there but cannot be opened or read in full: no songs
};
// Reads the playlist file at path into songs; when it is Unreadable,
// errorString holds the system's reason.
PlaylistRead ReadPlaylist(const QString &path, QList<Song> &songs, QString *errorString = nullptr);
// The same, of a regular file opened by OpenRegularFile, read from its start.
PlaylistRead ReadPlaylist(QFile &file, QList<Song> &songs, QString *errorString = nullptr);

// Opens the regular file at path for reading, without waiting on a FIFO or
// reading a device: Read when file is open, else Missing or Unreadable (with
// the system's reason in errorString).
PlaylistRead OpenRegularFile(const QString &path, QFile &file, QString *errorString = nullptr);
// Reads at most `most` bytes of the regular file at path into bytes, as
// OpenRegularFile opens it; a read that fails is Unreadable and gives no bytes.
PlaylistRead ReadRegularFile(
    const QString &path, qsizetype most, QByteArray &bytes, QString *errorString = nullptr);

// The bytes of a playlist of these songs. Gives false, and leaves bytes empty,
// when a title or path holds a double quote, CR or LF, or makes a line longer
// than the reader takes; errorString then names the song.
bool EncodePlaylist(const QList<Song> &songs, QByteArray &bytes, QString *errorString = nullptr);

// Writes the playlist of these songs. The device form opens a closed device
// write-only and writes to it as it stands. The path form replaces the file at
// path atomically: the old file stays byte-identical unless the whole new file
// has been written and committed; a path that is a symbolic link is refused, and
// neither the link nor its target changes. On failure they give false and
// errorString holds the reason.
bool SavePlaylist(QIODevice &device, const QList<Song> &songs, QString *errorString = nullptr);
bool SavePlaylist(const QString &path, const QList<Song> &songs, QString *errorString = nullptr);
// As the path form, but only over the file in the state `expected` (none, for a
// file that is to be made): the file is looked at once the new one is written,
// just before it replaces it, and when it is in another state by then (another
// program wrote it meanwhile) nothing is written and it gives Changed.
enum class PlaylistSave { Saved, NotSaved, Changed };
PlaylistSave SavePlaylistOver(
    const QString &path, const QList<Song> &songs, const FileState &expected, QString *errorString = nullptr);

// Adds these songs behind the last of the playlist file at path, in place, as
// a program that appends to a playlist does: no other song of the file is
// written again. A file that is gone is not made again, and a link, a FIFO or a
// device is refused. Gives false, with the reason, when it cannot.
bool AppendToPlaylist(const QString &path, const QList<Song> &songs, QString *errorString = nullptr);

// Creates the empty playlist file at path, failing (with the system's reason)
// when anything of that name exists already: never replaces a file.
bool CreatePlaylist(const QString &path, QString *errorString = nullptr);
// Whether something of that name is there, a file, a folder or a link (a broken
// one too): what makes CreatePlaylist fail that is no refusal of the file system.
bool PlaylistNameTaken(const QString &path);

// Removes from folder what a save cut short by force (kill -9, a crash, power
// loss) can leave there: the saved file under its temporary name NAME.mku.XXXXXX,
// linked into the folder just before it replaces NAME.mku. Only regular files
// of that pattern older than a minute go, so that the save of another copy of
// the program, which renames its file within moments, keeps it.
void RemoveStaleSaves(const QString &folder);

// Whether text can be stored as a title or path of a playlist file.
bool FitsPlaylist(QStringView text);
