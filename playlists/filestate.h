// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

struct stat;

// One state of a file, as a later look tells it from any other: a file
// replaced (renamed over, deleted and made again) has another inode, one
// written in place another size or modification time, which is compared to
// the nanosecond. No file at all is a state too; a file that could not be
// looked at is in no state, and equal to none.
//
// Threads: any.
class FileState
{
public:
    // What is at path itself: a link is a state of its own, not its target's.
    static FileState of(const QString &path);
    // The file open on the descriptor.
    static FileState ofOpen(int descriptor);
    // No file.
    static FileState missing();

    bool exists() const { return m_look == Look::Exists; }
    bool operator==(const FileState &other) const;

private:
    void take(const struct stat &status);

    enum class Look { Failed, Missing, Exists };
    Look m_look = Look::Failed;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_size = 0;
    qint64 m_modifiedSeconds = 0;
    qint64 m_modifiedNanoseconds = 0;
};
