// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/riffchunks.h"

#include "engine/sources/bytesource.h"

#include <algorithm>
#include <cstdio>

namespace {

// Chunk headers are read a window at a time, so that a run of small chunks costs
// one read for many of them, and a large chunk's body is never read.
constexpr qint64 WindowBytes = 512;

} // namespace

void forEachRiffChunk(ByteSource &source, const std::function<bool(const RiffChunk &)> &visit)
{
    const qint64 fileSize = source.size();
    unsigned char window[WindowBytes];
    qint64 windowStart = 0;
    qint64 windowBytes = 0;
    qint64 bytesRead = 0;
    qint64 position = 12;
    while (fileSize < 0 || position < fileSize) {
        if (position < windowStart || position + 8 > windowStart + windowBytes) {
            if (bytesRead >= MaxRiffWalkBytes || source.seek(position, SEEK_SET) != position)
                return;
            windowStart = position;
            windowBytes = 0;
            while (windowBytes < WindowBytes) {
                const qint64 count = source.read(window + windowBytes, WindowBytes - windowBytes);
                if (count <= 0)
                    break;
                windowBytes += count;
            }
            bytesRead += windowBytes;
            if (windowBytes < 8)
                return;
        }
        const unsigned char *header = window + (position - windowStart);
        const qint64 bytes = qint64(header[4]) | (qint64(header[5]) << 8) | (qint64(header[6]) << 16)
            | (qint64(header[7]) << 24);
        // Writers to a pipe leave the data chunk's size 0 too; any other chunk may be empty.
        const bool unknown = bytes == 0xFFFFFFFF || (bytes == 0 && std::equal(header, header + 4, "data"));
        const RiffChunk chunk { QByteArray(reinterpret_cast<const char *>(header), 4), position + 8,
            unknown ? -1 : bytes };
        if (!visit(chunk) || unknown)
            return;
        position += 8 + bytes + (bytes & 1);
    }
}
