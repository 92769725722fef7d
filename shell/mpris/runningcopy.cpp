// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/mpris/runningcopy.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The binary that process pid runs, as its link in /proc names it; empty, with
// the system's error, when it cannot be read (a process of another user, or gone).
QByteArray binaryOf(uint pid, int *error)
{
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (length <= 0) {
        *error = length < 0 ? errno : ENOENT;
        return {};
    }
    target.truncate(length);
    return target;
}

bool sameFile(const QByteArray &a, const QByteArray &b)
{
    struct stat one = {};
    struct stat other = {};
    return ::stat(a.constData(), &one) == 0 && ::stat(b.constData(), &other) == 0
        && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

QString RunningCopy::whyNot(uint uid, uint pid)
{
    if (uid != ::getuid())
        return QStringLiteral("it is process %1 of another user (uid %2)").arg(pid).arg(uid);
    int error = 0;
    const QByteArray binary = binaryOf(pid, &error);
    if (binary.isEmpty()) {
        return QStringLiteral("it is process %1, whose program cannot be told (%2)")
            .arg(pid)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    // A binary replaced since it started (an upgrade) is still the one it runs.
    const QByteArray replaced = " (deleted)";
    const QByteArray running = binary.endsWith(replaced) ? binary.chopped(replaced.size()) : binary;
    const QByteArray self = "/proc/self/exe";
    const QByteArray its = "/proc/" + QByteArray::number(pid) + "/exe";
    if (QFileInfo(QFile::decodeName(running)).fileName() == u"orvatune" || sameFile(its, self))
        return {};
    return QStringLiteral("it is process %1, which runs %2, not orvatune")
        .arg(pid)
        .arg(QFile::decodeName(binary));
}
