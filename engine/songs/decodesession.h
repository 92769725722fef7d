// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/songs/songsession.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ByteSource;
class Decoder;
class FrameConverter;
class SongReports;

// A song and the decode thread that serves it: the thread opens the file, tells
// the decoder from its first bytes, reads its header and its exact length (an
// untagged VBR MP3 is scanned to its end), and says what it found; then it
// fills the feeds it is given: from a frame of the song (a play), or from its
// start right after the song before it (a join). It decodes into the feed's
// ring as the output frees room, says when a first chunk is there and when it
// has given the song's last frame, and reads the song's tags once the ring is
// first full. When a song ends, and what follows it, is not its matter: the
// play's thread decides (PlaySession, SongEnd).
//
// It runs in the confined decoder process, the song's descriptor handed to it,
// or, where that process is not to be had, in the window's own.
//
// A cancelled song stops at its next read; a read stuck in the kernel finishes
// on this thread, which then drops what it found and frees what it holds.
//
// Threads: run() on the song's own thread; the other members on any thread.
class DecodeSession : public SongSession
{
public:
    // Opens the song's bytes (again, for its tags); called on the song's thread.
    using SourceOpener = std::function<std::unique_ptr<ByteSource>(const QString &path, QString *error)>;

    DecodeSession(quint64 id, const QString &path, int maxChannels, std::unique_ptr<SongReports> reports,
        SourceOpener opener);
    ~DecodeSession() override;

    // Bounds the CPU time of the song's thread from the call on (the confined
    // decoder process kills itself past it); called with the bound before the
    // open and before each refill.
    using CpuLimit = std::function<void(int seconds)>;
    void setCpuLimit(CpuLimit limit) { m_cpuLimit = std::move(limit); }
    // At most this much CPU for the open (an exact length may take a scan of an
    // hour-long file) and for each refill of the ring (half a second of sound).
    static constexpr int OpenCpuSeconds = 60;
    static constexpr int RefillCpuSeconds = 10;

    // The song's thread: opens the song, then fills the feeds it is given until
    // cancelled.
    void run();

    bool fill(
        std::shared_ptr<FeedWriter> feed, quint64 play, qint64 firstFrame, bool joining = false) override;
    bool isJoined() const override;
    void cancel() override;
    bool cancelUnlessJoined() override;

private:
    struct Request
    {
        std::shared_ptr<FeedWriter> feed;
        quint64 play = 0;
        qint64 firstFrame = 0;
        bool joining = false;
    };
    enum class Fill { Room, SongDone, Over };

    std::unique_ptr<Decoder> openSong(QString *error);
    std::optional<Request> nextRequest();
    bool superseded(const Request &request);
    void serve(const Request &request);
    Fill decodeInto(FeedWriter &feed, const Request &request, qint64 maxFrames);
    Fill decodeConverted(FeedWriter &feed, const Request &request, qint64 maxFrames);
    void failPlay(const Request &request, const QString &reason);
    void readTags();
    void wake();

    const int m_maxChannels;
    const SourceOpener m_opener;

    // The song's thread only.
    CpuLimit m_cpuLimit;
    std::unique_ptr<Decoder> m_decoder;
    bool m_tagsRead = false;
    // Where the decoder stands (-1: unknown), so that a join at the start needs no seek.
    qint64 m_decoderAt = -1;
    // Joined to a feed of another format: the converter, what was decoded and
    // what was converted and waits for room in the ring, and whether the
    // converter has given its last frames.
    std::unique_ptr<FrameConverter> m_converter;
    std::vector<float> m_decoded;
    std::vector<float> m_pending;
    std::size_t m_pendingAt = 0;
    bool m_converterDone = false;

    // Under lock().
    std::condition_variable m_requested;
    std::optional<Request> m_request;
    // The feed the thread fills now, and whether it was joined to it.
    std::shared_ptr<FeedWriter> m_filling;
    bool m_joined = false;
};
