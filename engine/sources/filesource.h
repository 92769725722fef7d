// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/sources/bytesource.h"

#include <memory>

// The bytes of a file on disk, through a plain POSIX descriptor, read at a
// position of the source's own.
//
// Threads: as ByteSource.
class FileSource : public ByteSource
{
public:
    // Opens `path` for reading; returns null and sets *error when it cannot.
    static std::unique_ptr<FileSource> open(const QString &path, QString *error);
    // The same open, giving the descriptor (the caller's to close) and the
    // file's size; -1 and *error when it cannot (a song's file to hand over).
    static int openDescriptor(const QString &path, qint64 *size, QString *error);
    // Takes `descriptor`, open for reading (handed over by another process, say),
    // and closes it when done, or at once when it is not a regular file: null then,
    // and *error says why. Reads nothing and opens nothing.
    static std::unique_ptr<FileSource> fromDescriptor(int descriptor, QString *error);
    ~FileSource() override;

    qint64 read(void *buffer, qint64 size) override;
    qint64 seek(qint64 offset, int whence) override;
    qint64 size() const override { return m_size; }
    bool failed() const override { return m_failed; }
    QString errorString() const override { return m_error; }

private:
    FileSource(int descriptor, qint64 size);

    int m_descriptor;
    qint64 m_size;
    qint64 m_position = 0;
    bool m_failed = false;
    QString m_error;
};
