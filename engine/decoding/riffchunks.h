// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <functional>

class ByteSource;

// One top-level chunk of a RIFF file: its id, and where its body lies.
struct RiffChunk
{
    QByteArray id;
    qint64 offset = 0;
    // -1 when the chunk does not know its size (0 or 0xFFFFFFFF, as writers to a
    // pipe and RF64 leave it): it then runs to the end of the file.
    qint64 size = -1;
};

// Most chunks looked at in a file: enough for every file seen in use, and a
// bound on the time a file of a million tiny chunks can cost.
constexpr int MaxRiffChunks = 256;

// Calls `visit` for the chunks of the RIFF file in `source` one after the other
// until it returns false, the file ends, a chunk of unknown size was visited, or
// MaxRiffChunks were.
//
// Threads: any thread, for a source that no other thread uses.
void forEachRiffChunk(ByteSource &source, const std::function<bool(const RiffChunk &)> &visit);
