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
    // `patience`, for the programs that opened it since it was read to close it.
    std::optional<QList<Song>> appendedSince(std::chrono::milliseconds patience = DefaultPatience);

    // Long enough for a program that opened the file to append its line and
    // close it; a program that keeps it open longer is not waited for.
    static constexpr std::chrono::milliseconds DefaultPatience { 100 };
    // How long an open that was under way as the file was replaced may take to show.
    static constexpr std::chrono::milliseconds Settle { 1 };

private:
    void waitForOthers(std::chrono::milliseconds patience);

    QFile m_file;
    PlaylistRead m_read = PlaylistRead::Missing;
    QList<Song> m_songs;
    QString m_reason;
    FileState m_state;
    int m_watches = -1; // the inotify instance of this thread
    int m_watch = -1; // the watch that sees this file opened and closed
};
