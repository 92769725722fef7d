// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/sources/bytesource.h"

#include <atomic>
#include <memory>

// Another source that stops reading once a flag is raised: a decoder that opens
// or plays a song that was meanwhile stopped or closed gives up at its next read
// rather than reading the file to its end. A read already under way finishes.
//
// Threads: as ByteSource; the flag may be raised from any thread.
class CancellableSource : public ByteSource
{
public:
    CancellableSource(std::unique_ptr<ByteSource> inner, std::shared_ptr<const std::atomic<bool>> cancelled);

    qint64 read(void *buffer, qint64 size) override;
    qint64 seek(qint64 offset, int whence) override;
    qint64 size() const override { return m_inner->size(); }
    bool failed() const override { return m_cancelledRead || m_inner->failed(); }
    QString errorString() const override;

private:
    bool cancelled() const { return m_cancelled->load(std::memory_order_relaxed); }

    std::unique_ptr<ByteSource> m_inner;
    std::shared_ptr<const std::atomic<bool>> m_cancelled;
    bool m_cancelledRead = false;
};
