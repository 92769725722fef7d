// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/covercache.h"

#include "engine/tags/coverimage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

CoverCache::CoverCache(const QString &cacheHome)
    : m_folder(cacheHome + QStringLiteral("/orvatune/covers"))
{
}

CoverCache &CoverCache::user()
{
    static CoverCache cache(userCacheHome());
    return cache;
}

QString CoverCache::userCacheHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

QString CoverCache::store(const QByteArray &picture)
{
    const QString suffix = coverSuffix(coverImageOf(picture));
    if (suffix.isEmpty())
        return {};
    std::lock_guard lock(m_lock);
    QDir folder(m_folder);
    if (!folder.mkpath(QStringLiteral(".")))
        return {};
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString name
        = QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Sha1).toHex())
        + QLatin1Char('.') + suffix;
    const QString path = folder.filePath(name);
    const QFileInfo existing(path);
    if (existing.isFile() && existing.size() == picture.size()) {
        // Used again: kept longest when old ones go.
        QFile used(path);
        if (used.open(QIODevice::ReadOnly))
            used.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
        return path;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size()
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || !file.commit())
        return {};
    QFileInfoList covers = folder.entryInfoList(QDir::Files);
    if (covers.size() > MaxCovers) {
        std::sort(covers.begin(), covers.end(),
            [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
        for (qsizetype i = MaxCovers; i < covers.size(); ++i)
            QFile::remove(covers[i].filePath());
    }
    return path;
}
