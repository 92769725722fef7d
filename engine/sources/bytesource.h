// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// The bytes of one audio file, as the decoders read them: a file on disk, or a
// buffer in memory (fuzzing, tests). Decoders never open files themselves.
//
// Threads: one thread at a time: the song's decode thread that reads it with its
// decoder, or (the sniffing of dropped files) the playlist worker.
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    // Reads up to `size` bytes; returns the count, 0 at the end, -1 on a read error.
    virtual qint64 read(void *buffer, qint64 size) = 0;

    // Moves like lseek(); returns the new offset, or -1 when it cannot.
    virtual qint64 seek(qint64 offset, int whence) = 0;

    // Total size in bytes, -1 when unknown.
    virtual qint64 size() const = 0;

    // True once a read failed (not merely reached the end).
    virtual bool failed() const = 0;

    // Describes the last failure.
    virtual QString errorString() const = 0;

    // Reads exactly `size` bytes at `offset`; false when they are not all there.
    bool readAt(qint64 offset, void *buffer, qint64 size);

protected:
    // Where a seek() from `position` in a source of `size` bytes (-1: unknown)
    // lands, as lseek() counts; -1 when it cannot.
    static qint64 seekTarget(qint64 position, qint64 size, qint64 offset, int whence);
    // The same, and moves *position there when it can.
    static qint64 seekPosition(qint64 *position, qint64 size, qint64 offset, int whence);
};
