// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlists/librarycontrols.h"
#include "playlists/playlistedit.h"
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
// The rules of an edit (read the file again, compare, apply, write) are
// PlaylistEdit's; Library tells the user what they found.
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
    // Writes songs to the playlist file of that name; on failure tells the user
    // why and gives false.
    bool save(const QString &fileName, const QList<Song> &songs);
    void tellNotSaved(const QString &fileName, const QString &reason);
    // Makes the empty playlist file of a typed name, exclusively: never over
    // another file. Taken when the list or the folder already has a playlist of
    // that name; Refused, with the message to show, when the name or the file
    // system will not have it.
    enum class NewPlaylist { Made, Taken, Refused };
    NewPlaylist createPlaylistFile(const QString &name, QString *refusal, QString *title);
    // The song list as the copy of the shown playlist's file.
    PlaylistEdit::Shown shown() const;
    // Shows what an edit of the song list (the songs added, or row removedRow
    // removed) left, and tells the user what there is to tell; true when the
    // edit was saved.
    bool show(const PlaylistEdit::Outcome &outcome, const Song &removed = {}, int removedRow = 0);
    // Says that the shown playlist cannot be read, and why.
    void tellUnreadable(const QString &reason);
    void refuseUnreadable();
    // Whether the song list is the copy of the selected playlist's file. When
    // the selection moved without a choice, an edit shows the selected playlist
    // instead, and writes nothing.
    bool showsSelected() const;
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
