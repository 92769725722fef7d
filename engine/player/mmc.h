// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/mediadevice.h"
#include "engine/player/mailbox.h"
#include "engine/player/playbackfeed.h"
#include "engine/player/playsession.h"
#include "engine/player/workerthreads.h"
#include "engine/songs/decodesession.h"

#include <memory>
#include <optional>

class AudioOutput;
class ConfinedDecoders;
class QTimer;
class SharedOutput;

// The media device: plays one MP3 or WAV file at a time.
//
// Every command returns at once, whatever the storage or the sound server does:
// "open" hands the file to a decode thread of its own (DecodeSession), which
// opens and reads it and reports its length (lengthKnown) or its failure
// (failed) through queued calls; "play" starts a play on a thread of its own
// (PlaySession), which has the song's decoder fill a feed as soon as the file is
// open, opens the output stream itself, and tells when the song was heard to its
// end (SongEnd decides when). "Stop", "close" and a new "open" silence the output
// at once and cancel what is under way; a report about a cancelled song or play
// is dropped (each song and each play has its own number). One output stream
// serves every song of the same rate and channels: a seek, a new song, "Stop" and
// "close" flush it rather than close it. The position is what has been heard.
//
// Threads: every member is called on the thread that created the device (the UI
// thread), and every signal is emitted there.
class MMC : public MediaDevice, private Mailbox::Listener
{
    Q_OBJECT
public:
    // Opens a file's bytes; tests put failing, slow or in-memory sources behind a
    // name. Called on the decode threads, so it must be safe to call from any thread.
    using SourceOpener = DecodeSession::SourceOpener;

    // A device that plays through the PulseAudio server, or SDL2 where none answers.
    explicit MMC(QObject *parent = nullptr);
    // A device that plays through `output` (tests pass a PulledOutput).
    explicit MMC(std::unique_ptr<AudioOutput> output, QObject *parent = nullptr);
    // Ends playback; waits a little for the decode threads to end, and lets go of
    // one that is stuck in a read.
    ~MMC() override;

    Mode mode() const override;
    qint32 length() const override;
    QString errorString() const override { return m_error; }
    // The name the stream carries at the sound server.
    void setMediaTitle(const QString &title) override;
    // At the sound server, or (SDL) as a gain on the samples as they are played.
    double volume() const override { return m_volume; }
    void setVolume(double volume) override;
    // Opens the next song ahead on a thread of its own, once the current one is
    // open; at the current song's end its frames follow in the same stream when
    // their format is the same (see songEnded()).
    void preloadNext(const QString &path) override;
    // Whether the song named by preloadNext() is open and read.
    bool nextSongReady() const { return m_nextMedium.has_value(); }

    // "close" keeps the output stream for the next song (see idleTimer()); "pause"
    // while stopped changes nothing.
    bool open(const QString &path) override;
    bool play(std::optional<qint32> fromMs = std::nullopt) override;
    bool pause() override;
    bool stop() override;
    bool close() override;

    // Milliseconds played: the frame that is heard next (what the output holds
    // but has not played yet is not counted).
    qint32 position() const override;
    qint64 positionFrames() const;
    // Rate and channels of the open medium (0 while none is open or known).
    int sampleRate() const;
    int channels() const;
    // Frames of one buffer of the output (0 while no stream is open).
    int outputBufferFrames() const;
    // The timer that calls statusTick() every 1000 ms from creation.
    QTimer *statusTimer() const { return m_statusTimer; }
    // The timer that closes the output stream after a while without playing.
    QTimer *idleTimer() const { return m_idleTimer; }
    // The timer that lets the stream go after a few seconds paused.
    QTimer *pauseTimer() const { return m_pauseTimer; }
    // The timer that corks or flushes the stream once a fade-out was heard.
    QTimer *settleTimer() const { return m_settleTimer; }
    // How "open" reaches a file's bytes; the default opens the file itself. A
    // device given one decodes in its own process.
    void setSourceOpener(SourceOpener opener)
    {
        m_sourceOpener = std::move(opener);
        m_confined.reset();
    }
    // The confined decoder processes that read and decode its songs, when they
    // are usable; else the songs are decoded on threads of this process.
    void setConfinedDecoders(std::shared_ptr<ConfinedDecoders> decoders);
    const std::shared_ptr<ConfinedDecoders> &confinedDecoders() const { return m_confined; }
    // The clock the plays count the end of a song by (tests run one of their own,
    // and call wakePlay() when they move it).
    void setClock(PlaySession::Clock clock) { m_clock = std::move(clock); }
    void wakePlay();
    // Decode threads started and not yet ended (one a song, and those of
    // cancelled songs still finishing a read).
    std::size_t decodeThreads();

public Q_SLOTS:
    // Emits statusUpdate() with the mode.
    void statusTick();
    // Closes the output stream unless a song plays or is paused (the idle timer's end).
    void closeIdleOutput();
    // Lets the stream of a paused song go, as after a Stop; the song resumes on a
    // new one at the very frame it paused at (the pause timer's end).
    void releasePausedOutput();
    // Corks the stream of a paused song, or flushes that of a stopped one, once
    // its fade-out was heard (the settle timer's end; it runs again while the
    // fade-out sounds).
    void settleOutput();

private:
    void songOpened(quint64 song, const SongSession::Medium &medium) override;
    void songFailed(quint64 song, const QString &reason) override;
    void playFailed(quint64 play, const QString &reason) override;
    void playEnded(quint64 play) override;
    void songFollows(quint64 play, quint64 song) override;
    void tagsFound(quint64 song, const SongTags &tags) override;
    void volumeHeard(double volume, bool set) override;

    qint64 lengthFrames() const;
    bool fail(const QString &reason);
    bool succeed();
    bool refuse(const QString &command) override;
    void startSong();
    std::shared_ptr<SongSession> startDecoding(const QString &path);
    void startThread(const std::shared_ptr<SongSession> &song, std::function<void()> work);
    void cancelSong();
    void startPlay(qint64 fromMs, qint64 firstFrame);
    void endPlaySession();
    void halt(Mode next);
    void endOfSong();
    void startNext();
    void dropNext();
    void settleNext();
    void adoptNext(bool sounding);
    bool holds() const { return m_handover == Handover::Offered; }
    void releaseHeld();

    std::shared_ptr<SharedOutput> m_output;
    std::shared_ptr<Mailbox> m_mailbox;
    // The songs' decode threads, and the plays' threads.
    WorkerThreads m_threads;
    WorkerThreads m_playThreads { "orvatune-play" };
    PlaySession::Clock m_clock;
    std::shared_ptr<ConfinedDecoders> m_confined;
    QTimer *m_statusTimer = nullptr;
    QTimer *m_idleTimer = nullptr;
    QTimer *m_pauseTimer = nullptr;
    QTimer *m_settleTimer = nullptr;
    SourceOpener m_sourceOpener;

    QString m_error;
    Mode m_state = Mode::NotOpen;
    // Songs and plays are numbered from one counter, so that a report about one
    // that was cancelled is told from one about the current one.
    quint64 m_lastNumber = 0;
    // The file of the last "open", and its song while one is open or opening.
    QString m_path;
    std::shared_ptr<SongSession> m_song;
    // What the song's thread found, once it reported it.
    std::optional<SongSession::Medium> m_medium;
    // The play under way (0: none), its thread, and where it started or the last
    // one halted.
    quint64 m_play = 0;
    std::shared_ptr<PlaySession> m_session;
    qint64 m_restMs = 0;
    // A paused song whose stream was let go: which song, and the frame it resumes at.
    std::optional<PlaybackFeed::Heard> m_resume;
    double m_volume = 1.0;
    // The handlers' title of the song, and what its tags say: the stream is
    // named "Artist – Title" when they name an artist.
    QString m_listTitle;
    SongTags m_tags;
    QString m_taggedPath;
    void nameStream();
    void forgetOtherTags();

    // The next song (preloadNext()): its path, its song once opened ahead, and
    // what its thread said of it so far.
    QString m_nextPath;
    std::shared_ptr<SongSession> m_next;
    std::optional<SongSession::Medium> m_nextMedium;
    std::optional<QString> m_nextFailure;
    std::optional<SongTags> m_nextTags;
    // While songEnded() is emitted for a song whose next one already sounds, that
    // song is Offered: "Stop" and "close" are held, an "open" of the next song
    // adopts it (Adopted: a "play" without a start then goes on with what
    // sounds); anything else, or the end of the emission without such an open,
    // declines it: the song ends as any does, and a held "close" is done.
    enum class Handover { None, Offered, Adopted, Declined };
    Handover m_handover = Handover::None;
    bool m_closeHeld = false;
};
