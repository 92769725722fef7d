// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/covercache.h"

#include "engine/device/userhome.h"
#include "engine/tags/coverimage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Sha1HexDigits = 40;
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Makes what is missing of the folder `path`, each folder the user's alone.
bool makePath(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray folder = slash < 0 ? path : path.left(slash);
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            return true;
    }
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens the folder `name` in `parent`, made (mode 0700) where missing, without
// following a link; -1 with *why set when it is a link, no folder, or another
// user's.
int openOwnFolder(int parent, const char *name, QString *why)
{
    bool made = false;
    int folder = ::openat(parent, name, FolderFlags);
    if (folder < 0 && errno == ENOENT) {
        made = ::mkdirat(parent, name, 0700) == 0;
        if (!made && errno != EEXIST) {
            *why = QStringLiteral("cannot be made (%1)").arg(systemError(errno));
            return -1;
        }
        folder = ::openat(parent, name, FolderFlags);
    }
    if (folder < 0) {
        const int error = errno;
        struct stat status = {};
        if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
            *why = QStringLiteral("is a symbolic link");
        else if (error == ENOTDIR)
            *why = QStringLiteral("is not a folder");
        else
            *why = QStringLiteral("cannot be opened (%1)").arg(systemError(error));
        return -1;
    }
    struct stat status = {};
    if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid()) {
        *why = QStringLiteral("belongs to another user");
        ::close(folder);
        return -1;
    }
    // Ours alone, whatever the umask took from it; a folder found there keeps its mode.
    if (made && (status.st_mode & 07777) != 0700)
        ::fchmod(folder, 0700);
    return folder;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A name this cache gives a file: <sha1>.jpg or .png, or that and .tmp<letters>
// while it is written.
bool isCoverName(const char *name)
{
    const std::size_t length = std::strlen(name);
    if (length < Sha1HexDigits + 4 || !std::all_of(name, name + Sha1HexDigits, isHexDigit))
        return false;
    const char *suffix = name + Sha1HexDigits;
    if (std::strncmp(suffix, ".jpg", 4) != 0 && std::strncmp(suffix, ".png", 4) != 0)
        return false;
    const char *rest = suffix + 4;
    if (*rest == '\0')
        return true;
    return std::strncmp(rest, ".tmp", 4) == 0 && rest[4] != '\0'
        && std::all_of(rest + 4, name + length, [](char c) { return std::isalnum((unsigned char)c) != 0; });
}

bool newer(const timespec &a, const timespec &b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

} // namespace

CoverCache::CoverCache(const QString &cacheHome)
{
    if (cacheHome.isEmpty()) {
        std::fputs("orvatune: covers are not kept: there is no home folder\n", stderr);
        return;
    }
    const QString home = QDir::cleanPath(cacheHome);
    m_path = home + QStringLiteral("/orvatune/covers");
    const QByteArray homePath = QFile::encodeName(home);
    // The cache home is the user's choice, and may be a link.
    int parent = ::open(homePath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0 && errno == ENOENT && makePath(homePath))
        parent = ::open(homePath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString why;
    QString refused = home;
    if (parent < 0) {
        why = QStringLiteral("cannot be opened (%1)").arg(systemError(errno));
    } else {
        refused = home + QStringLiteral("/orvatune");
        const int own = openOwnFolder(parent, "orvatune", &why);
        ::close(parent);
        if (own >= 0) {
            refused = m_path;
            m_folder = openOwnFolder(own, "covers", &why);
            ::close(own);
        }
    }
    if (m_folder < 0)
        std::fputs(
            qPrintable(QStringLiteral("orvatune: covers are not kept: %1 %2\n").arg(refused, why)), stderr);
}

CoverCache::~CoverCache()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

CoverCache &CoverCache::user()
{
    static CoverCache cache(userCacheHome());
    return cache;
}

QString CoverCache::userCacheHome()
{
    if (const QString cache = qEnvironmentVariable("XDG_CACHE_HOME"); QDir::isAbsolutePath(cache))
        return QDir::cleanPath(cache);
    const QString home = UserHome::folder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.cache");
}

QString CoverCache::store(const QByteArray &picture)
{
    const QString suffix = coverSuffix(coverImageOf(picture));
    if (m_folder < 0 || suffix.isEmpty())
        return {};
    const QByteArray name
        = QCryptographicHash::hash(picture, QCryptographicHash::Sha1).toHex() + '.' + suffix.toLatin1();
    const QString path = m_path + u'/' + QString::fromLatin1(name);
    std::lock_guard lock(m_lock);
    struct stat status = {};
    if (::fstatat(m_folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)
        && status.st_uid == ::geteuid() && status.st_size == picture.size()) {
        // Used again: kept longest when old ones go.
        ::utimensat(m_folder, name.constData(), nullptr, AT_SYMLINK_NOFOLLOW);
        return path;
    }
    if (!writeNew(name, picture))
        return {};
    removeOldest();
    return path;
}

// Writes `picture` to a new file, then renames it to `name`: whatever lay at
// `name` (a link too) is replaced, never written through, and the cover
// appears whole or not at all.
bool CoverCache::writeNew(const QByteArray &name, const QByteArray &picture) const
{
    QByteArray temporary;
    int file = -1;
    for (int attempt = 0; attempt < 8 && file < 0; ++attempt) {
        temporary = name + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        file = ::openat(
            m_folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file < 0 && errno != EEXIST)
            return false;
    }
    if (file < 0)
        return false;
    // 0600 whatever the umask made of it.
    bool written = ::fchmod(file, 0600) == 0;
    for (qsizetype done = 0; written && done < picture.size();) {
        const ssize_t count = ::write(file, picture.constData() + done, std::size_t(picture.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += std::max<ssize_t>(count, 0);
    }
    written = ::close(file) == 0 && written;
    if (written && ::renameat(m_folder, temporary.constData(), m_folder, name.constData()) == 0)
        return true;
    ::unlinkat(m_folder, temporary.constData(), 0);
    return false;
}

// Past MaxCovers, removes the covers least recently used: only regular files of
// the user's named as this cache names them, whatever else lies there.
void CoverCache::removeOldest() const
{
    const int listing = ::openat(m_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    struct Cover
    {
        QByteArray name;
        timespec used;
    };
    std::vector<Cover> covers;
    while (const dirent *entry = ::readdir(entries)) {
        struct stat status = {};
        if (isCoverName(entry->d_name)
            && ::fstatat(m_folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            covers.push_back({ QByteArray(entry->d_name), status.st_mtim });
    }
    ::closedir(entries);
    if (covers.size() <= std::size_t(MaxCovers))
        return;
    std::sort(
        covers.begin(), covers.end(), [](const Cover &a, const Cover &b) { return newer(a.used, b.used); });
    for (std::size_t i = MaxCovers; i < covers.size(); ++i)
        ::unlinkat(m_folder, covers[i].name.constData(), 0);
}
