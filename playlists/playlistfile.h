#pragma once

#include "ui/song.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class QIODevice;
class SongList;

// The .mku playlist file: two lines a song, each one quoted field ended by CR LF.
// The title line holds a space and the title, the path line the full path:
//
//     "<space><title>"CRLF"<path>"CRLF
//
// An empty list is an empty file. Text is written as UTF-8; a line that is not
// valid UTF-8 is read as Windows-1252, the code page of the files that the
// older Windows program wrote.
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
//
// Threads: any thread for the QIODevice and QList forms; UI thread for SongList.

// The rows of a playlist read from data, a device or a file. A device or file
// that cannot be opened or read gives no rows.
QList<Song> ParsePlaylist(QByteArrayView data);
QList<Song> LoadPlaylist(QIODevice &device);
QList<Song> LoadPlaylist(const QString &path);

// Empties the song list first, whatever follows, then fills it from the file in
// one step.
void LoadPlaylist(const QString &path, SongList &list);
void LoadPlaylist(QIODevice &device, SongList &list);

// The bytes of a playlist of these songs. Gives false, and leaves bytes empty,
// when a title or path holds a double quote, CR or LF, which the format cannot
// hold; errorString then names the song.
bool EncodePlaylist(const QList<Song> &songs, QByteArray &bytes, QString *errorString = nullptr);

// Writes the playlist of these songs. The device form opens a closed device
// write-only and writes to it as it stands. The path forms replace the file at path
// atomically: the old file stays byte-identical unless the whole new file has
// been written and committed. On failure they give false and errorString holds
// the system's reason.
bool SavePlaylist(QIODevice &device, const QList<Song> &songs, QString *errorString = nullptr);
bool SavePlaylist(const QString &path, const QList<Song> &songs, QString *errorString = nullptr);
bool SavePlaylist(const QString &path, const SongList &list, QString *errorString = nullptr);

// Creates the empty playlist file at path, failing (with the system's reason)
// when anything of that name exists already: never replaces a file.
bool CreatePlaylist(const QString &path, QString *errorString = nullptr);

// Whether text can be stored as a title or path of a playlist file.
bool FitsPlaylist(QStringView text);
