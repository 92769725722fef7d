// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/audiosource.h"
#include "engine/mediadevice.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class AudioOutput;
class ByteSource;
class Decoder;
class FrameRing;
class QTimer;

// The media device: plays one MP3 or WAV file at a time.
//
// "open" reads the file's length at once (exact, see Mpg123Decoder); "play" starts
// a decode thread that fills a lock-free ring and the output's callback that
// drains it. One output stream serves every song of the same rate and channels:
// a seek, a new song, "Stop" and "close" flush it rather than close it. The
// position is what has been heard. The decode
// thread never calls into the UI thread: it raises atomic flags (end of stream,
// read error) that mode(), every command and the status tick read.
//
// Threads: every member is called on the thread that created the device (the UI
// thread), and statusUpdate() is emitted there.
class MMC : public MediaDevice, private AudioSource
{
    Q_OBJECT
public:
    // Opens a file's bytes; tests put failing or in-memory sources behind a name.
    using SourceOpener = std::function<std::unique_ptr<ByteSource>(const QString &path, QString *error)>;

    // A device that plays through the PulseAudio server, or SDL2 where none answers.
    explicit MMC(QObject *parent = nullptr);
    // A device that plays through `output` (tests pass a PulledOutput).
    explicit MMC(std::unique_ptr<AudioOutput> output, QObject *parent = nullptr);
    // Ends playback and joins the decode thread.
    ~MMC() override;

    Mode mode() const override;
    qint32 length() const override;
    QString errorString() const override { return m_error; }
    // The name the stream carries at the sound server.
    void setMediaTitle(const QString &title) override;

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
    // Rate and channels of the open medium (0 when none).
    int sampleRate() const;
    int channels() const;
    // Frames of one buffer of the output (0 before the first "play" of a file).
    int outputBufferFrames() const;
    // The timer that calls statusTick() every 1000 ms from creation.
    QTimer *statusTimer() const { return m_statusTimer; }
    // The timer that closes the output stream after a while without playing.
    QTimer *idleTimer() const { return m_idleTimer; }
    // How "open" reaches a file's bytes; the default opens the file itself.
    void setSourceOpener(SourceOpener opener) { m_sourceOpener = std::move(opener); }

public Q_SLOTS:
    // Settles a stream that ended by itself, then emits statusUpdate() with the mode.
    void statusTick();
    // Closes the output stream unless a song plays or is paused (the idle timer's end).
    void closeIdleOutput();

private:
    enum class State { NotOpen, Stopped, Playing, Paused };

    std::size_t render(float *target, std::size_t frames) noexcept override;
    bool drained() const noexcept override;
    void wakeProducer() override;

    qint64 lengthFrames() const;
    bool fail(const QString &reason);
    bool succeed();
    bool streamEnded() const;
    bool refuse(const QString &command) override;
    // True when the song was heard to its end (not lost, no read failure).
    bool settleEndedStream();
    void halt(State next);
    void silence();
    void startDecoding(qint64 startFrame);
    void stopDecoding();
    void decodeLoop(qint64 startFrame);

    std::unique_ptr<AudioOutput> m_output;
    QTimer *m_statusTimer = nullptr;
    QTimer *m_idleTimer = nullptr;
    SourceOpener m_sourceOpener;

    QString m_error;
    State m_state = State::NotOpen;
    // Counts the commands that change what plays, so that a queued signal about
    // what played before them is dropped.
    quint64 m_generation = 0;
    // Runs `emit` on the next pass of the event loop, unless a command came first.
    void emitLater(std::function<void()> emit);

    std::unique_ptr<Decoder> m_decoder;
    std::unique_ptr<FrameRing> m_ring;
    qint64 m_startFrame = 0;

    std::thread m_decodeThread;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopRequested { false };
    // Set by the decode thread: nothing more comes; and whether a read failed.
    std::atomic<bool> m_producerDone { false };
    std::atomic<bool> m_readFailed { false };
    // Written by the output's thread only.
    std::atomic<qint64> m_framesHanded { 0 };
};
