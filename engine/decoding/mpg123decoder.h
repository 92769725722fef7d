// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/decoding/decoder.h"

#include <memory>
#include <sys/types.h>
#include <vector>

class BufferedSource;
class ByteSource;
class Resampler;
struct mpg123_handle_struct;

// MPEG audio (Layer III at every rate, and Layers I/II) through libmpg123: tags
// and junk skipped (the stream starts at the first run of chained frames),
// damaged stretches resynced, quiet on stderr. Reads go through a 64 KiB buffer;
// a stretch of 1 MiB without a frame ends the stream.
//
// The length is exact. A stream with a Xing/LAME tag has it from the tag, with
// the encoder's delay and padding removed. Without one it comes from a walk over
// the frame headers, the one read of the file before it plays: the same walk
// gives libmpg123 its frame index, so that seeks stay sample-exact without
// libmpg123 reading the file again. (A tag that cannot be believed costs
// libmpg123's own scan.)
//
// A file made of streams one after the other (songs joined by cat, or a stream
// whose rate changes) plays whole: each stream in turn, each with its own
// length, and those at another rate than the first resampled to it.
//
// Threads: as Decoder.
class Mpg123Decoder : public Decoder
{
public:
    // Takes the source; returns null and sets *error when no MPEG stream is found.
    static std::unique_ptr<Mpg123Decoder> open(std::unique_ptr<ByteSource> source, QString *error);
    ~Mpg123Decoder() override;

    qint64 read(float *frames, qint64 maxFrames) override;
    bool seek(qint64 frame) override;

private:
    // One stream of the file: a stretch of its bytes that libmpg123 decodes as
    // a file of its own.
    struct Stream
    {
        enum class Length { Tagged, Walked, Scanned };
        Length length = Length::Walked;
        qint64 begin = 0;
        qint64 end = -1; // -1: up to the end of the source
        int sampleRate = 0;
        // Frames at its own rate, and where it starts and how long it is in the song's frames.
        qint64 frames = 0;
        qint64 firstFrame = 0;
        qint64 songFrames = 0;
        // Byte offsets (from `begin`) of every indexStep-th frame, from the walk.
        std::vector<off_t> index;
        off_t indexStep = 1;
    };

    // Where the reader that libmpg123 is given stands in the source.
    struct Window
    {
        ByteSource *source = nullptr;
        qint64 begin = 0;
        qint64 size = -1;
        qint64 position = 0;
    };

    static ssize_t readWindow(void *window, void *buffer, size_t size);
    static off_t seekWindow(void *window, off_t offset, int whence);

    explicit Mpg123Decoder(std::unique_ptr<BufferedSource> source);
    bool start(QString *error);
    bool planStreams(qint64 begin, QString *error);
    bool openStream(std::size_t index, QString *error);
    void closeHandle();
    qint64 decodeNative(float *frames, qint64 maxFrames, int *rate);
    qint64 readStream(float *frames, qint64 maxFrames);
    QString failure(const QString &what) const;

    std::unique_ptr<BufferedSource> m_source;
    std::vector<Stream> m_streams;
    std::size_t m_stream = 0;
    Window m_window;
    mpg123_handle_struct *m_handle = nullptr;
    // Rate and channels of the frames that libmpg123 hands out now.
    int m_decodeRate = 0;
    int m_decodeChannels = 0;
    // Frames of the current stream at its own rate that libmpg123 handed out.
    qint64 m_nativeFrame = 0;
    bool m_nativeEnded = false;
    // Frames at another rate than the song's go through the resampler; what came
    // out and was not read yet waits in m_pending (from m_pendingAt on).
    std::unique_ptr<Resampler> m_resampler;
    std::vector<float> m_pending;
    std::size_t m_pendingAt = 0;
    bool m_flushed = false;
    // Frames that come out of the resampler before a seek's target, to drop.
    qint64 m_discardFrames = 0;
    std::vector<float> m_scratch;
    // The frame that the next read() returns.
    qint64 m_frame = 0;
};
