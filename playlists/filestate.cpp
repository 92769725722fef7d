// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/filestate.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

// Takes down what lstat or fstat says of a file and compares two such looks. Both ways of looking
// fill the same fields through take, so a state taken by path can be matched against one taken
// from an open descriptor. A state starts as Failed and stays so when the look fails for another
// reason than absence.
FileState FileState::of(const QString &path)
{
    FileState state;
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        state.take(status);
    else if (errno == ENOENT || errno == ENOTDIR)
        state.m_look = Look::Missing;
    return state;
}

FileState FileState::ofOpen(int descriptor)
{
    FileState state;
    struct stat status = {};
    if (::fstat(descriptor, &status) == 0)
        state.take(status);
    return state;
}

FileState FileState::missing()
{
    FileState state;
    state.m_look = Look::Missing;
    return state;
}

void FileState::take(const struct stat &status)
{
    m_look = Look::Exists;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    m_size = status.st_size;
    m_modifiedSeconds = status.st_mtim.tv_sec;
    m_modifiedNanoseconds = status.st_mtim.tv_nsec;
}

bool FileState::operator==(const FileState &other) const
{
    // A failed look is unequal even to itself, so a caller asking "unchanged?" gets no.
    if (m_look == Look::Failed || other.m_look == Look::Failed || m_look != other.m_look)
        return false;
    return m_look == Look::Missing
        || (m_device == other.m_device && m_inode == other.m_inode && m_size == other.m_size
            && m_modifiedSeconds == other.m_modifiedSeconds
            && m_modifiedNanoseconds == other.m_modifiedNanoseconds);
}
