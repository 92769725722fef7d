// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// A file opened for reading only when it is a regular file (or a link to one).
// The open does not wait: a FIFO under the name is never waited on for a writer,
// and a device such as /dev/zero is never read. Songs and playlists are opened
// through it.
//
// Threads: any; each object by one thread at a time.
class RegularFile
{
public:
    enum class Failure {
        None, // open
        Missing, // there is nothing of that name
        NotRegular, // it is a FIFO, a device, a socket or a folder
        System, // the system refused it: systemError() says why
    };

    static RegularFile open(const QString &path);

    RegularFile(RegularFile &&other) noexcept;
    RegularFile &operator=(RegularFile &&other) noexcept;
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;
    ~RegularFile(); // closes a descriptor that was not taken

    bool isOpen() const { return m_descriptor >= 0; }
    Failure failure() const { return m_failure; }
    int systemError() const { return m_errno; } // errno of Missing and System
    qint64 size() const { return m_size; }
    // Hands the descriptor (in blocking mode) to the caller, who closes it.
    int take();

private:
    RegularFile() = default;

    int m_descriptor = -1;
    qint64 m_size = 0;
    Failure m_failure = Failure::None;
    int m_errno = 0;
};
