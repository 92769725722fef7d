// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sources/prefixedsource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Keeps one position over both parts: below the prefix's length, bytes are copied from memory;
// past it, they come from the rest, which is moved only when a read reaches it.
PrefixedSource::PrefixedSource(QByteArray prefix, std::unique_ptr<ByteSource> rest)
    : m_prefix(std::move(prefix))
    , m_rest(std::move(rest))
{
}

qint64 PrefixedSource::size() const
{
    const qint64 rest = m_rest->size();
    return rest < 0 ? -1 : m_prefix.size() + rest;
}

qint64 PrefixedSource::read(void *buffer, qint64 size)
{
    auto *target = static_cast<char *>(buffer);
    qint64 done = 0;
    if (m_position < m_prefix.size() && size > 0) {
        done = std::min(size, m_prefix.size() - m_position);
        std::memcpy(target, m_prefix.constData() + m_position, std::size_t(done));
        m_position += done;
    }
    if (done == size)
        return done;
    const qint64 inRest = m_position - m_prefix.size();
    // With a prefix of 44 bytes and the position at 40, a read of 10 copies 4, then asks the rest
    // for 6 from its offset 0.
    if (m_rest->seek(inRest, SEEK_SET) != inRest)
        return done > 0 ? done : -1;
    const qint64 count = m_rest->read(target + done, size - done);
    // Bytes already copied are still returned; the next read meets the failure.
    if (count < 0)
        return done > 0 ? done : -1;
    m_position += count;
    return done + count;
}

qint64 PrefixedSource::seek(qint64 offset, int whence)
{
    return seekPosition(&m_position, size(), offset, whence);
}
