// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

class ByteSource;
class Decoder;

// Chooses the decoder from the first bytes of the file, never from its name:
// RIFF/RF64 with WAVE goes to libsndfile (to libmpg123 when its fmt chunk says
// its data chunk holds MPEG audio), an ID3v2 tag or an MPEG frame header
// (at the start, or after junk within the first 64 KiB) to libmpg123. Returns null
// and sets *error when the file is neither or its decoder refuses it, or has more
// than `maxChannels` channels (what the output takes).
//
// Threads: any thread, for a source that no other thread uses.
std::unique_ptr<Decoder> openDecoder(std::unique_ptr<ByteSource> source, QString *error, int maxChannels = 8);

// Opens the file at `path` the same way.
std::unique_ptr<Decoder> openDecoderForFile(const QString &path, QString *error, int maxChannels = 8);
