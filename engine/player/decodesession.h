// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/songtags.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ByteSource;
class Decoder;
class PlaybackFeed;
class QObject;
class WakeWord;

// One song of a media device and the decode thread that serves it: the thread
// opens the file, tells the decoder from its first bytes, reads its header and
// its exact length (an untagged VBR MP3 is scanned to its end), and says what it
// found; then it fills the feeds it is given: from a frame of the song (a play),
// or from its start right after the song before it (a join). It decodes into the
// feed's ring as the output frees room, says when a first chunk is there and
// when it has given the song's last frame, and reads the song's tags once the
// ring is first full. When a song ends, and what follows it, is not its matter:
// the play's thread decides (PlaySession, SongEnd).
//
// A cancelled song stops at its next read; a read stuck in the kernel finishes
// on this thread, which then drops what it found and frees what it holds.
//
// Threads: run() on the song's own thread; the other members on any thread.
class DecodeSession
{
public:
    // What the opened file holds.
    struct Medium
    {
        int sampleRate = 0;
        int channels = 0;
        qint64 lengthFrames = 0;
    };

    // What a song and a play tell their device; called on the device's thread.
    class Listener
    {
    public:
        virtual void songOpened(quint64 song, const Medium &medium) = 0;
        virtual void songFailed(quint64 song, const QString &reason) = 0;
        // A read, the output or the sound server failed `play`.
        virtual void playFailed(quint64 play, const QString &reason) = 0;
        // The last frame of `play` was heard.
        virtual void playEnded(quint64 play) = 0;
        // The first frame of `song` was heard in `play`, right after the last one
        // of the song before it: the song before has ended, and this one goes on.
        virtual void songFollows(quint64 play, quint64 song) = 0;
        // What the tags of `song` say, read once it plays.
        virtual void tagsFound(quint64 song, const SongTags &tags) = 0;
        // The stream's volume: as the sound server says it is, or (`set`) as the
        // device just set it.
        virtual void volumeHeard(double volume, bool set) = 0;

    protected:
        ~Listener() = default;
    };

    // Carries the reports to the device as posted events, delivered on the
    // device's thread, until the device detaches it as it goes (a stuck thread
    // may report after that). Each event is owned by Qt's queue and deleted where
    // it is delivered.
    class Mailbox
    {
    public:
        // Threads: the device's; `device` owns the object that takes the events.
        Mailbox(QObject *device, Listener *listener);
        // Threads: the device's.
        void detach();
        // Threads: any.
        void post(std::function<void(Listener &)> report);

    private:
        std::mutex m_lock;
        QObject *m_receiver;
        Listener *m_listener;
    };

    // Opens a file's bytes; called on the song's thread.
    using SourceOpener = std::function<std::unique_ptr<ByteSource>(const QString &path, QString *error)>;

    // What the song's thread has found so far.
    enum class Status { Opening, Open, Failed };

    DecodeSession(quint64 id, const QString &path, int maxChannels, std::shared_ptr<Mailbox> mailbox,
        SourceOpener opener);
    ~DecodeSession();

    quint64 id() const { return m_id; }
    const QString &path() const { return m_path; }
    // Set once the song is given up (cancel()), for the device's count of the
    // threads that are still stuck in its reads. Threads: any.
    std::shared_ptr<const std::atomic<bool>> cancelFlag() const { return m_cancelled; }

    // The song's thread: opens the song, then fills the feeds it is given until
    // cancelled.
    void run();

    Status status() const;
    // The medium, once Open.
    Medium medium() const;
    // `word` is roused once the song is open or has failed (at once if it is).
    void wakeWhenOpen(const std::shared_ptr<WakeWord> &word);

    // Fills `feed` for `play` from the song's frame `firstFrame` (clamped to the
    // song) from now on, in place of the feed it filled before; `joining`: right
    // after the song before it, which started the feed. False, and nothing
    // changes, when the song is cancelled or not open, or (joining) when it fills
    // a feed already.
    bool fill(std::shared_ptr<PlaybackFeed> feed, quint64 play, qint64 firstFrame, bool joining = false);
    // Whether the song fills a feed it was joined to.
    bool isJoined() const;
    // The song is given up; its thread ends at its next step.
    void cancel();
    // No thread could be started for the song: it fails, as one that cannot be
    // read does, saying `reason`.
    void failUnstarted(const QString &reason);
    // Cancels the song unless it fills a feed it was joined to (then false: it
    // sounds, or soon will).
    bool cancelUnlessJoined();

private:
    struct Request
    {
        std::shared_ptr<PlaybackFeed> feed;
        quint64 play = 0;
        qint64 firstFrame = 0;
        bool joining = false;
    };
    enum class Fill { Room, SongDone, Over };

    bool cancelled() const { return m_cancelled->load(std::memory_order_acquire); }
    std::unique_ptr<Decoder> openSong(QString *error);
    void setStatus(Status status);
    std::optional<Request> nextRequest();
    bool superseded(const Request &request);
    void serve(const Request &request);
    Fill decodeInto(PlaybackFeed &feed, const Request &request, qint64 maxFrames);
    void failPlay(const Request &request, const QString &reason);
    void readTags();
    void wake();

    const quint64 m_id;
    const QString m_path;
    const int m_maxChannels;
    const std::shared_ptr<Mailbox> m_mailbox;
    const SourceOpener m_opener;
    const std::shared_ptr<std::atomic<bool>> m_cancelled;

    // The song's thread only.
    std::unique_ptr<Decoder> m_decoder;
    bool m_tagsRead = false;
    // Where the decoder stands (-1: unknown), so that a join at the start needs no seek.
    qint64 m_decoderAt = -1;

    mutable std::mutex m_lock;
    std::condition_variable m_requested;
    Status m_status = Status::Opening;
    Medium m_medium;
    std::vector<std::weak_ptr<WakeWord>> m_openWatchers;
    std::optional<Request> m_request;
    // The feed the thread fills now, and whether it was joined to it.
    std::shared_ptr<PlaybackFeed> m_filling;
    quint64 m_fillingPlay = 0;
    bool m_joined = false;
};
