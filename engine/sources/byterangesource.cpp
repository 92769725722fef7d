// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sources/byterangesource.h"

#include <algorithm>
#include <cstdio>
#include <limits>

// Shifts each read by m_offset and ends it at m_size, which is settled here. seek() moves only
// m_position; read() places the inner source anew each time.
ByteRangeSource::ByteRangeSource(std::unique_ptr<ByteSource> inner, qint64 offset, qint64 length)
    : m_inner(std::move(inner))
    , m_offset(offset)
{
    const qint64 innerSize = m_inner->size();
    const qint64 available = innerSize < 0 ? -1 : std::max<qint64>(0, innerSize - offset);
    // Of an inner source of 1000 bytes, offset 900 leaves 100, so a length of 200 becomes 100.
    m_size = length < 0 ? available : available < 0 ? length : std::min(length, available);
}

qint64 ByteRangeSource::read(void *buffer, qint64 size)
{
    if (m_size >= 0)
        size = std::min(size, std::max<qint64>(0, m_size - m_position));
    // With an unknown size m_position has no upper bound, and the sum below could overflow.
    if (size <= 0 || m_position > std::numeric_limits<qint64>::max() - m_offset)
        return 0;
    if (m_inner->seek(m_offset + m_position, SEEK_SET) != m_offset + m_position)
        return -1;
    const qint64 count = m_inner->read(buffer, size);
    if (count > 0)
        m_position += count;
    return count;
}

qint64 ByteRangeSource::seek(qint64 offset, int whence)
{
    return seekPosition(&m_position, m_size, offset, whence);
}
