// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

class ByteSource;

// What a song's first bytes say it is, never its name: RIFF/RF64 with WAVE is a
// WAV (one of MPEG audio when its fmt chunk says so), an ID3v2 tag or an MPEG
// frame header (at the start, or after junk within the first 64 KiB) an MP3.
// Needs no decoder library, so that the window can sniff dropped files with the
// audio stack not loaded.
enum class FileKind { Wav, WavOfMpeg, Mpeg, RiffNotWav, Neither };

// Where a WAV's data chunk lies and what its fmt chunk says of its coding (the
// sub-format's for WAVE_FORMAT_EXTENSIBLE).
struct WaveLayout
{
    quint16 formatTag = 0;
    qint64 dataOffset = -1;
    // -1: up to the end of the file (a streamed WAV that never learnt its size).
    qint64 dataBytes = -1;
};

// What the first bytes make of the source (and for a WAV, its chunks, in
// *wave); false when they cannot be read (*error says why). Leaves the source
// at its start.
//
// Threads: any thread, for a source that no other thread uses.
bool classify(ByteSource &source, FileKind *kind, QString *error, WaveLayout *wave = nullptr);

// Whether the first bytes of the file at `path` are what openDecoder takes for
// WAV or MP3. Reads at most 64 KiB and opens no decoder, so it is quick enough
// for many files; a file it passes may still fail to open.
bool isMp3OrWavFile(const QString &path);
