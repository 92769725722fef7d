// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/libraryfolder.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Calls `lookup(buffer, size)` (a getpwuid_r or getgrgid_r) with a buffer that
// grows until the entry fits; false when there is none.
template <typename Lookup> bool lookUp(std::vector<char> &buffer, Lookup lookup)
{
    buffer.resize(1024);
    for (;;) {
        const int result = lookup(buffer.data(), buffer.size());
        if (result == 0)
            return true;
        if (result != ERANGE || buffer.size() >= (std::size_t(1) << 20))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

// Whether `group` is the private group of the user `owner`: the user's own
// group, of the user's name, with no other member.
bool isPrivateGroup(gid_t group, uid_t owner)
{
    std::vector<char> userBuffer;
    passwd user {};
    passwd *foundUser = nullptr;
    if (!lookUp(userBuffer,
            [&](char *buffer, std::size_t size) {
                return ::getpwuid_r(owner, &user, buffer, size, &foundUser);
            })
        || !foundUser || user.pw_gid != group)
        return false;
    std::vector<char> groupBuffer;
    struct group entry
    {
    };
    struct group *foundGroup = nullptr;
    if (!lookUp(groupBuffer,
            [&](char *buffer, std::size_t size) {
                return ::getgrgid_r(group, &entry, buffer, size, &foundGroup);
            })
        || !foundGroup || std::strcmp(entry.gr_name, user.pw_name) != 0)
        return false;
    for (char **member = entry.gr_mem; *member; ++member) {
        if (std::strcmp(*member, user.pw_name) != 0)
            return false;
    }
    return true;
}

// Why what `descriptor` holds (`status`) may have been written by someone other
// than the user or root; empty when it may not.
QString untrusted(int descriptor, const struct stat &status)
{
    if (status.st_uid != 0 && status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user (uid %1)").arg(status.st_uid);
    if (status.st_mode & S_IWOTH)
        return QStringLiteral("others may write it");
    if (!(status.st_mode & S_IWGRP))
        return {};
    // With an access list the group bits are its mask: some user or group named
    // in it may write.
    if (::fgetxattr(descriptor, "system.posix_acl_access", nullptr, 0) >= 0)
        return QStringLiteral("its access list lets others write it");
    if (!isPrivateGroup(status.st_gid, status.st_uid))
        return QStringLiteral("its group (gid %1) may write it").arg(status.st_gid);
    return {};
}

QString folderPath(int descriptor)
{
    char path[4096];
    const QByteArray link = QByteArray("/proc/self/fd/") + QByteArray::number(descriptor);
    const ssize_t length = ::readlink(link.constData(), path, sizeof path);
    return length > 0 ? QFile::decodeName(QByteArray(path, int(length))) : QString();
}

} // namespace

LibraryFolder::LibraryFolder(int descriptor, QString path)
    : m_descriptor(descriptor)
    , m_path(std::move(path))
{
}

LibraryFolder LibraryFolder::open(const QString &path)
{
    LibraryFolder folder;
    folder.m_path = path;
    const int descriptor
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        struct stat link
        {
        };
        if ((error == ENOTDIR || error == ELOOP) && ::lstat(QFile::encodeName(path).constData(), &link) == 0
            && S_ISLNK(link.st_mode))
            folder.m_error = QStringLiteral("the folder %1 is refused: it is a symbolic link").arg(path);
        else
            folder.m_error
                = QStringLiteral("the folder %1 cannot be opened: %2").arg(path, systemError(error));
        return folder;
    }
    folder.m_descriptor = descriptor;
    struct stat status
    {
    };
    QString why = ::fstat(descriptor, &status) == 0 ? untrusted(descriptor, status) : systemError(errno);
    if (!why.isEmpty()) {
        folder = LibraryFolder();
        folder.m_path = path;
        folder.m_error = QStringLiteral("the folder %1 is refused: %2").arg(path, why);
    }
    return folder;
}

LibraryFolder LibraryFolder::duplicate(int descriptor)
{
    if (descriptor < 0) {
        LibraryFolder none;
        none.m_error = QStringLiteral("no folder was given for libraries");
        return none;
    }
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        LibraryFolder none;
        none.m_error = QStringLiteral("the folder of libraries cannot be kept: %1").arg(systemError(errno));
        return none;
    }
    LibraryFolder folder(copy, folderPath(copy));
    struct stat status
    {
    };
    QString why = ::fstat(copy, &status) == 0 ? untrusted(copy, status) : systemError(errno);
    if (why.isEmpty() && !S_ISDIR(status.st_mode))
        why = QStringLiteral("it is not a folder");
    if (!why.isEmpty()) {
        const QString path = folder.m_path;
        folder = LibraryFolder();
        folder.m_path = path;
        folder.m_error = QStringLiteral("the folder %1 is refused: %2").arg(path, why);
    }
    return folder;
}

LibraryFolder::LibraryFolder(LibraryFolder &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_path(std::move(other.m_path))
    , m_error(std::move(other.m_error))
{
}

LibraryFolder &LibraryFolder::operator=(LibraryFolder &&other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
    }
    return *this;
}

LibraryFolder::~LibraryFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int LibraryFolder::openChecked(const QString &name, QString *error) const
{
    const QString path = m_path + u'/' + name;
    if (!isOpen()) {
        *error = m_error.isEmpty() ? QStringLiteral("%1: no folder is open").arg(path) : m_error;
        return -1;
    }
    // Not following a link, and not waiting on a FIFO: only a regular file is loaded.
    const int file = ::openat(m_descriptor, QFile::encodeName(name).constData(),
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        const int why = errno;
        if (why == ELOOP)
            *error = QStringLiteral("%1 is refused: it is a symbolic link").arg(path);
        else if (why == ENOENT)
            *error = QStringLiteral("%1 is missing").arg(path);
        else
            *error = QStringLiteral("%1 cannot be opened: %2").arg(path, systemError(why));
        return -1;
    }
    struct stat status
    {
    };
    QString why = ::fstat(file, &status) == 0 ? QString() : systemError(errno);
    if (why.isEmpty() && !S_ISREG(status.st_mode))
        why = QStringLiteral("it is not a regular file");
    if (why.isEmpty())
        why = untrusted(file, status);
    if (!why.isEmpty()) {
        ::close(file);
        *error = QStringLiteral("%1 is refused: %2").arg(path, why);
        return -1;
    }
    return file;
}

void *LibraryFolder::load(const QString &name, QString *error) const
{
    const QString path = m_path + u'/' + name;
    const int file = openChecked(name, error);
    if (file < 0)
        return nullptr;
    // Said before its code runs, so that a library that ends the program as it
    // loads is named.
    std::fputs(qPrintable(QStringLiteral("orvatune: loading %1\n").arg(path)), stderr);
    std::fflush(stderr);
    const QByteArray opened = QByteArray("/proc/self/fd/") + QByteArray::number(file);
    void *library = ::dlopen(opened.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *reason = ::dlerror();
        *error = QStringLiteral("%1 cannot be loaded: %2")
                     .arg(path, QString::fromLocal8Bit(reason ? reason : ""));
        ::close(file);
        return nullptr;
    }
    // The library is known by that name from now on, and dlopen() takes a name
    // it knows for the library it has: the descriptor stays open, as the library
    // stays loaded, so that no other file gets its number and with it its name.
    return library;
}
