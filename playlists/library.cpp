#include "playlists/library.h"

#include "engine/mediadevice.h"
#include "playlists/form2.h"
#include "playlists/playlistfile.h"
#include "playlists/playlistlist.h"
#include "ui/songchooser.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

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
        return QStringLiteral("A playlist name cannot contain \"/\". Please enter a different name.");
    if (name.contains(QChar(0)))
        return QStringLiteral(
            "A playlist name cannot contain a null character. Please enter a different name.");
    if (name == u"." || name == u"..")
        return QStringLiteral("\"%1\" cannot be a playlist name. Please enter a different name.").arg(name);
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
    m_controls.ListView1->assign(LoadPlaylist(playlistPath(m_shownEntry)));
}

bool Library::showsSelected()
{
    const int entry = m_controls.File1->listIndex();
    if (entry != -1 && m_controls.File1->list(entry) == m_shownEntry)
        return true;
    File1_Click();
    return false;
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
    const QString fileName = name + playlistExtension;
    PlaylistList *const list = m_controls.File1;

    const auto taken = [&] {
        message(QStringLiteral("Playlist already exists.Please enter a different name."),
            QStringLiteral("Playlist Exists."), Messenger::Icon::Error);
        dialog.Text1->clear();
        dialog.Text1->setFocus();
    };
    for (int i = 0; i < list->listCount(); ++i) {
        if (list->list(i).compare(fileName, Qt::CaseInsensitive) == 0) {
            taken();
            return;
        }
    }
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        refuseName(dialog, problem, QStringLiteral("Invalid Playlist Name"));
        return;
    }

    // The file is made before the song list is emptied, so that a name the file
    // system refuses leaves the song list as it was. It is made exclusively: a
    // file of that name that the list did not show is never replaced.
    const QString path = playlistPath(fileName);
    QString error;
    if (!CreatePlaylist(path, &error)) {
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink()) {
            taken();
            return;
        }
        refuseName(dialog, QStringLiteral("The playlist \"%1\" cannot be created: %2.").arg(fileName, error),
            QStringLiteral("Playlist Not Created"));
        return;
    }

    m_controls.ListView1->clear();
    m_shownEntry.clear();
    dialog.accept();
    list->setPath(m_controls.playlistFolder);
    if (m_showPlaylistPanel)
        m_showPlaylistPanel();
    setEnabled({ m_controls.CmdAdd, m_controls.CmdDel }, false);
    if (!m_controls.MMC || m_controls.MMC->mode() == MediaDevice::ModeNotOpen) {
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
        message(QStringLiteral("No Playlist selected."), QStringLiteral("No Playlist"),
            Messenger::Icon::Exclamation);
        return;
    }
    // Removes a symbolic link itself, not what it points to; a failure is not reported.
    QFile::remove(playlistPath(list->list(entry)));
    m_shownEntry.clear(); // the songs stay shown, but are no file's copy now
    if (m_showPlaylistPanel)
        m_showPlaylistPanel();
    list->refresh();
}

bool Library::saveSelected()
{
    const QString entry = m_controls.File1->list(m_controls.File1->listIndex());
    QString error;
    if (SavePlaylist(playlistPath(entry), m_controls.ListView1->songModel()->songs(), &error))
        return true;
    message(QStringLiteral("The playlist \"%1\" could not be saved: %2.").arg(entry, error),
        QStringLiteral("Playlist Not Saved"), Messenger::Icon::Error);
    return false;
}

void Library::CmdAdd_Click()
{
    if (m_controls.File1->listIndex() == -1) {
        message(QStringLiteral("No Playlist selected.Please select a playlist."),
            QStringLiteral("No Playlist Selected"), Messenger::Icon::Exclamation);
        return;
    }
    if (!showsSelected())
        return;
    const QString path = m_chooser.chooseSong(m_window);
    if (path.isEmpty())
        return; // cancelled
    const QString title = QFileInfo(path).fileName();
    if (!FitsPlaylist(path)) {
        message(QStringLiteral("\"%1\" cannot be added: a playlist cannot hold a file name or folder "
                               "that contains a double quote or a line break.")
                    .arg(title),
            QStringLiteral("Song Not Added"), Messenger::Icon::Exclamation);
        return;
    }

    SongList *const songs = m_controls.ListView1;
    const int row = songs->add(title);
    songs->setPath(row, path);
    if (!saveSelected()) {
        songs->remove(row); // the file does not hold it
        return;
    }
    setEnabled({ m_controls.CmdDel, m_controls.CmdPrev, m_controls.CmdNext }, true);
}

void Library::CmdDel_Click()
{
    const QString noSong = QStringLiteral("Please select a song to remove.");
    const QString noSongTitle = QStringLiteral("No Song Selected");
    SongList *const songs = m_controls.ListView1;
    const int row = songs->selectedIndex();
    if (row == 0) {
        message(noSong, noSongTitle, Messenger::Icon::Exclamation);
        return;
    }
    if (m_controls.File1->listIndex() == -1) {
        // No playlist file to write: the row is gone from the list only.
        songs->remove(row);
        message(noSong, noSongTitle, Messenger::Icon::Exclamation);
        return;
    }
    if (!showsSelected())
        return;
    const QList<Song> before = songs->songModel()->songs();
    songs->remove(row);
    if (!saveSelected()) {
        songs->assign(before); // the file still holds the row
        songs->select(row);
        return;
    }
    if (songs->count() == 0) {
        setEnabled({ m_controls.CmdDel, m_controls.CmdPlay, m_controls.CmdStop, m_controls.CmdPause,
                       m_controls.CmdPrev, m_controls.CmdNext },
            false);
    }
}
