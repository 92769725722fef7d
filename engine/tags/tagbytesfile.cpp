// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/tagbytesfile.h"

// Wraps a copy of the bytes in a stream that, as first base, exists before File takes its address.
TagBytesStream::TagBytesStream(const QByteArray &bytes)
    : stream(TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size())))
{
}

TagBytesFile::TagBytesFile(const QByteArray &bytes)
    : TagBytesStream(bytes)
    , File(&stream)
{
}
