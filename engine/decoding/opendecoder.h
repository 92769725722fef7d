// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

class ByteSource;
class Decoder;

// Chooses the decoder from the first bytes of the file, never from its name:
// RIFF/RF64 with WAVE goes to libsndfile (to libmpg123 when its fmt chunk says
// its data chunk holds MPEG audio), a run of chained MPEG frames (after any ID3v2
// tag, within 64 KiB of where the audio should start) to libmpg123. Returns null
// and sets *error when the file is neither, its decoder refuses it, it holds no
// sound (a length of 0), or it has more than `maxChannels` channels (what the
// output takes).
//
// Threads: any thread, for a source that no other thread uses.
std::unique_ptr<Decoder> openDecoder(std::unique_ptr<ByteSource> source, QString *error, int maxChannels = 8);

// Opens the file at `path` the same way.
std::unique_ptr<Decoder> openDecoderForFile(const QString &path, QString *error, int maxChannels = 8);
