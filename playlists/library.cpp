// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/library.h"

#include "engine/mediadevice.h"
#include "engine/opendecoder.h"
#include "playlists/droppedfiles.h"
#include "playlists/form2.h"
#include "playlists/playlistfile.h"
#include "playlists/playlistlist.h"
#include "ui/songchooser.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QCoreApplication>
#include <QAction>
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

bool sameSong(const Song &a, const Song &b)
{
    return a.text == b.text && a.path == b.path;
}

// Which copy of its song (title and path) row `row` (from 1) holds, counted from 1.
int copyOfRow(const QList<Song> &songs, int row)
{
    const Song &song = songs.at(row - 1);
    return int(
        std::count_if(songs.begin(), songs.begin() + row, [&](const Song &s) { return sameSong(s, song); }));
}

// The row (from 1) of copy `copy` of song; 0 when there is none.
int rowOfCopy(const QList<Song> &songs, const Song &song, int copy)
{
    for (int row = 1, seen = 0; copy > 0 && row <= songs.size(); ++row) {
        if (sameSong(songs.at(row - 1), song) && ++seen == copy)
            return row;
    }
    return 0;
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

bool Library::showsSelected()
{
    const int entry = m_controls.File1->listIndex();
    if (entry != -1 && m_controls.File1->list(entry) == m_shownEntry)
        return true;
    File1_Click();
    return false;
}

Library::OnDisk Library::readShown(QList<Song> &onDisk)
{
    QString error;
    if (ReadPlaylist(playlistPath(m_shownEntry), onDisk, &error) == PlaylistRead::Unreadable) {
        m_shownUnreadable = true;
        m_controls.ListView1->clear();
        tellUnreadable(error);
        return OnDisk::Unreadable;
    }
    // Songs, not bytes, are compared: a file that another program wrote in its
    // own way but with the same songs loses nothing when it is written anew.
    const QList<Song> &shown = m_controls.ListView1->songModel()->songs();
    const bool same = std::equal(shown.begin(), shown.end(), onDisk.begin(), onDisk.end(), sameSong);
    return same ? OnDisk::Same : OnDisk::Changed;
}

void Library::showRead(const QList<Song> &songs, const Song &selected, int copy)
{
    SongList *const list = m_controls.ListView1;
    list->assign(songs);
    if (const int row = rowOfCopy(songs, selected, copy); row != 0)
        list->select(row);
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

bool Library::saveSelected(const QList<Song> &songs)
{
    return save(m_shownEntry, songs);
}

bool Library::save(const QString &fileName, const QList<Song> &songs)
{
    QString error;
    if (SavePlaylist(playlistPath(fileName), songs, &error))
        return true;
    message(tr("The playlist \"%1\" could not be saved: %2.").arg(fileName, error), tr("Playlist Not Saved"),
        Messenger::Icon::Error);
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
    if (!showsSelected())
        return false;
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
            added.append(Song { QString(), title, path });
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

    SongList *const songs = m_controls.ListView1;
    QList<Song> onDisk;
    switch (readShown(onDisk)) {
    case OnDisk::Unreadable:
        return;
    case OnDisk::Changed: {
        // Added to what is on disk; the chosen song stays chosen where it still is.
        const int selected = songs->selectedIndex();
        const Song chosen = selected != 0 ? songs->songModel()->at(selected - 1) : Song {};
        const int copy = selected != 0 ? copyOfRow(songs->songModel()->songs(), selected) : 0;
        const QList<Song> edited = onDisk + added;
        const bool saved = saveSelected(edited);
        showRead(saved ? edited : onDisk, chosen, copy);
        if (!saved)
            return;
        break;
    }
    case OnDisk::Same: {
        const int before = songs->count();
        for (const Song &song : added)
            songs->setPath(songs->add(song.text), song.path);
        if (!saveSelected(songs->songModel()->songs())) {
            for (int row = songs->count(); row > before; --row)
                songs->remove(row); // the file does not hold them
            return;
        }
        break;
    }
    }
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
    QStringList audio;
    int others = 0;
    for (const QString &path : droppedSongFiles(urls)) {
        if (isMp3OrWavFile(path))
            audio << path;
        else
            ++others;
    }
    if (!audio.isEmpty())
        addSongs(audio);
    if (others > 0) {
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
        if (url.isLocalFile() && isPlaylistToImport(url.toLocalFile()))
            importPlaylist(url.toLocalFile());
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
    const auto taken = [&] {
        message(tr("Playlist \"%1\" already exists; \"%2\" was not added.").arg(name, dropped),
            tr("Playlist Exists."), Messenger::Icon::Error);
    };
    // Made as Add Playlist makes it.
    QString refusal;
    QString refusalTitle;
    switch (createPlaylistFile(name, &refusal, &refusalTitle)) {
    case NewPlaylist::Taken:
        taken();
        return;
    case NewPlaylist::Refused:
        message(refusal, refusalTitle, Messenger::Icon::Error);
        return;
    case NewPlaylist::Made:
        break;
    }
    QList<Song> songs;
    for (const QString &path : importedPlaylistSongs(file)) {
        if (FitsPlaylist(path))
            songs.append({ {}, QFileInfo(path).fileName(), path });
    }
    save(fileName, songs);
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
    if (!showsSelected())
        return;

    const QList<Song> before = songs->songModel()->songs();
    QList<Song> onDisk;
    switch (readShown(onDisk)) {
    case OnDisk::Unreadable:
        return;
    case OnDisk::Changed: {
        // The same copy of the same song is removed from what is on disk.
        const int at = rowOfCopy(onDisk, before.at(row - 1), copyOfRow(before, row));
        if (at == 0) {
            showRead(onDisk);
            message(tr("The playlist \"%1\" was changed by another program and no longer holds "
                       "\"%2\". It is shown as it is now.")
                        .arg(m_shownEntry, before.at(row - 1).text),
                tr("Song Not Removed"), Messenger::Icon::Exclamation);
            return;
        }
        QList<Song> edited = onDisk;
        edited.removeAt(at - 1);
        if (!saveSelected(edited)) {
            showRead(onDisk, before.at(row - 1), copyOfRow(before, row));
            return;
        }
        showRead(edited);
        break;
    }
    case OnDisk::Same:
        songs->remove(row);
        if (!saveSelected(songs->songModel()->songs())) {
            songs->assign(before); // the file still holds the row
            songs->select(row);
            return;
        }
        break;
    }
    if (songs->count() == 0) {
        setEnabled({ m_controls.CmdDel, m_controls.CmdPlay, m_controls.CmdStop, m_controls.CmdPause,
                       m_controls.CmdPrev, m_controls.CmdNext },
            false);
    }
}
