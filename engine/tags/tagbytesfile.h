// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>

// The stream a TagBytesFile reads, made before the file.
struct TagBytesStream
{
    explicit TagBytesStream(const QByteArray &bytes);
    TagLib::ByteVectorStream stream;
};

// Bytes already read, as a file TagLib reads one tag of (an ID3v2::Tag or
// ID3v1::Tag made of it at offset 0): it never sees the song's file, and reads
// no tag but the one it is asked for. (An MPEG file of TagLib's also looks for an
// APE tag at the end: hidden in an ID3v2 tag, one of a million items costs
// gigabytes.) It holds its own copy of the bytes.
//
// Threads: any, one at a time.
class TagBytesFile : private TagBytesStream, public TagLib::File
{
public:
    explicit TagBytesFile(const QByteArray &bytes);

    TagLib::Tag *tag() const override { return nullptr; }
    TagLib::AudioProperties *audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};
