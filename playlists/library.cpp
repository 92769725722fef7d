// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/library.h"

#include "engine/mediadevice.h"
#include "playlists/droppedfiles.h"
#include "playlists/form2.h"
#include "playlists/playlistedit.h"
#include "playlists/playlistfile.h"
#include "playlists/playlistlist.h"
#include "ui/songchooser.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace {

const QString playlistExtension = QStringLiteral(".mku");

void setEnabled(std::initializer_list<QPushButton *> buttons, bool enabled)
{
    for (QPushButton *button : buttons) {
        if (button)
            button->setEnabled(enabled);
    }
}

// Why a typed name cannot make a playlist file in the Playlist folder; empty
// when it can be tried.
QString nameProblem(const QString &name)
{
    if (name.contains(u'/'))
        return QCoreApplication::translate(
            "Library", "A playlist name cannot contain \"/\". Please enter a different name.");
    if (name.contains(QChar(0)))
        return QCoreApplication::translate(
            "Library", "A playlist name cannot contain a null character. Please enter a different name.");
    if (name == u"." || name == u"..")
        return QCoreApplication::translate(
            "Library", "\"%1\" cannot be a playlist name. Please enter a different name.")
            .arg(name);
    return {};
}

} // namespace

Library::Library(const LibraryControls &controls, Messenger &messenger, SongChooser &chooser,
    std::function<void()> showPlaylistPanel, QWidget *window, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_messenger(messenger)
    , m_chooser(chooser)
    , m_showPlaylistPanel(std::move(showPlaylistPanel))
    , m_window(window)
{
    connect(m_controls.File1, &PlaylistList::click, this, &Library::File1_Click);
    connect(m_controls.AddPls, &QAction::triggered, this, &Library::AddPls_Click);
    connect(m_controls.DelPls, &QAction::triggered, this, &Library::DelPls_Click);
    connect(m_controls.CmdAdd, &QPushButton::clicked, this, &Library::CmdAdd_Click);
    connect(m_controls.CmdDel, &QPushButton::clicked, this, &Library::CmdDel_Click);
}

QString Library::playlistPath(const QString &entry) const
{
    return m_controls.playlistFolder + u'/' + entry;
}

void Library::message(const QString &text, const QString &title, Messenger::Icon icon)
{
    m_messenger.show(m_window, text, title, icon);
}

void Library::File1_Click()
{
    const int entry = m_controls.File1->listIndex();
    if (entry == -1) {
        setEnabled({ m_controls.CmdAdd, m_controls.CmdDel }, false);
        return;
    }
    setEnabled({ m_controls.CmdAdd, m_controls.CmdDel }, true);
    m_shownEntry = m_controls.File1->list(entry);
    // The rows are replaced in one step once the file is read; a file that
    // cannot be read leaves the list empty, as emptying it first would.
    QList<Song> songs;
    QString error;
    const PlaylistRead read = ReadPlaylist(playlistPath(m_shownEntry), songs, &error);
    m_shownUnreadable = read == PlaylistRead::Unreadable;
    m_controls.ListView1->assign(std::move(songs));
    if (m_shownUnreadable)
        tellUnreadable(error);
}

void Library::tellUnreadable(const QString &reason)
{
    message(tr("The playlist \"%1\" cannot be read: %2.").arg(m_shownEntry, reason), tr("Playlist Not Read"),
        Messenger::Icon::Error);
}

void Library::refuseUnreadable()
{
    message(tr("The playlist \"%1\" cannot be read, so it cannot be changed. Choose it again "
               "once it can be read.")
                .arg(m_shownEntry),
        tr("Playlist Not Read"), Messenger::Icon::Exclamation);
}

bool Library::showsSelected() const
{
    const int entry = m_controls.File1->listIndex();
    return entry != -1 && m_controls.File1->list(entry) == m_shownEntry;
}

void Library::AddPls_Click()
{
    Form2 dialog(m_window);
    connect(dialog.Command1, &QPushButton::clicked, &dialog, [this, &dialog] { Command1_Click(dialog); });
    dialog.exec();
}

void Library::refuseName(Form2 &dialog, const QString &text, const QString &title)
{
    message(text, title, Messenger::Icon::Error);
    dialog.Text1->setFocus();
}

void Library::Command1_Click(Form2 &dialog)
{
    const QString name = dialog.Text1->text(); // used as typed: not trimmed, may be empty
    PlaylistList *const list = m_controls.File1;

    const auto taken = [&] {
        message(tr("Playlist already exists.Please enter a different name."), tr("Playlist Exists."),
            Messenger::Icon::Error);
        dialog.Text1->clear();
        dialog.Text1->setFocus();
    };
    // The file is made before the song list is emptied, so that a name the file
    // system refuses leaves the song list as it was.
    QString refusal;
    QString refusalTitle;
    switch (createPlaylistFile(name, &refusal, &refusalTitle)) {
    case NewPlaylist::Taken:
        taken();
        return;
    case NewPlaylist::Refused:
        refuseName(dialog, refusal, refusalTitle);
        return;
    case NewPlaylist::Made:
        break;
    }

    m_controls.ListView1->clear();
    m_shownEntry.clear();
    m_shownUnreadable = false;
    dialog.accept();
    list->setPath(m_controls.playlistFolder);
    if (m_showPlaylistPanel)
        m_showPlaylistPanel();
    setEnabled({ m_controls.CmdAdd, m_controls.CmdDel }, false);
    if (!m_controls.MMC || m_controls.MMC->mode() == MediaDevice::Mode::NotOpen) {
        setEnabled({ m_controls.CmdPlay, m_controls.CmdStop, m_controls.CmdPause, m_controls.CmdNext,
                       m_controls.CmdPrev },
            false);
    }
}

void Library::DelPls_Click()
{
    PlaylistList *const list = m_controls.File1;
    const int entry = list->listIndex();
    if (entry == -1) {
        message(tr("No Playlist selected."), tr("No Playlist"), Messenger::Icon::Exclamation);
        return;
    }
    // Removes a symbolic link itself, not what it points to; a failure is not reported.
    QFile::remove(playlistPath(list->list(entry)));
    m_shownEntry.clear(); // the songs stay shown, but are no file's copy now
    m_shownUnreadable = false;
    if (m_showPlaylistPanel)
        m_showPlaylistPanel();
    list->refresh();
}

bool Library::save(const QString &fileName, const QList<Song> &songs)
{
    QString error;
    if (SavePlaylist(playlistPath(fileName), songs, &error))
        return true;
    tellNotSaved(fileName, error);
    return false;
}

void Library::tellNotSaved(const QString &fileName, const QString &reason)
{
    message(tr("The playlist \"%1\" could not be saved: %2.").arg(fileName, reason), tr("Playlist Not Saved"),
        Messenger::Icon::Error);
}

PlaylistEdit::Shown Library::shown() const
{
    const SongList *const list = m_controls.ListView1;
    return { playlistPath(m_shownEntry), list->songModel()->songs(), list->selectedIndex() };
}

bool Library::show(const PlaylistEdit::Outcome &outcome, const Song &removed, int removedRow)
{
    SongList *const list = m_controls.ListView1;
    switch (outcome.show) {
    case PlaylistEdit::Show::AsItIs:
        break;
    case PlaylistEdit::Show::Edited:
        if (removedRow != 0)
            list->takeRemoved(outcome.songs, removedRow);
        else
            list->takeAppended(outcome.songs);
        break;
    case PlaylistEdit::Show::Replaced:
        list->assign(outcome.songs);
        if (outcome.selected != 0)
            list->select(outcome.selected);
        break;
    }
    switch (outcome.result) {
    case PlaylistEdit::Result::Saved:
        return true;
    case PlaylistEdit::Result::NotSaved:
        tellNotSaved(m_shownEntry, outcome.reason);
        return false;
    case PlaylistEdit::Result::Unreadable:
        m_shownUnreadable = true;
        tellUnreadable(outcome.reason);
        return false;
    case PlaylistEdit::Result::Gone:
        message(tr("The playlist \"%1\" was changed by another program: it is no longer there. Nothing "
                   "was written, and its songs stay shown.")
                    .arg(m_shownEntry),
            removedRow != 0 ? tr("Song Not Removed") : tr("Song Not Added"), Messenger::Icon::Exclamation);
        // As after Delete Playlist: the songs stay shown, but are no file's copy,
        // and the list no longer offers the playlist.
        m_shownEntry.clear();
        m_controls.File1->refresh();
        return false;
    case PlaylistEdit::Result::NotHeld:
        message(tr("The playlist \"%1\" was changed by another program and no longer holds "
                   "\"%2\". It is shown as it is now.")
                    .arg(m_shownEntry, removed.text()),
            tr("Song Not Removed"), Messenger::Icon::Exclamation);
        return false;
    }
    return false;
}

Library::NewPlaylist Library::createPlaylistFile(const QString &name, QString *refusal, QString *title)
{
    const QString fileName = name + playlistExtension;
    if (listHolds(fileName))
        return NewPlaylist::Taken;
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        *refusal = problem;
        *title = tr("Invalid Playlist Name");
        return NewPlaylist::Refused;
    }
    if (m_controls.playlistFolder.isEmpty()) {
        *refusal = tr("The playlist \"%1\" cannot be created: there is no folder for playlists, as the user "
                      "has no home folder.")
                       .arg(fileName);
        *title = tr("Playlist Not Created");
        return NewPlaylist::Refused;
    }
    // Made exclusively: a file of that name that the list did not show is never replaced.
    const QString path = playlistPath(fileName);
    QString error;
    if (CreatePlaylist(path, &error))
        return NewPlaylist::Made;
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink())
        return NewPlaylist::Taken;
    *refusal = tr("The playlist \"%1\" cannot be created: %2.").arg(fileName, error);
    *title = tr("Playlist Not Created");
    return NewPlaylist::Refused;
}

bool Library::listHolds(const QString &fileName) const
{
    const PlaylistList *const list = m_controls.File1;
    for (int i = 0; i < list->listCount(); ++i) {
        if (list->list(i).compare(fileName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool Library::readyToAdd()
{
    if (m_controls.File1->listIndex() == -1) {
        message(tr("No Playlist selected.Please select a playlist."), tr("No Playlist Selected"),
            Messenger::Icon::Exclamation);
        return false;
    }
    if (!showsSelected()) {
        File1_Click(); // shown instead of edited
        return false;
    }
    if (m_shownUnreadable) {
        refuseUnreadable();
        return false;
    }
    return true;
}

void Library::CmdAdd_Click()
{
    if (!readyToAdd())
        return;
    const QString path = m_chooser.chooseSong(m_window);
    if (path.isEmpty())
        return; // cancelled
    appendSongs({ path });
}

void Library::addSongs(const QStringList &paths)
{
    if (readyToAdd())
        appendSongs(paths);
}

void Library::appendSongs(const QStringList &paths)
{
    QList<Song> added;
    QStringList refused;
    for (const QString &path : paths) {
        const QString title = QFileInfo(path).fileName();
        if (FitsPlaylist(path))
            added.append(Song(title, path));
        else
            refused << title;
    }
    const QString cannotHold
        = tr("a playlist cannot hold a file name or folder that contains a double quote or a line break.");
    if (refused.size() == 1) {
        message(tr("\"%1\" cannot be added: ").arg(refused.first()) + cannotHold, tr("Song Not Added"),
            Messenger::Icon::Exclamation);
    } else if (refused.size() > 1) {
        message(tr("%1 files cannot be added: ").arg(refused.size()) + cannotHold, tr("Song Not Added"),
            Messenger::Icon::Exclamation);
    }
    if (added.isEmpty())
        return;

    if (show(PlaylistEdit::add(shown(), added)))
        setEnabled({ m_controls.CmdDel, m_controls.CmdPrev, m_controls.CmdNext }, true);
}

bool Library::takesSongs() const
{
    return m_controls.CmdAdd->isEnabled() && m_controls.File1->listIndex() != -1;
}

void Library::dropSongs(const QList<QUrl> &urls)
{
    if (!takesSongs())
        return;
    const DroppedSongs dropped = sortDroppedSongs(urls);
    if (!dropped.songs.isEmpty())
        addSongs(dropped.songs);
    const QString notUtf8 = tr("its name is not UTF-8 text, which a playlist cannot store.");
    if (dropped.unstorable.size() == 1) {
        message(tr("\"%1\" cannot be added: ").arg(dropped.unstorable.first()) + notUtf8,
            tr("Song Not Added"), Messenger::Icon::Exclamation);
    } else if (dropped.unstorable.size() > 1) {
        message(tr("%1 files cannot be added: their names are not UTF-8 text, which a playlist cannot store.")
                    .arg(dropped.unstorable.size()),
            tr("Song Not Added"), Messenger::Icon::Exclamation);
    }
    if (const int others = dropped.notMp3OrWav; others > 0) {
        message(others == 1 ? tr("1 file was not added: not MP3 or WAV")
                            : tr("%1 files were not added: not MP3 or WAV").arg(others),
            tr("Song Not Added"), Messenger::Icon::Exclamation);
    }
}

void Library::importPlaylists(const QList<QUrl> &urls)
{
    PlaylistList *const list = m_controls.File1;
    const int chosen = list->listIndex();
    const QString chosenEntry = chosen == -1 ? QString() : list->list(chosen);
    for (const QUrl &url : urls) {
        if (const QString file = localPath(url); !file.isEmpty() && isPlaylistToImport(file))
            importPlaylist(file);
    }
    // Listing the folder again clears the choice: put it back without choosing
    // anew, so that the song list stays as it is.
    list->refresh();
    for (int i = 0; !chosenEntry.isEmpty() && i < list->listCount(); ++i) {
        if (list->list(i) == chosenEntry)
            list->setListIndex(i);
    }
}

void Library::importPlaylist(const QString &file)
{
    const QString name = QFileInfo(file).completeBaseName();
    const QString fileName = name + playlistExtension;
    const QString dropped = QFileInfo(file).fileName();
    const ImportedPlaylist imported = readImportedPlaylist(file);
    if (!imported.refusal.isEmpty()) {
        message(tr("\"%1\" was not imported: %2.").arg(dropped, imported.refusal),
            tr("Playlist Not Imported"), Messenger::Icon::Error);
        return;
    }
    // Made as Add Playlist makes it.
    QString refusal;
    QString refusalTitle;
    switch (createPlaylistFile(name, &refusal, &refusalTitle)) {
    case NewPlaylist::Taken:
        message(tr("Playlist \"%1\" already exists; \"%2\" was not added.").arg(name, dropped),
            tr("Playlist Exists."), Messenger::Icon::Error);
        return;
    case NewPlaylist::Refused:
        message(refusal, refusalTitle, Messenger::Icon::Error);
        return;
    case NewPlaylist::Made:
        break;
    }
    if (!save(fileName, imported.songs) || imported.passedOver == 0)
        return;
    message(imported.passedOver == 1
            ? tr("1 entry of \"%1\" was not imported: it names no MP3 or WAV file on this computer.")
                  .arg(dropped)
            : tr("%1 entries of \"%2\" were not imported: they name no MP3 or WAV file on this computer.")
                  .arg(imported.passedOver)
                  .arg(dropped),
        tr("Songs Not Imported"), Messenger::Icon::Exclamation);
}

void Library::CmdDel_Click()
{
    const QString noSong = tr("Please select a song to remove.");
    const QString noSongTitle = tr("No Song Selected");
    const int entry = m_controls.File1->listIndex();
    if (entry != -1 && m_controls.File1->list(entry) == m_shownEntry && m_shownUnreadable) {
        refuseUnreadable();
        return;
    }
    SongList *const songs = m_controls.ListView1;
    const int row = songs->selectedIndex();
    if (row == 0) {
        message(noSong, noSongTitle, Messenger::Icon::Exclamation);
        return;
    }
    if (entry == -1) {
        // No playlist file to write: the row is gone from the list only.
        songs->remove(row);
        message(noSong, noSongTitle, Messenger::Icon::Exclamation);
        return;
    }
    if (!showsSelected()) {
        File1_Click(); // shown instead of edited
        return;
    }

    const Song removed = songs->songModel()->at(row - 1);
    if (!show(PlaylistEdit::remove(shown(), row), removed, row))
        return;
    if (songs->count() == 0) {
        setEnabled({ m_controls.CmdDel, m_controls.CmdPlay, m_controls.CmdStop, m_controls.CmdPause,
                       m_controls.CmdPrev, m_controls.CmdNext },
            false);
    }
}
