// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// One parser of MPEG audio frame headers, for choosing the decoder, reading the
// Xing/Info tag and finding where the audio of a file ends.
struct MpegHeader
{
    int version = 0; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int layer = 0;
    int sampleRate = 0;
    bool mono = false;
    // The padding slot's bytes that this frame carries (0, or 1, or 4 in Layer I).
    int paddingBytes = 0;
    // Bytes of the whole frame; 0 for free format, whose length the header does not give.
    int frameBytes = 0;

    // Reads the four bytes at `p`; false when they are no valid header.
    static bool parse(const unsigned char *p, MpegHeader *header);

    // True when `other` can follow this frame in the same stream.
    bool sameStream(const MpegHeader &other) const
    {
        return version == other.version && layer == other.layer && sampleRate == other.sampleRate;
    }

    // Samples of each channel that one frame decodes to.
    int samplesPerFrame() const { return layer == 1 ? 384 : layer == 2 || version == 3 ? 1152 : 576; }

    // Where the Xing/Info tag of a Layer III frame starts, counted from the header.
    int xingOffset() const { return 4 + (version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17)); }
};

// What a Xing/Info tag says, read from a first frame of at least 4 + 32 + 16 bytes.
struct XingTag
{
    quint32 frames = 0; // 0 when the tag does not give it
    quint32 bytes = 0; // 0 when the tag does not give it

    // False when the frame holds no such tag.
    static bool parse(const unsigned char *frame, const MpegHeader &header, XingTag *tag);
};
