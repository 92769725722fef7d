// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/sources/bytesource.h"

#include <memory>

// A stretch of another source seen as a whole one: the bytes from `offset` on,
// `length` of them (-1: up to the end of the inner source). Offset 0 here is
// `offset` there; nothing outside the stretch is read.
//
// Threads: as ByteSource.
class ByteRangeSource : public ByteSource
{
public:
    ByteRangeSource(std::unique_ptr<ByteSource> inner, qint64 offset, qint64 length);

    qint64 read(void *buffer, qint64 size) override;
    qint64 seek(qint64 offset, int whence) override;
    qint64 size() const override { return m_size; }
    bool failed() const override { return m_inner->failed(); }
    QString errorString() const override { return m_inner->errorString(); }

private:
    std::unique_ptr<ByteSource> m_inner;
    qint64 m_offset;
    qint64 m_size;
    qint64 m_position = 0;
};
