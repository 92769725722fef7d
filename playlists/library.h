// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlists/jobsequencer.h"
#include "playlists/librarycontrols.h"
#include "playlists/playlistedit.h"
#include "playlists/playlistimport.h"
#include "ui/messenger.h"
#include "ui/song.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>

class Form2;
class PlaylistWorker;
class QWidget;
class SongChooser;

// The playlist library's handlers: choosing a playlist in File1, Add Playlist and
// Delete Playlist of the File menu, and Add Song and Delete Song. Each change of
// the song list is written at once to the file of the playlist selected at that
// moment, and only when the song list was filled from that file: a list shown
// from another playlist is never written over this one. A write that fails is
// reported, and the song list is put back as the file still has it.
//
// The rules of an edit (read the file again, compare, apply, write) are
// PlaylistEdit's, and those of an import PlaylistImport's; Library tells the
// user what they found. The files are read and written by the PlaylistWorker
// it is handed, off the UI thread. While a job of the library is under way, a
// further choice or edit waits for it and then runs, in the order the user
// made them (JobSequencer): each edit is made to the list as the job before it
// left it, and none is lost.
//
// A playlist whose file is there but cannot be read is shown empty and is not
// edited until it is chosen again and reads: writing the empty list would
// replace the songs it holds.
//
// It handles the events of the controls it is given; its messages and its
// file dialog are the ones it is handed.
//
// Threads: UI thread only.
class Library : public QObject
{
    Q_OBJECT
public:
    // showPlaylistPanel is the main window's operation that opens the playlist
    // panel; window is the parent of the dialogs and messages.
    Library(const LibraryControls &controls, Messenger &messenger, SongChooser &chooser,
        PlaylistWorker &worker, std::function<void()> showPlaylistPanel, QWidget *window,
        QObject *parent = nullptr);

    // Click of File1: loads the chosen playlist into the song list.
    void File1_Click();
    // Add Playlist: asks for a name in Form2 (modal) and creates the empty playlist.
    void AddPls_Click();
    // OK of Form2: creates the playlist and closes the dialog, or says why it cannot.
    void Command1_Click(Form2 &dialog);
    // Delete Playlist: deletes the selected playlist's file.
    void DelPls_Click();
    // Add Song and Delete Song.
    void CmdAdd_Click();
    void CmdDel_Click();

    // Whether songs can be added now: Add Song is enabled and a playlist chosen.
    bool takesSongs() const;
    // Files and folders dropped on the song list, added as Add Song adds them;
    // files that are no MP3 or WAV by their content are left out and counted.
    void dropSongs(const QList<QUrl> &urls);
    // M3U, M3U8 and PLS files dropped on the playlist list: each becomes a new
    // playlist of its name, as Add Playlist makes one, holding its songs. The
    // chosen playlist stays chosen.
    void importPlaylists(const QList<QUrl> &urls);

    // The file of the playlist list's entry.
    QString playlistPath(const QString &entry) const;
    // Whether no job of the library is under way or waiting.
    bool idle() const { return m_jobs.idle(); }

private:
    enum class NewPlaylist { Made, Taken, Refused };
    // Makes the empty playlist file at path exclusively, never over another
    // file: Taken when something of that name is there, Refused with the
    // message to show when the file system will not have it.
    NewPlaylist makePlaylistFile(const QString &path, QString *refusal, QString *title) const;
    // The message for a playlist file that the file system would not have.
    QString notCreated(const QString &fileName, const QString &reason) const;

    void readChosen(const QString &entry);
    void tellNotSaved(const QString &fileName, const QString &reason);
    // Tells what became of each imported list, and lists the folder again.
    void tellImported(const QList<PlaylistImport::List> &lists);
    // Whether the typed name can make a playlist: Made when the file can be
    // tried; Taken when the list holds the name; Refused, with the message to
    // show, when the name or the folder will not do.
    NewPlaylist checkName(const QString &name, QString *refusal, QString *title) const;
    // The song list as the copy of the shown playlist's file.
    PlaylistEdit::Shown shown() const;
    // Runs an edit of the song list on the worker, then shows what it left and
    // tells the user what there is to tell (the songs added, or row removedRow
    // removed); afterwards() runs when the edit was saved.
    void edit(std::function<PlaylistEdit::Outcome(const PlaylistEdit::Shown &)> rule, const Song &removed,
        int removedRow, std::function<void()> afterwards);
    void show(const PlaylistEdit::Outcome &outcome, const Song &removed, int removedRow, bool current,
        const QString &entry);
    // Says that the shown playlist cannot be read, and why.
    void tellUnreadable(const QString &entry, const QString &reason);
    void refuseUnreadable();
    // The name of the selected entry of File1; empty when none is.
    QString selectedEntry() const;
    // Says why songs cannot be added now to the playlist `target` (the one
    // selected when the user asked), if they cannot. When the song list is no
    // copy of it (the selection moved without a choice), the selected playlist
    // is shown instead and nothing is written.
    bool readyToAdd(const QString &target);
    // Add Song for each of these files in turn, to `target`, written in one save.
    void addSongs(const QStringList &paths, const QString &target);
    void appendSongs(const QStringList &paths);
    // Delete Song of row `row` of the list `before`, as the user clicked it,
    // from the playlist `target`.
    void removeSong(int row, const Song &song, const QList<Song> &before, const QString &target);
    // Whether the playlist list holds the file name, in any letter case.
    bool listHolds(const QString &fileName) const;
    void message(const QString &text, const QString &title, Messenger::Icon icon);
    void refuseName(Form2 &dialog, const QString &text, const QString &title);

    LibraryControls m_controls;
    Messenger &m_messenger;
    SongChooser &m_chooser;
    std::function<void()> m_showPlaylistPanel;
    QWidget *m_window;
    // The entry whose file the song list was last filled from; empty when the
    // song list is no playlist's copy.
    QString m_shownEntry;
    bool m_shownUnreadable = false; // its file is there, but did not read
    int m_epoch = 0; // counts the playlists made and deleted: a read from before is not shown
    // Last, so that it goes first: results that come after the library is gone are dropped.
    JobSequencer m_jobs;
};
