// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sources/cancellablesource.h"

// Tests the shared flag before each read and seek, which then return -1 without touching the inner
// source.
CancellableSource::CancellableSource(
    std::unique_ptr<ByteSource> inner, std::shared_ptr<const std::atomic<bool>> cancelled)
    : m_inner(std::move(inner))
    , m_cancelled(std::move(cancelled))
{
}

qint64 CancellableSource::read(void *buffer, qint64 size)
{
    if (cancelled()) {
        // Remembered, so that failed() and errorString() tell of the cancellation from then on.
        m_cancelledRead = true;
        return -1;
    }
    return m_inner->read(buffer, size);
}

qint64 CancellableSource::seek(qint64 offset, int whence)
{
    return cancelled() ? -1 : m_inner->seek(offset, whence);
}

QString CancellableSource::errorString() const
{
    return m_cancelledRead ? QStringLiteral("Reading was cancelled") : m_inner->errorString();
}
