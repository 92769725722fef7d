// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlists/librarycontrols.h"
#include "ui/messenger.h"
#include "ui/song.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>

class Form2;
class QWidget;
class SongChooser;

// The playlist library's handlers: choosing a playlist in File1, Add Playlist and
// Delete Playlist of the File menu, and Add Song and Delete Song. Each change of
// the song list is written at once to the file of the playlist selected at that
// moment, and only when the song list was filled from that file: a list shown
// from another playlist is never written over this one. A write that fails is
// reported, and the song list is put back as the file still has it.
//
// Another program may change the file meanwhile (a second copy of this one, an
// editor). Before each write the file is read again and its songs compared
// with the song list; when they differ, the user's one edit (the song added,
// or the row removed) is made to the songs on disk and those are written and
// shown. A removed row that the file no longer holds is reported instead.
//
// A playlist whose file is there but cannot be read is shown empty and is not
// edited until it is chosen again and reads: writing the empty list would
// replace the songs it holds.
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
        std::function<void()> showPlaylistPanel, QWidget *window, QObject *parent = nullptr);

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

    // Add Song for each of these files in turn, written in one save.
    void addSongs(const QStringList &paths);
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

private:
    // Writes songs to the selected playlist, or to the playlist file of that
    // name; on failure tells the user why and gives false.
    bool saveSelected(const QList<Song> &songs);
    bool save(const QString &fileName, const QList<Song> &songs);
    // Makes the empty playlist file of a typed name, exclusively: never over
    // another file. Taken when the list or the folder already has a playlist of
    // that name; Refused, with the message to show, when the name or the file
    // system will not have it.
    enum class NewPlaylist { Made, Taken, Refused };
    NewPlaylist createPlaylistFile(const QString &name, QString *refusal, QString *title);
    // Whether the shown playlist's file still holds the songs of the song list;
    // when it does not, onDisk holds what it holds now. False when the file
    // cannot be read: the user is told, and the song list emptied.
    enum class OnDisk { Same, Changed, Unreadable };
    OnDisk readShown(QList<Song> &onDisk);
    // Fills the song list with songs read from the file; selects the row of
    // `selected` (that song's copy number `copy`) when it is among them.
    void showRead(const QList<Song> &songs, const Song &selected = {}, int copy = 0);
    // Says that the shown playlist cannot be read, and why.
    void tellUnreadable(const QString &reason);
    void refuseUnreadable();
    // Whether the song list is the copy of the selected playlist's file; when it
    // is not, fills it from that file and gives false, so that nothing is written.
    bool showsSelected();
    // Says why songs cannot be added now, if they cannot.
    bool readyToAdd();
    void appendSongs(const QStringList &paths);
    // Whether the playlist list holds the file name, in any letter case.
    bool listHolds(const QString &fileName) const;
    void importPlaylist(const QString &file);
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
};
