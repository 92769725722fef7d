// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/sources/bytesource.h"

#include <memory>
#include <vector>

// Another source read through a 64 KiB buffer, so that a decoder's many small
// reads (a resync steps byte by byte) cost no system call each. A read of a
// block or more that the buffer does not hold goes to the other source at once,
// in one call.
//
// Threads: as ByteSource.
class BufferedSource : public ByteSource
{
public:
    static constexpr qint64 BufferBytes = 64 * 1024;

    explicit BufferedSource(std::unique_ptr<ByteSource> inner);

    // Reads blocks of `bytes` from now on (what the buffer held is dropped): a
    // walk over a whole file costs fewer calls through larger blocks, on
    // storage that answers each call late.
    void setBlockBytes(qint64 bytes);

    qint64 read(void *buffer, qint64 size) override;
    qint64 seek(qint64 offset, int whence) override;
    qint64 size() const override { return m_size; }
    bool failed() const override { return m_inner->failed(); }
    QString errorString() const override { return m_inner->errorString(); }

private:
    std::unique_ptr<ByteSource> m_inner;
    qint64 m_size;
    qint64 m_position = 0;
    // The buffer holds the bytes from m_bufferStart on.
    qint64 m_blockBytes = BufferBytes;
    std::vector<char> m_buffer;
    qint64 m_bufferStart = 0;
    qint64 m_bufferBytes = 0;
    // Where the inner source stands (-1: not known), so that reading on needs no seek.
    qint64 m_innerPosition = -1;
};
