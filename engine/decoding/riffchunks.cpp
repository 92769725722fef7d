// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/riffchunks.h"

#include "engine/sources/bytesource.h"

void forEachRiffChunk(ByteSource &source, const std::function<bool(const RiffChunk &)> &visit)
{
    const qint64 fileSize = source.size();
    qint64 position = 12;
    for (int count = 0; count < MaxRiffChunks; ++count) {
        unsigned char header[8];
        if (!source.readAt(position, header, sizeof header))
            return;
        const qint64 bytes = qint64(header[4]) | (qint64(header[5]) << 8) | (qint64(header[6]) << 16)
            | (qint64(header[7]) << 24);
        const bool unknown = bytes == 0 || bytes == 0xFFFFFFFF;
        const RiffChunk chunk { QByteArray(reinterpret_cast<const char *>(header), 4), position + 8,
            unknown ? -1 : bytes };
        if (!visit(chunk) || unknown)
            return;
        position += 8 + bytes + (bytes & 1);
        if (fileSize >= 0 && position >= fileSize)
            return;
    }
}
