// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/songtags.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ByteSource;
class Decoder;
class PlaybackFeed;
class QObject;
class SharedOutput;

// One song of a media device and the decode thread that serves it: the thread
// opens the file, tells the decoder from its first bytes, reads its header and
// its exact length (an untagged VBR MP3 is scanned to its end), and reports what
// it found; then it plays what the device asks: it seeks, decodes into a new
// feed, opens the output stream for it (which can wait on the sound server) and
// refills it in batches until the song was heard to its end, the play was ended,
// or the device cancels the song. It reports through queued calls only.
//
// A cancelled song stops at its next read; a read stuck in the kernel finishes
// on this thread, which then drops what it found and frees what it holds.
//
// Threads: run() on the song's own thread; the other members on the device's
// thread, as each says.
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

    // What a song tells its device; called on the device's thread.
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

    DecodeSession(quint64 id, const QString &path, std::shared_ptr<SharedOutput> output,
        std::shared_ptr<Mailbox> mailbox, SourceOpener opener);
    ~DecodeSession();

    quint64 id() const { return m_id; }
    const QString &path() const { return m_path; }

    // The song's thread: opens the song, then serves the plays asked for until
    // cancelled.
    void run();

    // The device's thread: plays from `fromMs` (clamped to the song) as `play`,
    // as soon as the song is open; SharedOutput::beginPlay(play) came first.
    void play(quint64 play, qint64 fromMs);
    // The device's thread: plays from the song's frame `frame` as `play`.
    void playFromFrame(quint64 play, qint64 frame);
    // The device's thread: the song is given up; its thread ends at its next step.
    void cancel();
    // The device's thread: cancels the song unless its thread goes on with the
    // feed of the song before it (then false: it sounds, or soon will).
    bool cancelUnlessFollowing();
    // The device's thread: the song that plays after this one, for the feed to go
    // on into it without a gap when its format is the same (null: none).
    void setNext(std::shared_ptr<DecodeSession> next);

private:
    struct Request
    {
        quint64 play = 0;
        qint64 fromMs = 0;
        // Where to start to the frame, when given (fromMs then counts not).
        qint64 fromFrame = -1;
    };
    // The feed of `play`, which the song before this one handed over at its end.
    struct Handover
    {
        std::shared_ptr<PlaybackFeed> feed;
        quint64 play = 0;
    };
    struct Work
    {
        std::optional<Request> request;
        std::optional<Handover> handover;
    };
    enum class Fill { Room, SongDone, Over };
    enum class TakeOver { Taken, NotYet, Never };

    bool cancelled() const { return m_cancelled->load(std::memory_order_acquire); }
    bool ended(quint64 play) const;
    std::optional<Work> nextWork();
    std::unique_ptr<Decoder> openSong(QString *error);
    void playFrom(const Request &request);
    void goOn(const Handover &handover);
    Fill fill(PlaybackFeed &feed, quint64 play, qint64 maxFrames);
    void decodeLoop(const std::shared_ptr<PlaybackFeed> &feed, quint64 play, qint64 firstHeard);
    bool handOver(const std::shared_ptr<PlaybackFeed> &feed, quint64 play, bool noTimeLeft);
    // Another song's thread, at its end: takes over its feed.
    TakeOver takeOver(const std::shared_ptr<PlaybackFeed> &feed, quint64 play);
    void sleep(quint64 play, const std::function<bool()> &woken, qint64 ms);
    void failPlay(quint64 play, const QString &reason);
    void readTags();

    const quint64 m_id;
    const QString m_path;
    const std::shared_ptr<SharedOutput> m_output;
    const std::shared_ptr<Mailbox> m_mailbox;
    const SourceOpener m_opener;
    const std::shared_ptr<std::atomic<bool>> m_cancelled;

    // The song's thread only.
    std::unique_ptr<Decoder> m_decoder;
    Medium m_medium;
    bool m_tagsRead = false;
    // The decoder stands at the song's first frame; it has read the last one.
    bool m_atStart = false;
    bool m_songDone = false;

    // Under the output's wake lock.
    std::optional<Request> m_request;
    std::optional<Handover> m_handover;
    std::shared_ptr<DecodeSession> m_next;
    // The song is open (m_medium set), or will never be; the thread serves a
    // request or a handover; it goes on with a feed handed over.
    bool m_opened = false;
    bool m_gaveUp = false;
    bool m_busy = false;
    bool m_following = false;
};
