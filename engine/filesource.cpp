// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filesource.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

std::unique_ptr<FileSource> FileSource::open(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("No file name is set");
        return nullptr;
    }
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that a FIFO under a song's name cannot hang "open".
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A refusal leaves its reason in *error and returns null, so callers must pass a valid
    // `error`.
    if (descriptor < 0) {
        *error = QStringLiteral("Cannot open \"") % path % QStringLiteral("\": ") % systemError();
        return nullptr;
    }
    struct stat info
    {
    };
    // The check goes through the descriptor, not the path, so it concerns the very file that was
    // opened. The mode is looked at only once fstat() has filled it in.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("\"") % path % QStringLiteral("\" is not a regular file");
        ::close(descriptor);
        return nullptr;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // The new object takes over the descriptor and closes it when destroyed. The size is the one
    // at opening; a file that grows later does not change it.
    return std::unique_ptr<FileSource>(new FileSource(descriptor, info.st_size));
}

FileSource::FileSource(int descriptor, qint64 size)
    : m_descriptor(descriptor)
    , m_size(size)
{
}

FileSource::~FileSource()
{
    ::close(m_descriptor);
}

qint64 FileSource::read(void *buffer, qint64 size)
{
    for (;;) {
        const ssize_t count = ::read(m_descriptor, buffer, static_cast<size_t>(size));
        // May be fewer bytes than asked for; 0 means the end of the file.
        if (count >= 0)
            return count;
        // A signal arrived before anything was read: nothing is lost by trying again.
        if (errno == EINTR)
            continue;
        m_failed = true;
        m_error = QStringLiteral("Read error: ") % systemError();
        return -1;
    }
}

// Moves the offset that read() continues from and returns it counted from the file's start: offset
// 0 with SEEK_END gives the file's size. A failure returns -1 and leaves m_failed and m_error as
// they were.
qint64 FileSource::seek(qint64 offset, int whence)
{
    const off_t result = ::lseek(m_descriptor, offset, whence);
    return result < 0 ? -1 : result;
}
