// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/mpegchain.h"

#include "engine/sources/bytesource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace MpegChain {

namespace {

// libmpg123 takes no free-format frame longer than this.
constexpr int MaxFreeFormatBytes = 3456;
// How far past a frame's header the chain that it starts can reach: two frames
// of the longest kind (MPEG-2 Layer II at 8 kHz and 160 kbit/s is 2,881 bytes),
// and the third header.
constexpr qint64 ChainReach = 2 * (MaxFreeFormatBytes + 4) + 4;
constexpr int MaxId3v2Tags = 4;

// Bytes read at a time while looking for a chain: most streams start at once,
// and what lies further (a bad stretch, the end of a short file) is not read.
constexpr qint64 StepBytes = 4096;

// Appends up to `size` bytes of the source, from `offset` + what *buffer holds;
// false on a read error.
bool readOn(ByteSource &source, qint64 offset, qint64 size, std::vector<unsigned char> *buffer)
{
    const std::size_t had = buffer->size();
    const qint64 at = offset + qint64(had);
    buffer->resize(had + std::size_t(size));
    qint64 got = 0;
    if (source.seek(at, SEEK_SET) == at) {
        while (got < size) {
            const qint64 count = source.read(buffer->data() + had + got, size - got);
            if (count < 0) {
                buffer->resize(had);
                return false;
            }
            if (count == 0)
                break;
            got += count;
        }
    }
    buffer->resize(had + std::size_t(got));
    return true;
}

// The length of the free-format frame at `at` without its padding, from where
// the next header of the same stream starts; 0 when none is near enough.
int freeFormatBytes(const unsigned char *bytes, qint64 size, qint64 at, const MpegHeader &first)
{
    const qint64 last = std::min(size - 4, at + MaxFreeFormatBytes + 4);
    for (qint64 q = at + 24; q <= last; ++q) {
        if (bytes[q] == 0xFF && bytes[q + 1] == bytes[at + 1]
            && (bytes[q + 2] & 0xFD) == (bytes[at + 2] & 0xFD))
            return int(q - at) - first.paddingBytes;
    }
    return 0;
}

// True when a stream may end at `position`: at the end of the bytes, or where an
// ID3v1 tag ends them.
bool endsAt(const unsigned char *bytes, qint64 size, qint64 position)
{
    return position == size || (position + 128 == size && std::memcmp(bytes + position, "TAG", 3) == 0);
}

} // namespace

bool chainsAt(const unsigned char *bytes, qint64 size, qint64 at, bool endsStream)
{
    MpegHeader first;
    if (at < 0 || at + 4 > size || !MpegHeader::parse(bytes + at, &first))
        return false;
    int freeBytes = 0;
    if (first.frameBytes == 0 && (freeBytes = freeFormatBytes(bytes, size, at, first)) <= 0)
        return false;
    MpegHeader header = first;
    qint64 position = at;
    for (int frames = 1;; ++frames) {
        position += freeBytes > 0 ? freeBytes + header.paddingBytes : header.frameBytes;
        if (endsStream && endsAt(bytes, size, position))
            return true;
        if (frames == ChainFrames)
            return true;
        if (position + 4 > size || !MpegHeader::parse(bytes + position, &header) || !header.sameStream(first)
            || (header.frameBytes == 0) != (freeBytes > 0))
            return false;
    }
}

qint64 id3v2End(ByteSource &source, qint64 offset)
{
    for (int tags = 0; tags < MaxId3v2Tags; ++tags) {
        unsigned char header[10];
        if (!source.readAt(offset, header, sizeof header) || std::memcmp(header, "ID3", 3) != 0
            || header[3] == 0xFF || header[4] == 0xFF
            || ((header[6] | header[7] | header[8] | header[9]) & 0x80))
            break;
        const qint64 body = (qint64(header[6]) << 21) | (header[7] << 14) | (header[8] << 7) | header[9];
        offset += 10 + body + ((header[5] & 0x10) ? 10 : 0);
    }
    return offset;
}

bool otherContainerAt(ByteSource &source, qint64 offset)
{
    unsigned char head[12] {};
    if (!source.readAt(offset, head, 4))
        return false;
    source.readAt(offset, head, sizeof head);
    const auto is = [&](qint64 at, const char *magic) {
        return std::memcmp(head + at, magic, std::strlen(magic)) == 0;
    };
    static const unsigned char asf[4] = { 0x30, 0x26, 0xB2, 0x75 };
    return is(0, "OggS") || is(0, "fLaC") || is(4, "ftyp") || is(0, "FORM") || is(0, "RIFF") || is(0, "RF64")
        || std::memcmp(head, asf, sizeof asf) == 0;
}

qint64 findFrom(ByteSource &source, qint64 from, MpegHeader *first)
{
    if (from < 0)
        return -1;
    std::vector<unsigned char> bytes;
    bool endsStream = false;
    qint64 searched = 0;
    while (searched < SearchBytes && !endsStream) {
        const qint64 want = std::min(SearchBytes, searched + StepBytes) + ChainReach - qint64(bytes.size());
        const std::size_t had = bytes.size();
        if (!readOn(source, from, want, &bytes))
            return -1;
        endsStream = qint64(bytes.size() - had) < want
            || (source.size() >= 0 && from + qint64(bytes.size()) >= source.size());
        const auto size = qint64(bytes.size());
        const qint64 last = std::min(SearchBytes, endsStream ? size : size - ChainReach);
        for (qint64 i = searched; i < last; ++i) {
            const void *mark = std::memchr(bytes.data() + i, 0xFF, std::size_t(last - i));
            if (!mark)
                break;
            i = static_cast<const unsigned char *>(mark) - bytes.data();
            if (chainsAt(bytes.data(), size, i, endsStream)) {
                MpegHeader::parse(bytes.data() + i, first);
                return from + i;
            }
        }
        searched = std::max(searched, last);
    }
    return -1;
}

qint64 findStream(ByteSource &source, MpegHeader *first, qint64 *tagEnd)
{
    const qint64 end = id3v2End(source, 0);
    if (tagEnd)
        *tagEnd = end;
    qint64 found = findFrom(source, end, first);
    if (found < 0 && end > 0)
        found = findFrom(source, 10, first);
    return found;
}

} // namespace MpegChain
