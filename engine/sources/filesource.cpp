// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sources/filesource.h"

#include "engine/sources/regularfile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

int FileSource::openDescriptor(const QString &path, qint64 *size, QString *error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("No file name is set");
        return -1;
    }
    // A FIFO under a song's name cannot hang "open".
    RegularFile file = RegularFile::open(path);
    if (file.failure() == RegularFile::Failure::NotRegular) {
        *error = QStringLiteral("\"") % path % QStringLiteral("\" is not a regular file");
        return -1;
    }
    if (!file.isOpen()) {
        *error = QStringLiteral("Cannot open \"") % path % QStringLiteral("\": ")
            % systemError(file.systemError());
        return -1;
    }
    *size = file.size();
    return file.take();
}

std::unique_ptr<FileSource> FileSource::open(const QString &path, QString *error)
{
    qint64 size = 0;
    const int descriptor = openDescriptor(path, &size, error);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<FileSource>(new FileSource(descriptor, size));
}

std::unique_ptr<FileSource> FileSource::fromDescriptor(int descriptor, QString *error)
{
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0) {
        *error = QStringLiteral("Cannot read the song: ") % systemError(errno);
        ::close(descriptor);
        return nullptr;
    }
    // A FIFO or a device would not end, or would wait for ever.
    if (!S_ISREG(status.st_mode)) {
        *error = QStringLiteral("The song is not a regular file");
        ::close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(descriptor, status.st_size));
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

// At a position of its own (pread), so that sources over descriptors that share
// an open file (dup()ed, or handed to another process) never move one another.
qint64 FileSource::read(void *buffer, qint64 size)
{
    for (;;) {
        const ssize_t count = ::pread(m_descriptor, buffer, static_cast<size_t>(size), off_t(m_position));
        if (count >= 0) {
            m_position += count;
            return count;
        }
        if (errno == EINTR)
            continue;
        m_failed = true;
        m_error = QStringLiteral("Read error: ") % systemError(errno);
        return -1;
    }
}

qint64 FileSource::seek(qint64 offset, int whence)
{
    return seekPosition(&m_position, m_size, offset, whence);
}
