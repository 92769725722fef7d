// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>

// The covers embedded in songs, kept as files for the desktop to show: each is
// named after the SHA-1 of its bytes (<sha1>.jpg or .png), so that the cover an
// album's songs share is kept once, mode 0600; past MaxCovers files, the least
// recently used go.
//
// Threads: any but the UI thread (it writes files); store() from several at once.
class CoverCache
{
public:
    static constexpr int MaxCovers = 200;

    // Keeps covers in <cacheHome>/orvatune/covers, making what is missing.
    explicit CoverCache(const QString &cacheHome);
    CoverCache(const CoverCache &) = delete;
    CoverCache &operator=(const CoverCache &) = delete;

    // The user's, in userCacheHome(): made at its first use, once for the program.
    static CoverCache &user();
    // $XDG_CACHE_HOME, or ~/.cache.
    static QString userCacheHome();

    // Where the covers are.
    QString folder() const { return m_folder; }

    // Keeps `picture` (a JPEG or PNG, as coverImageOf() says) and names its file;
    // empty when it is no such picture or cannot be kept.
    QString store(const QByteArray &picture);

private:
    const QString m_folder;
    std::mutex m_lock;
};
