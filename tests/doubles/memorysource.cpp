// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles/memorysource.h"

#include <cstdio>
#include <cstring>
#include <limits>

// Serves reads and seeks from a byte array, and fails each read that touches a planted range.
MemorySource::MemorySource(QByteArray bytes, qint64 failFrom, qint64 failTo)
    : m_bytes(std::move(bytes))
    , m_failFrom(failFrom)
    , m_failTo(failTo)
{
}

qint64 MemorySource::read(void *buffer, qint64 size)
{
    // With a range from 100 to 200, 50 bytes from offset 60 fail and 40 bytes pass. A failed read
    // leaves the offset alone.
    if (m_failFrom >= 0 && m_offset < m_failTo && m_offset + size > m_failFrom) {
        m_failed = true;
        return -1;
    }
    // An offset past the end gives 0, not a negative count.
    const qint64 count = qBound<qint64>(0, m_bytes.size() - m_offset, size);
    if (count > 0)
        std::memcpy(buffer, m_bytes.constData() + m_offset, static_cast<size_t>(count));
    m_offset += count;
    return count;
}

qint64 MemorySource::seek(qint64 offset, int whence)
{
    const qint64 target = seekTarget(m_offset, m_bytes.size(), offset, whence);
    if (target >= 0)
        m_offset = target;
    return target;
}
