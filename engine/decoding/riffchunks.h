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
    // -1 when the chunk does not know its size (0xFFFFFFFF, as writers to a pipe
    // and RF64 leave it, or 0 for the data chunk): it then runs to the end of the file.
    qint64 size = -1;
};

// Most bytes the walk reads: a bound on the time that a file of a million tiny
// chunks can cost, which still passes over more small chunks before the audio
// than any writer leaves (a chunk's size, however large, costs one read).
constexpr qint64 MaxRiffWalkBytes = 16 * 1024 * 1024;

// Calls `visit` for the chunks of the RIFF file in `source` one after the other
// until it returns false, the file ends, a chunk of unknown size was visited, or
// the walk has read MaxRiffWalkBytes.
//
// Threads: any thread, for a source that no other thread uses.
void forEachRiffChunk(ByteSource &source, const std::function<bool(const RiffChunk &)> &visit);
