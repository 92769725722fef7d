// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/playlistfolder.h"

#include "playlists/playlistfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

bool writableFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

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
    // A Playlist folder beside the binary is the program's own where the user
    // can write it, or the binary's folder (the build tree, a portable copy);
    // a binary with none beside it (installed, for all users or for one) keeps
    // its playlists in the user's data folder.
    const QString beside = QDir(programFolder).filePath(QStringLiteral("Playlist"));
    QString chosen = beside;
    if (!writableFolder(beside) && !(QFileInfo(beside).isDir() && writableFolder(programFolder))) {
        chosen = dataFolder();
        makePrivatePath(chosen);
    }
    // Playlists are saved through SavePlaylist; what a save cut short left goes.
    RemoveStaleSaves(chosen);
    return chosen;
}

QString PlaylistFolder::dataFolder()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(home + QStringLiteral("/orvatune/Playlist"));
}
