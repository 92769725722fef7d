// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sources/bytesource.h"

#include <cstdio>
#include <limits>

// Works out positions for the sources' seek() and builds an exact read on their read() and seek().
qint64 ByteSource::seekTarget(qint64 position, qint64 size, qint64 offset, int whence)
{
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = position;
    else if (whence == SEEK_END) {
        if (size < 0)
            return -1;
        base = size;
    } else if (whence != SEEK_SET)
        return -1;
    // Only a positive offset can overflow, as the base is not negative. From the end of 1000
    // bytes, -100 gives 900 and -1001 gives -1.
    if (offset > 0 && base > std::numeric_limits<qint64>::max() - offset)
        return -1;
    const qint64 target = base + offset;
    return target < 0 ? -1 : target;
}

qint64 ByteSource::seekPosition(qint64 *position, qint64 size, qint64 offset, int whence)
{
    const qint64 target = seekTarget(*position, size, offset, whence);
    // A refused seek leaves the position where it was.
    if (target >= 0)
        *position = target;
    return target;
}

bool ByteSource::readAt(qint64 offset, void *buffer, qint64 size)
{
    if (seek(offset, SEEK_SET) != offset)
        return false;
    auto *target = static_cast<char *>(buffer);
    // A read may give fewer bytes than asked, so it goes on until all are there; an end or an
    // error before that fails the whole.
    for (qint64 got = 0; got < size;) {
        const qint64 count = read(target + got, size - got);
        if (count <= 0)
            return false;
        got += count;
    }
    return true;
}
