// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sources/regularfile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Opens a path, checks what was opened, and gives back an object that holds either a descriptor or
// the reason there is none. A descriptor has one owner: a move or take() leaves -1 behind, so the
// destructor does not close what was passed on.
RegularFile RegularFile::open(const QString &path)
{
    RegularFile file;
    // Non-blocking, so that a FIFO does not wait for a writer; then only a
    // regular file is kept, whatever a link of this name points to.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        file.m_errno = errno;
        // A link whose target is gone gives ENOENT too, and so counts as Missing.
        file.m_failure = file.m_errno == ENOENT ? Failure::Missing : Failure::System;
        return file;
    }
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0) {
        // Kept before the close below, which may change errno.
        file.m_errno = errno;
        file.m_failure = Failure::System;
        ::close(descriptor);
        return file;
    }
    // The open descriptor is examined, not the path, so a name replaced meanwhile cannot change
    // the answer.
    if (!S_ISREG(status.st_mode)) {
        file.m_failure = Failure::NotRegular;
        ::close(descriptor);
        return file;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    file.m_descriptor = descriptor;
    file.m_size = status.st_size;
    return file;
}

RegularFile::RegularFile(RegularFile &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_size(other.m_size)
    , m_failure(other.m_failure)
    , m_errno(other.m_errno)
{
}

RegularFile &RegularFile::operator=(RegularFile &&other) noexcept
{
    // Moving onto itself would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_size = other.m_size;
        m_failure = other.m_failure;
        m_errno = other.m_errno;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int RegularFile::take()
{
    return std::exchange(m_descriptor, -1);
}
