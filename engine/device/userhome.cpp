// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/userhome.h"

#include <QDir>
#include <QFile>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// Tries HOME first and the password database second, putting both through the same test and
// returning the path cleaned.
QString UserHome::folder()
{
    const auto usable = [](const QString &folder) {
        return QDir::isAbsolutePath(folder) && QDir::cleanPath(folder) != u"/";
    };
    if (const QString home = qEnvironmentVariable("HOME"); usable(home))
        return QDir::cleanPath(home);
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    // A result of 0 also covers a user without an entry, which only a null `found` reveals.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        if (const QString home = QFile::decodeName(found->pw_dir); usable(home))
            return QDir::cleanPath(home);
    }
    return {};
}
