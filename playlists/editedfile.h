// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlists/filestate.h"
#include "playlists/playlistfile.h"
#include "ui/song.h"

#include <QFile>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// A playlist file as read for an edit, kept open and watched until the edit
// has replaced it, so that what another program wrote to it meanwhile can be
// found: a program that appends to the file (a shell's >>, a script) may have
// opened it just before the new file took its name, and then writes to the
// file replaced.
//
// Threads: any; each object by one thread at a time.
class EditedFile
{
public:
    explicit EditedFile(const QString &path);
    ~EditedFile();
    EditedFile(const EditedFile &) = delete;
    EditedFile &operator=(const EditedFile &) = delete;

    PlaylistRead read() const { return m_read; }
    const QList<Song> &songs() const { return m_songs; }
    const QString &reason() const { return m_reason; }
    // The state the file at path must still be in for an edit of these songs
    // to replace it: as it was before it was read, or none when there was no file.
    const FileState &state() const { return m_state; }

    // Once the file has been replaced: the songs another program added behind
    // those read since they were read; none when it did not change. nullopt
    // when it was changed otherwise (written anew in place). Waits, at most
    // `patience`, for the programs that have it open for writing to close it.
    std::optional<QList<Song>> appendedSince(std::chrono::milliseconds patience = DefaultPatience);
    // After appendedSince: a program still had the file open for writing when
    // patience ran out, and what it writes to it from then on is lost.
    bool stillWritten() const { return m_stillWritten; }

    // Long enough for a program that opened the file to append its line and
    // close it; a program that keeps it open longer is not waited for.
    static constexpr std::chrono::milliseconds DefaultPatience { 100 };
    // How long a program that found the file by its name just before the new
    // file took it may take to come to open it.
    static constexpr std::chrono::milliseconds Settle { 1 };

private:
    // Whether no program has the file open for writing, or is opening it, any
    // longer; false when one still has when patience runs out.
    bool waitForWriters(std::chrono::milliseconds patience);
    // The same where the file takes no lease: from what the watch tells.
    bool waitForOpenersSeen(std::chrono::milliseconds patience);

    QFile m_file;
    PlaylistRead m_read = PlaylistRead::Missing;
    QList<Song> m_songs;
    QString m_reason;
    FileState m_state;
    int m_watches = -1; // the inotify instance of this thread
    int m_watch = -1; // the watch that sees this file opened and closed
    bool m_stillWritten = false;
};
