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
// The folder, <cache home>/orvatune/covers, is opened once without following a
// link (orvatune/ and covers/ are made, mode 0700, where missing) and written
// only through that descriptor: a cover goes to a new file of its own and is
// renamed into place, so that nothing is written through a link made there, and
// only regular files of the user's with a cover's name are ever removed. Where
// orvatune/ or covers/ is a link, no folder, or another user's, no cover is kept,
// and one line on standard error says why.
//
// Threads: any but the UI thread (it writes files); store() from several at once.
class CoverCache
{
public:
    static constexpr int MaxCovers = 200;

    // Keeps covers in <cacheHome>/orvatune/covers (cacheHome itself may be a link).
    explicit CoverCache(const QString &cacheHome);
    ~CoverCache();
    CoverCache(const CoverCache &) = delete;
    CoverCache &operator=(const CoverCache &) = delete;

    // The user's, in userCacheHome(): made at its first use, once for the program.
    static CoverCache &user();
    // $XDG_CACHE_HOME, or ~/.cache where it is unset, empty or relative; empty
    // when there is no home folder.
    static QString userCacheHome();

    // The folder is open: covers are kept.
    bool isOpen() const { return m_folder >= 0; }
    // Where the covers are.
    QString folder() const { return m_path; }

    // Keeps `picture` (a JPEG or PNG, as coverImageOf() says) and names its file;
    // empty when it is no such picture or cannot be kept.
    QString store(const QByteArray &picture);

private:
    bool writeNew(const QByteArray &name, const QByteArray &picture) const;
    void removeOldest() const;

    QString m_path;
    int m_folder = -1;
    std::mutex m_lock;
};
