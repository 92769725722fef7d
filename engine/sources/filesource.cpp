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

std::unique_ptr<FileSource> FileSource::open(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("No file name is set");
        return nullptr;
    }
    // A FIFO under a song's name cannot hang "open".
    RegularFile file = RegularFile::open(path);
    if (file.failure() == RegularFile::Failure::NotRegular) {
        *error = QStringLiteral("\"") % path % QStringLiteral("\" is not a regular file");
        return nullptr;
    }
    if (!file.isOpen()) {
        *error = QStringLiteral("Cannot open \"") % path % QStringLiteral("\": ")
            % systemError(file.systemError());
        return nullptr;
    }
    const qint64 size = file.size();
    return std::unique_ptr<FileSource>(new FileSource(file.take(), size));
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

qint64 FileSource::read(void *buffer, qint64 size)
{
    for (;;) {
        const ssize_t count = ::read(m_descriptor, buffer, static_cast<size_t>(size));
        if (count >= 0)
            return count;
        if (errno == EINTR)
            continue;
        m_failed = true;
        m_error = QStringLiteral("Read error: ") % systemError(errno);
        return -1;
    }
}

qint64 FileSource::seek(qint64 offset, int whence)
{
    const off_t result = ::lseek(m_descriptor, offset, whence);
    return result < 0 ? -1 : result;
}
