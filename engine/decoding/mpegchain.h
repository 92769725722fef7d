// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/decoding/mpegheader.h"

#include <QtGlobal>

class ByteSource;

// Where the MPEG audio of a file begins. Four bytes that read as a frame header
// turn up every few thousand bytes of anything, and two in a row in many files of
// other kinds (an Ogg or FLAC file renamed .mp3); a stream begins only where
// frames chain: each header where the one before says the next begins,
// ChainFrames of them, or all there are when the file ends after fewer.
namespace MpegChain {

constexpr int ChainFrames = 3;
// How far past where the audio should begin a stream is looked for (junk that
// some writers leave after a tag, or before the first frame of a file without one).
constexpr qint64 SearchBytes = 64 * 1024;

// Where the ID3v2 tag (or the run of them) at `offset` ends; `offset` itself when
// none starts there.
qint64 id3v2End(ByteSource &source, qint64 offset);

// True when the bytes at `offset` start a container of another kind (Ogg, FLAC,
// MP4, ASF, AIFF, RIFF without WAVE): such a file is no MP3, whatever its
// payload looks like.
bool otherContainerAt(ByteSource &source, qint64 offset);

// The offset of the first frame of a chain that starts in [from, from +
// SearchBytes), and its header in *first; -1 when there is none (or the source
// cannot be read).
qint64 findFrom(ByteSource &source, qint64 from, MpegHeader *first);

// Where the stream of a file (or of a WAV's data chunk) begins: the first chain
// after its ID3v2 tag, and when there is none there, the first after the tag's
// header (a tag that says it is longer than it is reaches into the audio, and
// libmpg123 looks there too). -1 when there is none. *tagEnd, when given, is
// where the tag says it ends (0 without a tag).
qint64 findStream(ByteSource &source, MpegHeader *first, qint64 *tagEnd = nullptr);

// True when a frame that chains into the next ChainFrames - 1 (or to the end of
// `size` bytes, when `endsStream`) starts at `at` of `bytes`.
bool chainsAt(const unsigned char *bytes, qint64 size, qint64 at, bool endsStream);

} // namespace MpegChain
