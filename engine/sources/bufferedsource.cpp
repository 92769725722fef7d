// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sources/bufferedsource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

BufferedSource::BufferedSource(std::unique_ptr<ByteSource> inner)
    : m_inner(std::move(inner))
    , m_size(m_inner->size())
    , m_buffer(BufferBytes)
{
}

void BufferedSource::setBlockBytes(qint64 bytes)
{
    m_blockBytes = std::max<qint64>(bytes, 4096);
    m_buffer.assign(std::size_t(m_blockBytes), 0);
    m_buffer.shrink_to_fit();
    m_bufferBytes = 0;
}

qint64 BufferedSource::read(void *buffer, qint64 size)
{
    auto *target = static_cast<char *>(buffer);
    const qint64 end = m_size < 0 ? std::numeric_limits<qint64>::max() : m_size;
    qint64 done = 0;
    while (done < size && m_position < end) {
        if (m_position < m_bufferStart || m_position >= m_bufferStart + m_bufferBytes) {
            const qint64 wanted = std::min(size - done, end - m_position);
            if (wanted >= m_blockBytes) {
                // As much as a block: into the caller's buffer, in one call.
                if (m_position != m_innerPosition && m_inner->seek(m_position, SEEK_SET) != m_position) {
                    m_innerPosition = -1;
                    return done > 0 ? done : -1;
                }
                const qint64 got = m_inner->read(target + done, wanted);
                m_innerPosition = got < 0 ? -1 : m_position + got;
                if (got < 0)
                    return done > 0 ? done : -1;
                if (got == 0)
                    break;
                done += got;
                m_position += got;
                continue;
            }
            // Reading on from where the last read ended needs no seek, when the block
            // that follows holds the position: one call a block counts on storage
            // that answers each call late.
            const bool onward = m_innerPosition >= 0 && m_position >= m_innerPosition
                && m_position - m_innerPosition < m_blockBytes;
            const qint64 start = onward ? m_innerPosition : m_position;
            if (!onward && m_inner->seek(start, SEEK_SET) != start) {
                m_innerPosition = -1;
                return done > 0 ? done : -1;
            }
            qint64 got = m_inner->read(m_buffer.data(), m_blockBytes);
            // A bad stretch ahead should fail the read that reaches it, not this one.
            qint64 from = start;
            if (got < 0 && m_inner->seek(m_position, SEEK_SET) == m_position) {
                from = m_position;
                got = m_inner->read(m_buffer.data(), std::min(m_blockBytes, size - done));
            }
            m_innerPosition = got < 0 ? -1 : from + got;
            if (got < 0)
                return done > 0 ? done : -1;
            m_bufferStart = from;
            m_bufferBytes = got;
            if (got == 0)
                break;
            if (m_position >= m_bufferStart + m_bufferBytes)
                continue; // a short block that ends before the position: read on
        }
        const qint64 count
            = std::min({ size - done, m_bufferStart + m_bufferBytes - m_position, end - m_position });
        std::memcpy(target + done, m_buffer.data() + (m_position - m_bufferStart), std::size_t(count));
        done += count;
        m_position += count;
    }
    return done;
}

qint64 BufferedSource::seek(qint64 offset, int whence)
{
    return seekPosition(&m_position, m_size, offset, whence);
}
