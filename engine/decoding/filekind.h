// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

class ByteSource;

// What a song's first bytes say it is, never its name: RIFF/RF64 with WAVE is a
// WAV (one of MPEG audio when its fmt chunk says so); a run of chained MPEG
// frames (after any ID3v2 tag, within 64 KiB of where the audio should start)
// an MP3, unless the file starts as a container of another kind (Ogg, FLAC,
// MP4...); an ID3v2 tag followed by nothing that looks like a frame, an MP3 that
// holds no sound. Needs no decoder library, so that the window can sniff dropped
// files with the audio stack not loaded.
enum class FileKind { Wav, WavOfMpeg, Mpeg, TagOnly, RiffNotWav, Neither };

// Where a WAV's data chunk lies and what its fmt chunk says of its coding (the
// sub-format's for WAVE_FORMAT_EXTENSIBLE).
struct WaveLayout
{
    quint16 formatTag = 0;
    // The fmt chunk's body, -1 when there is none.
    qint64 formatOffset = -1;
    qint64 formatBytes = 0;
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
// WAV or MP3. Reads a few blocks of 64 KiB (the walk over a WAV's chunks at most
// 16 MiB) and opens no decoder, so it is quick enough for many files; a file it
// passes may still fail to open.
bool isMp3OrWavFile(const QString &path);
