// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/playlistfolder.h"

#include "engine/device/userhome.h"
#include "playlists/playlistfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Makes each missing folder of an absolute path with mode 0700, as the XDG base
// directory rules ask for the folders a program makes in the user's data home.
void makePrivatePath(const QString &path)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QDir dir = QDir::root();
    for (const QString &part : parts) {
        if (!dir.exists(part)
            && !dir.mkdir(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return;
        if (!dir.cd(part))
            return;
    }
}

} // namespace

QString PlaylistFolder::locate(const QString &programFolder)
{
    // A Playlist folder beside the binary is the program's own, writable or
    // not (the build tree, a portable copy, one shared on read-only media); a
    // binary with none beside it (installed, for all users or for one) keeps
    // its playlists in the user's data folder.
    QString chosen = QDir(programFolder).filePath(QStringLiteral("Playlist"));
    if (!QFileInfo(chosen).isDir()) {
        chosen = dataFolder();
        if (chosen.isEmpty()) {
            qWarning("orvatune: there is no home folder (HOME names none, nor does the password "
                     "database), so no playlists can be kept");
            return {};
        }
        makePrivatePath(chosen);
    }
    // Playlists are saved through SavePlaylist; what a save cut short left goes.
    RemoveStaleSaves(chosen);
    return chosen;
}

QString PlaylistFolder::dataFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(data)) {
        const QString home = UserHome::folder();
        if (home.isEmpty())
            return {};
        data = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(data + QStringLiteral("/orvatune/Playlist"));
}
