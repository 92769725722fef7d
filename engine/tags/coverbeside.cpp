// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/coverbeside.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

// Lists the song's folder once, for readable files of the three names, then picks from that list
// by preference.
QString coverBeside(const QString &songPath)
{
    if (songPath.isEmpty())
        return {};
    const QDir folder = QFileInfo(songPath).absoluteDir();
    const QStringList names
        = { QStringLiteral("cover.jpg"), QStringLiteral("folder.jpg"), QStringLiteral("front.png") };
    // Name filters match in any letter case.
    const QStringList found = folder.entryList(names, QDir::Files | QDir::Readable);
    // The wanted names lead, not the listing's order: Cover.jpg wins over FOLDER.JPG wherever each
    // is listed.
    for (const QString &name : names)
        for (const QString &file : found)
            if (file.compare(name, Qt::CaseInsensitive) == 0)
                return folder.filePath(file);
    return {};
}
