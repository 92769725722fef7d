// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/playlistfolder.h"

#include "playlists/playlistfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <pwd.h>
#include <unistd.h>
#include <vector>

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
        const QString home = homeFolder();
        if (home.isEmpty())
            return {};
        data = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(data + QStringLiteral("/orvatune/Playlist"));
}

QString PlaylistFolder::homeFolder()
{
    // Neither the root nor a relative folder: a playlist folder there would lie
    // at the root, or wherever the program was started.
    const auto usable = [](const QString &folder) {
        return QDir::isAbsolutePath(folder) && QDir::cleanPath(folder) != u"/";
    };
    if (const QString home = qEnvironmentVariable("HOME"); usable(home))
        return QDir::cleanPath(home);
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        if (const QString home = QFile::decodeName(found->pw_dir); usable(home))
            return QDir::cleanPath(home);
    }
    return {};
}
