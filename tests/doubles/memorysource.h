// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/sources/bytesource.h"

#include <QByteArray>

// The bytes of a file held in memory. A read error can be planted over a stretch
// of bytes, as a bad spot on a disk, so that tests see what it does to playback.
//
// Threads: as ByteSource.
class MemorySource : public ByteSource
{
public:
    explicit MemorySource(QByteArray bytes, qint64 failFrom = -1, qint64 failTo = -1);

    qint64 read(void *buffer, qint64 size) override;
    qint64 seek(qint64 offset, int whence) override;
    qint64 size() const override { return m_bytes.size(); }
    bool failed() const override { return m_failed; }
    QString errorString() const override { return m_failed ? QStringLiteral("Read error") : QString(); }

private:
    QByteArray m_bytes;
    qint64 m_failFrom;
    qint64 m_failTo;
    qint64 m_offset = 0;
    bool m_failed = false;
};
