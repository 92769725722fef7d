// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/sources/bytesource.h"

#include <QByteArray>
#include <memory>

// A few bytes made in memory, then the whole of another source: a file seen
// with a header of our own in place of its own (a WAV's fmt and data chunks
// alone, without the chunks around them).
//
// Threads: as ByteSource.
class PrefixedSource : public ByteSource
{
public:
    PrefixedSource(QByteArray prefix, std::unique_ptr<ByteSource> rest);

    qint64 read(void *buffer, qint64 size) override;
    qint64 seek(qint64 offset, int whence) override;
    qint64 size() const override;
    bool failed() const override { return m_rest->failed(); }
    QString errorString() const override { return m_rest->errorString(); }

private:
    QByteArray m_prefix;
    std::unique_ptr<ByteSource> m_rest;
    qint64 m_position = 0;
};
