// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decoding/mpegheader.h"

#include <cstring>

namespace {

// Bitrates in kbit/s by [MPEG-1 or not][layer - 1][index].
constexpr int Bitrates[2][3][16] = {
    { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 } },
    { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } },
};
constexpr int SampleRates[3] = { 44100, 48000, 32000 };

quint32 bigEndian(const unsigned char *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

} // namespace

bool MpegHeader::parse(const unsigned char *p, MpegHeader *header)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;
    // The layer bits count down: 3 is Layer I, 1 is Layer III, and the reserved 0 becomes 4,
    // refused below.
    const int layer = 4 - ((p[1] >> 1) & 3);
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    // Refusing these values also keeps the table lookups below in range (rateIndex and layer - 1
    // are 0 to 2). *header is written only after this, so a refused header leaves it as it was.
    if (version == 1 || layer == 4 || bitrateIndex == 15 || rateIndex == 3 || (p[3] & 3) == 2)
        return false;
    const bool mpeg1 = version == 3;
    header->version = version;
    header->layer = layer;
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: 44100, 22050, 11025.
    header->sampleRate = SampleRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    header->mono = (p[3] >> 6) == 3;
    const int padding = (p[2] >> 1) & 1;
    header->paddingBytes = padding * (layer == 1 ? 4 : 1);
    header->frameBytes = 0;
    if (bitrateIndex == 0)
        return true;
    const int bitrate = Bitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
    const int rate = header->sampleRate;
    if (layer == 1)
        header->frameBytes = (12 * bitrate / rate + padding) * 4;
    else if (layer == 3 && !mpeg1)
        header->frameBytes = 72 * bitrate / rate + padding;
    else
        header->frameBytes = 144 * bitrate / rate + padding;
    return true;
}

bool XingTag::parse(const unsigned char *frame, const MpegHeader &header, XingTag *tag)
{
    if (header.layer != 3)
        return false;
    const unsigned char *p = frame + header.xingOffset();
    if (std::memcmp(p, "Xing", 4) != 0 && std::memcmp(p, "Info", 4) != 0)
        return false;
    const quint32 flags = bigEndian(p + 4);
    p += 8;
    tag->frames = 0;
    tag->bytes = 0;
    if (flags & 1) {
        tag->frames = bigEndian(p);
        p += 4;
    }
    // A field is there only when its flag is set, so the byte count lies 12 bytes into the tag
    // after a frame count, and 8 without one.
    if (flags & 2)
        tag->bytes = bigEndian(p);
    return true;
}
