// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/library.h"

#include "engine/device/mediadevice.h"
#include "playlists/droppedfiles.h"
#include "playlists/form2.h"
#include "playlists/playlistedit.h"
#include "playlists/playlistfile.h"
#include "playlists/playlistlist.h"
#include "playlists/playlistworker.h"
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

// Joins the playlist list, the song list and their buttons to the playlist files. Reading,
// editing, sorting dropped files and importing run as worker jobs through m_jobs, while creating
// and deleting a playlist happen on the calling thread. m_shownEntry names the file that the shown
// songs are a copy of and is empty when they are no file's; m_shownUnreadable says that this file
// could not be read. m_epoch goes up when a playlist is made or deleted, so that an older read is
// not shown. Changes to the songs of a playlist go through edit, which uses the song model's
// revision to tell whether its outcome still fits the rows shown.
const QString playlistExtension = QStringLiteral(".mku");

// Null entries are skipped, so callers can pass their controls unchecked.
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
    // A slash separates folders in a path, so such a name would lead below or out of the Playlist
    // folder.
    if (name.contains(u'/'))
        return QCoreApplication::translate(
            "Library", "A playlist name cannot contain \"/\". Please enter a different name.");
    // The system takes a path as a null-terminated string, so what follows the null would be cut
    // off.
    if (name.contains(QChar(0)))
        return QCoreApplication::translate(
            "Library", "A playlist name cannot contain a null character. Please enter a different name.");
    if (name == u"." || name == u"..")
        return QCoreApplication::translate(
            "Library", "\"%1\" cannot be a playlist name. Please enter a different name.")
            .arg(name);
    // An empty name gets through as well; with the extension added, its file name is just ".mku".
    return {};
}

// A playlist file this big takes longer to read than the window waits for a
// job: its job says so at once, and the window goes on without waiting.
constexpr qint64 LongPlaylistBytes = qint64(2) << 20;

// Called from inside a job, before the slow part. The limit is 2 << 20 = 2097152 bytes, and a file
// of exactly that size is not yet long; a missing file has size 0 and says nothing.
void sayIfLong(const QString &path)
{
    if (QFileInfo(path).size() > LongPlaylistBytes)
        PlaylistWorker::takesLong();
}

// What reading a chosen playlist found.
struct ReadSongs
{
    PlaylistRead read = PlaylistRead::Missing;
    QList<Song> songs;
    // The reason for a failed read, or why no thread could be started for it.
    QString error;
};

} // namespace

// worker must outlive this object and the song model: m_jobs and the disposal function below both
// hold it by reference.
Library::Library(const LibraryControls &controls, Messenger &messenger, SongChooser &chooser,
    PlaylistWorker &worker, std::function<void()> showPlaylistPanel, QWidget *window, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_messenger(messenger)
    , m_chooser(chooser)
    , m_showPlaylistPanel(std::move(showPlaylistPanel))
    , m_window(window)
    , m_jobs(worker)
{
    // A big list that the song list lets go is freed on the worker.
    m_controls.ListView1->songModel()->setDisposal(
        [&worker](QList<Song> songs) { worker.later([songs = std::move(songs)]() mutable { songs = {}; }); });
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
    // No choice turns the buttons off but leaves the songs shown as they are.
    if (entry == -1) {
        setEnabled({ m_controls.CmdAdd, m_controls.CmdDel }, false);
        return;
    }
    setEnabled({ m_controls.CmdAdd, m_controls.CmdDel }, true);
    // The name is taken now, as the choice may have moved on by the time the step runs.
    const QString chosen = m_controls.File1->list(entry);
    m_jobs.whenIdle(JobSequencer::Step::Choice, [this, chosen] { readChosen(chosen); });
}

// An empty string stands for no choice; callers test for it before they use the name as a target.
QString Library::selectedEntry() const
{
    const int entry = m_controls.File1->listIndex();
    return entry == -1 ? QString() : m_controls.File1->list(entry);
}

void Library::readChosen(const QString &entry)
{
    // Creating a playlist does not wait for jobs, so it can empty the song list while this read is
    // under way. The epoch then goes from, say, 3 to 4, and the late result is dropped instead of
    // filling the list again.
    const int epoch = m_epoch;
    // The job gets its own copy of the path and touches no member, as it runs on the worker's
    // thread.
    m_jobs.start<ReadSongs>(
        [path = playlistPath(entry)] {
            sayIfLong(path);
            ReadSongs read;
            read.read = ReadPlaylist(path, read.songs, &read.error);
            return read;
        },
        [this, entry, epoch](ReadSongs read) {
            // Not shown when a playlist was made or deleted meanwhile, or when
            // another choice comes next and would replace it at once.
            if (epoch != m_epoch || m_jobs.choiceWaits())
                return;
            // The rows are replaced in one step; a file that cannot be read
            // leaves the list empty, as emptying it first would.
            m_shownEntry = entry;
            // Unreadable blocks later edits; a Missing file neither blocks them nor brings up a
            // message.
            m_shownUnreadable = read.read == PlaylistRead::Unreadable;
            m_controls.ListView1->assign(std::move(read.songs));
            if (m_shownUnreadable)
                tellUnreadable(m_shownEntry, read.error);
        },
        [](const QString &why) {
            // A read that got no thread counts as an unreadable file, so that the empty rows are
            // not taken for the playlist's contents and edited.
            return ReadSongs { PlaylistRead::Unreadable, {}, why };
        });
}

// The entry is passed in rather than taken from m_shownEntry, because an edit can fail after
// another playlist has come to be shown.
void Library::tellUnreadable(const QString &entry, const QString &reason)
{
    message(tr("The playlist \"%1\" cannot be read: %2.").arg(entry, reason), tr("Playlist Not Read"),
        Messenger::Icon::Error);
}

// Speaks of m_shownEntry, so callers first make sure that their target is the entry shown.
void Library::refuseUnreadable()
{
    message(tr("The playlist \"%1\" cannot be read, so it cannot be changed. Choose it again "
               "once it can be read.")
                .arg(m_shownEntry),
        tr("Playlist Not Read"), Messenger::Icon::Exclamation);
}

// exec returns once the dialog is closed, so the reference to the local dialog stays valid for the
// clicks. A refused name leaves it open for another try.
void Library::AddPls_Click()
{
    Form2 dialog(m_window);
    connect(dialog.Command1, &QPushButton::clicked, &dialog, [this, &dialog] { Command1_Click(dialog); });
    dialog.exec();
}

// Keeps the typed text so that it can be corrected, unlike a taken name, which is cleared.
void Library::refuseName(Form2 &dialog, const QString &text, const QString &title)
{
    message(text, title, Messenger::Icon::Error);
    dialog.Text1->setFocus();
}

void Library::Command1_Click(Form2 &dialog)
{
    const QString name = dialog.Text1->text(); // used as typed: not trimmed, may be empty
    PlaylistList *const list = m_controls.File1;

    // The file is made before the song list is emptied, so that a name the file
    // system refuses leaves the song list as it was.
    QString refusal;
    QString refusalTitle;
    // Made from checkName says just that the name may be tried; the file itself comes from
    // makePlaylistFile in the next step.
    NewPlaylist made = checkName(name, &refusal, &refusalTitle);
    if (made == NewPlaylist::Made)
        made = makePlaylistFile(playlistPath(name + playlistExtension), &refusal, &refusalTitle);
    switch (made) {
    case NewPlaylist::Taken:
        message(tr("Playlist already exists.Please enter a different name."), tr("Playlist Exists."),
            Messenger::Icon::Error);
        dialog.Text1->clear();
        dialog.Text1->setFocus();
        return;
    case NewPlaylist::Refused:
        refuseName(dialog, refusal, refusalTitle);
        return;
    case NewPlaylist::Made:
        break;
    }

    m_controls.ListView1->clear();
    // An add or a removal that still waits then finds that its target is not the entry shown, and
    // is not carried out on the emptied list.
    m_shownEntry.clear();
    m_shownUnreadable = false;
    ++m_epoch;
    dialog.accept();
    list->setPath(m_controls.playlistFolder);
    if (m_showPlaylistPanel)
        m_showPlaylistPanel();
    // The new playlist is not chosen here, so adding and removing have no target yet; File1_Click
    // turns both on again once one is chosen.
    setEnabled({ m_controls.CmdAdd, m_controls.CmdDel }, false);
    // With a medium open the playback buttons are left alone, so that it can still be paused or
    // stopped although the song list is now empty.
    if (!m_controls.MMC || m_controls.MMC->mode() == MediaDevice::Mode::NotOpen) {
        setEnabled({ m_controls.CmdPlay, m_controls.CmdStop, m_controls.CmdPause, m_controls.CmdNext,
                       m_controls.CmdPrev },
            false);
    }
}

void Library::DelPls_Click()
{
    PlaylistList *const list = m_controls.File1;
    // Taken at the click: another choice made while the step waits does not change which file is
    // removed.
    const int entry = list->listIndex();
    if (entry == -1) {
        message(tr("No Playlist selected."), tr("No Playlist"), Messenger::Icon::Exclamation);
        return;
    }
    // After what is under way, so that a save of it does not make it again.
    m_jobs.whenIdle(JobSequencer::Step::Other, [this, file = playlistPath(list->list(entry))] {
        // Removes a symbolic link itself, not what it points to; a failure is not reported.
        QFile::remove(file);
        m_shownEntry.clear(); // the songs stay shown, but are no file's copy now
        m_shownUnreadable = false;
        ++m_epoch;
        if (m_showPlaylistPanel)
            m_showPlaylistPanel();
        // Lists the folder anew instead of dropping one row, so that the list follows the disk
        // even when the removal failed.
        m_controls.File1->refresh();
    });
}

// fileName includes the extension. Also serves edits, drops and imports for which no thread could
// be started.
void Library::tellNotSaved(const QString &fileName, const QString &reason)
{
    message(tr("The playlist \"%1\" could not be saved: %2.").arg(fileName, reason), tr("Playlist Not Saved"),
        Messenger::Icon::Error);
}

// What an edit starts from. The selected row counts from 1, with 0 for none. With no entry shown
// the path would be the bare folder, so callers of edit rule that out first.
PlaylistEdit::Shown Library::shown() const
{
    const SongList *const list = m_controls.ListView1;
    return { playlistPath(m_shownEntry), list->songModel()->songs(), list->selectedIndex() };
}

// Runs rule on the worker against the state shown now, then brings its outcome back to the song
// list. removedRow counts from 1 and is 0 for an add; removed is the song to name if the file no
// longer holds it. afterwards runs when the change was saved and the list still shows the copy it
// was made to. Callers must have checked that the playlist shown is the one meant and is readable.
void Library::edit(std::function<PlaylistEdit::Outcome(const PlaylistEdit::Shown &)> rule,
    const Song &removed, int removedRow, std::function<void()> afterwards)
{
    const SongListModel *const model = m_controls.ListView1->songModel();
    // Read before the job starts and compared when its outcome arrives: a model at 7 now and at 8
    // then was changed in between, and the outcome must not overwrite its rows.
    const quint64 revision = model->revision();
    m_jobs.start<PlaylistEdit::Outcome>(
        [rule = std::move(rule), before = shown()] {
            sayIfLong(before.path);
            return rule(before);
        },
        // Told as of the playlist the edit was made to, whatever is shown by then.
        [=, this, entry = m_shownEntry](PlaylistEdit::Outcome outcome) {
            // The song list takes it only as the copy the edit was made to; a
            // playlist made or deleted meanwhile has left it another.
            const bool current = model->revision() == revision;
            // current is settled before this call, since show may itself change the model.
            // afterwards comes later still, as removeSong's looks at the row count the edit left.
            show(outcome, removed, removedRow, current, entry);
            // Overtaken counts as saved: the change did reach the file, so the buttons must follow
            // it.
            const bool saved = outcome.result == PlaylistEdit::Result::Saved
                || outcome.result == PlaylistEdit::Result::Overtaken;
            if (current && saved)
                afterwards();
        },
        [](const QString &why) {
            // Without a thread nothing was written, so this is told like any failed save.
            PlaylistEdit::Outcome refused;
            refused.result = PlaylistEdit::Result::NotSaved;
            refused.reason = why;
            return refused;
        });
}

// Updates the rows first, then tells the user. When current is false the rows are left alone, but
// the message still comes and names entry, the playlist that was edited, not the one shown by now.
// A removedRow of 0 marks an add, both for how the rows are taken over and for the wording.
void Library::show(const PlaylistEdit::Outcome &outcome, const Song &removed, int removedRow, bool current,
    const QString &entry)
{
    SongList *const list = m_controls.ListView1;
    switch (current ? outcome.show : PlaylistEdit::Show::AsItIs) {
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
        // Rows count from 1 here, so 0 means that there is none to select.
        if (outcome.selected != 0)
            list->select(outcome.selected);
        break;
    }
    switch (outcome.result) {
    case PlaylistEdit::Result::Saved:
        break;
    case PlaylistEdit::Result::NotSaved:
        tellNotSaved(entry, outcome.reason);
        break;
    case PlaylistEdit::Result::Unreadable:
        // Further edits are then refused until the playlist is read again. When the list has moved
        // on, the flag belongs to something else and is left alone.
        if (current)
            m_shownUnreadable = true;
        tellUnreadable(entry, outcome.reason);
        break;
    case PlaylistEdit::Result::Changing:
        message(tr("The playlist \"%1\" was changed by another program each time this change was about to "
                   "be written, so nothing was written. It is shown as it is now.")
                    .arg(entry),
            removedRow != 0 ? tr("Song Not Removed") : tr("Song Not Added"), Messenger::Icon::Exclamation);
        break;
    case PlaylistEdit::Result::Overtaken:
        message(tr("The playlist \"%1\" was changed by another program just as this change was written. The "
                   "change is saved, but what the other program wrote may be lost.")
                    .arg(entry),
            tr("Playlist Changed"), Messenger::Icon::Exclamation);
        break;
    case PlaylistEdit::Result::NotHeld:
        message(tr("The playlist \"%1\" was changed by another program and no longer holds "
                   "\"%2\". It is shown as it is now.")
                    .arg(entry, removed.text()),
            tr("Song Not Removed"), Messenger::Icon::Exclamation);
        break;
    }
}

// Looks at the name and the list, not at the disk; typed and imported names both pass through it.
// refusal and title are filled for Refused but not for Taken, which the callers word themselves.
Library::NewPlaylist Library::checkName(const QString &name, QString *refusal, QString *title) const
{
    const QString fileName = name + playlistExtension;
    if (listHolds(fileName))
        return NewPlaylist::Taken;
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        *refusal = problem;
        *title = tr("Invalid Playlist Name");
        return NewPlaylist::Refused;
    }
    // With an empty folder, playlistPath would turn "Rock.mku" into "/Rock.mku", in the root of
    // the file system.
    if (m_controls.playlistFolder.isEmpty()) {
        *refusal = tr("The playlist \"%1\" cannot be created: there is no folder for playlists, as the user "
                      "has no home folder.")
                       .arg(fileName);
        *title = tr("Playlist Not Created");
        return NewPlaylist::Refused;
    }
    return NewPlaylist::Made;
}

Library::NewPlaylist Library::makePlaylistFile(const QString &path, QString *refusal, QString *title) const
{
    // Made exclusively: a file of that name that the list did not show is never replaced.
    QString error;
    if (CreatePlaylist(path, &error))
        return NewPlaylist::Made;
    // Asked after the creation failed, to tell the two causes apart. Asking first would leave a
    // gap in which another program could make the file.
    if (PlaylistNameTaken(path))
        return NewPlaylist::Taken;
    *refusal = notCreated(QFileInfo(path).fileName(), error);
    *title = tr("Playlist Not Created");
    return NewPlaylist::Refused;
}

QString Library::notCreated(const QString &fileName, const QString &reason) const
{
    // Both texts go into one arg call, which replaces them in a single pass, so a file name that
    // itself holds "%2" stays as it is.
    return tr("The playlist \"%1\" cannot be created: %2.").arg(fileName, reason);
}

// Ignores case, so "rock.mku" in the list makes "Rock" a taken name even where the file system
// would keep both. It goes by the list as last filled; a file made since is caught when creation
// fails.
bool Library::listHolds(const QString &fileName) const
{
    const PlaylistList *const list = m_controls.File1;
    for (int i = 0; i < list->listCount(); ++i) {
        if (list->list(i).compare(fileName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A refusal is dealt with here, so callers just return on false. One click on Add Song can come
// here twice, before the file dialog and again from addSongs, because the playlist shown may have
// changed in between.
bool Library::readyToAdd(const QString &target)
{
    if (target.isEmpty()) {
        message(tr("No Playlist selected.Please select a playlist."), tr("No Playlist Selected"),
            Messenger::Icon::Exclamation);
        return false;
    }
    // edit writes to the playlist shown, so going on here would put the songs into m_shownEntry
    // instead of target.
    if (target != m_shownEntry) {
        File1_Click(); // shown instead of edited
        return false;
    }
    // The flag speaks of m_shownEntry, so it means something for target only after the check
    // above.
    if (m_shownUnreadable) {
        refuseUnreadable();
        return false;
    }
    return true;
}

void Library::CmdAdd_Click()
{
    // The song goes to the playlist selected at the click. With nothing under
    // way, a playlist that takes no song says so before the dialog; otherwise
    // once what is under way is done.
    const QString target = selectedEntry();
    // No target is refused even while a job runs, as waiting would not supply one. Any other
    // target is checked early only when idle, since a read under way may be just about to show it.
    if ((target.isEmpty() || idle()) && !readyToAdd(target))
        return;
    const QString path = m_chooser.chooseSong(m_window);
    if (path.isEmpty())
        return; // cancelled
    m_jobs.whenIdle(JobSequencer::Step::Other, [this, path, target] { addSongs({ path }, target); });
}

void Library::addSongs(const QStringList &paths, const QString &target)
{
    if (readyToAdd(target))
        appendSongs(paths);
}

void Library::appendSongs(const QStringList &paths)
{
    QList<Song> added;
    QStringList refused;
    for (const QString &path : paths) {
        const QString title = QFileInfo(path).fileName();
        // The whole path is judged, not the title: a song in a folder whose name holds a double
        // quote is refused too, though the message names just the file.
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
    // Songs that fit are added even when others were refused; with none left the file is not
    // touched.
    if (added.isEmpty())
        return;
    // The rule holds its own copy of the songs, as it runs on the worker after this method may
    // have returned. The empty song and the 0 mark an add.
    edit([added](const PlaylistEdit::Shown &shown) { return PlaylistEdit::add(shown, added); }, {}, 0,
        [this] {
            setEnabled({ m_controls.CmdDel, m_controls.CmdPrev, m_controls.CmdNext }, true);
        });
}

// Goes by the Add Song button as well as the choice, so a drop is turned away whenever a click on
// that button would be.
bool Library::takesSongs() const
{
    return m_controls.CmdAdd->isEnabled() && m_controls.File1->listIndex() != -1;
}

void Library::dropSongs(const QList<QUrl> &urls)
{
    if (!takesSongs())
        return;
    // The songs go to the playlist chosen at the drop, as Add Song's go to the
    // one chosen at the click, whatever is chosen while they are sniffed.
    m_jobs.whenIdle(JobSequencer::Step::Other, [this, urls, target = selectedEntry()] {
        // Every file opened and sniffed on the worker.
        m_jobs.start<DroppedSongs>([urls] { return sortDroppedSongs(urls); },
            [this, target](DroppedSongs dropped) {
                // The edit starts before the sorting job is counted as done, so m_underWay does
                // not reach 0 and no waiting step can slip in between sorting the files and adding
                // them.
                if (!dropped.songs.isEmpty())
                    addSongs(dropped.songs, target);
                // Files left out are told by kind, and do not keep the others from being added.
                const QString notUtf8 = tr("its name is not UTF-8 text, which a playlist cannot store.");
                if (dropped.unstorable.size() == 1) {
                    message(tr("\"%1\" cannot be added: ").arg(dropped.unstorable.first()) + notUtf8,
                        tr("Song Not Added"), Messenger::Icon::Exclamation);
                } else if (dropped.unstorable.size() > 1) {
                    message(tr("%1 files cannot be added: their names are not UTF-8 text, which a playlist "
                               "cannot store.")
                                .arg(dropped.unstorable.size()),
                        tr("Song Not Added"), Messenger::Icon::Exclamation);
                }
                if (const int others = dropped.notMp3OrWav; others > 0) {
                    message(others == 1 ? tr("1 file was not added: not MP3 or WAV")
                                        : tr("%1 files were not added: not MP3 or WAV").arg(others),
                        tr("Song Not Added"), Messenger::Icon::Exclamation);
                }
            },
            // Nothing sorted, nothing added: the playlist is not saved.
            [this, target](const QString &why) {
                tellNotSaved(target, why);
                // The empty result still goes through the function above, which finds nothing to
                // add or to tell.
                return DroppedSongs {};
            });
    });
}

// Every list carries its own fate through the import: checkName marks the names that cannot be
// used, the job takes all lists together, and tellImported reports on them one by one.
void Library::importPlaylists(const QList<QUrl> &urls)
{
    m_jobs.whenIdle(JobSequencer::Step::Other, [this, urls] {
        // The names are checked here, against the list; the files are read,
        // made and written on the worker.
        QList<PlaylistImport::List> lists = PlaylistImport::listsOf(urls);
        for (PlaylistImport::List &list : lists) {
            switch (checkName(list.name, &list.why, &list.title)) {
            case NewPlaylist::Taken:
                list.fate = PlaylistImport::List::Fate::Taken;
                break;
            case NewPlaylist::Refused:
                list.fate = PlaylistImport::List::Fate::Refused;
                break;
            // A name that passes leaves the fate that listsOf gave.
            case NewPlaylist::Made:
                break;
            }
        }
        m_jobs.start<QList<PlaylistImport::List>>(
            [lists, folder = m_controls.playlistFolder] { return PlaylistImport::make(lists, folder); },
            [this](QList<PlaylistImport::List> made) { tellImported(made); },
            [lists](const QString &why) {
                QList<PlaylistImport::List> unsaved = lists;
                for (PlaylistImport::List &list : unsaved) {
                    // Saved is the mark of a list that nothing has spoken against yet, even before
                    // the job runs. Without a thread these become NotSaved, while the others keep
                    // their own reason.
                    if (list.fate == PlaylistImport::List::Fate::Saved) {
                        list.fate = PlaylistImport::List::Fate::NotSaved;
                        list.why = why;
                    }
                }
                return unsaved;
            });
    });
}

void Library::tellImported(const QList<PlaylistImport::List> &lists)
{
    using Fate = PlaylistImport::List::Fate;
    PlaylistList *const list = m_controls.File1;
    // The choice is remembered by name, as new files can shift the rows: if "Jazz.mku" comes to be
    // listed before it, "Rock.mku" moves from index 0 to 1.
    const int chosen = list->listIndex();
    const QString chosenEntry = chosen == -1 ? QString() : list->list(chosen);
    for (const PlaylistImport::List &one : lists) {
        const QString file = QFileInfo(one.file).fileName();
        switch (one.fate) {
        case Fate::Saved:
            // A list can be saved in part; one saved with no entry passed over brings up no
            // message.
            if (one.passedOver == 1) {
                message(tr("1 entry of \"%1\" was not imported: it names no MP3 or WAV file on "
                           "this computer.")
                            .arg(file),
                    tr("Songs Not Imported"), Messenger::Icon::Exclamation);
            } else if (one.passedOver > 1) {
                message(tr("%1 entries of \"%2\" were not imported: they name no MP3 or WAV file "
                           "on this computer.")
                            .arg(one.passedOver)
                            .arg(file),
                    tr("Songs Not Imported"), Messenger::Icon::Exclamation);
            }
            break;
        case Fate::NotRead:
            message(tr("\"%1\" was not imported: %2.").arg(file, one.why), tr("Playlist Not Imported"),
                Messenger::Icon::Error);
            break;
        case Fate::Taken:
            message(tr("Playlist \"%1\" already exists; \"%2\" was not added.").arg(one.name, file),
                tr("Playlist Exists."), Messenger::Icon::Error);
            break;
        case Fate::Refused:
            // checkName filled both texts when it refused the name.
            message(one.why, one.title, Messenger::Icon::Error);
            break;
        case Fate::NotMade:
            message(notCreated(one.name + playlistExtension, one.why), tr("Playlist Not Created"),
                Messenger::Icon::Error);
            break;
        case Fate::NotSaved:
            tellNotSaved(one.name + playlistExtension, one.why);
            break;
        }
    }
    // Listing the folder again clears the choice: put it back without
    // choosing anew, so that the song list stays as it is.
    list->refresh();
    // A chosen file that is no longer in the folder matches no row, and the choice then stays
    // cleared.
    for (int i = 0; !chosenEntry.isEmpty() && i < list->listCount(); ++i) {
        if (list->list(i) == chosenEntry)
            list->setListIndex(i);
    }
}

void Library::CmdDel_Click()
{
    // The row is the one selected at the click, wherever an edit under way
    // leaves it.
    const SongList *const songs = m_controls.ListView1;
    const int row = songs->selectedIndex();
    // Rows count from 1 but the model from 0, so row 3 is at(2); row 0 means that nothing is
    // selected and gives an empty song.
    const Song song = row != 0 ? songs->songModel()->at(row - 1) : Song();
    m_jobs.whenIdle(JobSequencer::Step::Other,
        [this, row, song, before = songs->songModel()->songs(), target = selectedEntry()] {
            removeSong(row, song, before, target);
        });
}

// row and before are as of the click, while the song list may have been changed since by the jobs
// waited for, so the row is worked out anew before anything is removed.
void Library::removeSong(int row, const Song &song, const QList<Song> &before, const QString &target)
{
    const QString noSong = tr("Please select a song to remove.");
    const QString noSongTitle = tr("No Song Selected");
    // Comes before the row is looked at: an unreadable playlist may show no songs, and asking the
    // user to select one would not help.
    if (!target.isEmpty() && target == m_shownEntry && m_shownUnreadable) {
        refuseUnreadable();
        return;
    }
    SongList *const songs = m_controls.ListView1;
    const QList<Song> &now = songs->songModel()->songs();
    // Copies of a QList share their data until one is changed, so equal data pointers mean that
    // the rows are as they were at the click and row still holds. Otherwise sameRow looks for the
    // song's present row; if row 1 was removed meanwhile, the song clicked in row 3 is now in row
    // 2. A result of 0 is handled like no selection.
    const int at = row == 0                     ? 0
        : now.constData() == before.constData() ? row
                                                : PlaylistEdit::sameRow(before, row, now);
    if (at == 0) {
        message(noSong, noSongTitle, Messenger::Icon::Exclamation);
        return;
    }
    if (target.isEmpty()) {
        // No playlist file to write: the row is gone from the list only.
        songs->remove(at);
        message(noSong, noSongTitle, Messenger::Icon::Exclamation);
        return;
    }
    if (target != m_shownEntry) {
        File1_Click(); // shown instead of edited
        return;
    }
    // Uses the row found above, not the one clicked. The song goes along so that the message can
    // name it if the file no longer holds it.
    edit([at](const PlaylistEdit::Shown &shown) { return PlaylistEdit::remove(shown, at); }, song, at,
        [this] {
            // The rows have been updated by now, so the count is without the removed song. CmdAdd
            // stays on, as an emptied playlist can still take songs.
            if (m_controls.ListView1->count() == 0) {
                setEnabled({ m_controls.CmdDel, m_controls.CmdPlay, m_controls.CmdStop, m_controls.CmdPause,
                               m_controls.CmdPrev, m_controls.CmdNext },
                    false);
            }
        });
}
