// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/mmc.h"

#include "engine/device/modechange.h"
#include "engine/output/audiooutput.h"
#include "engine/output/defaultoutput.h"
#include "engine/output/mixervolume.h"
#include "engine/player/confineddecoders.h"
#include "engine/player/confinedsession.h"
#include "engine/player/decoderprocess.h"
#include "engine/player/localreports.h"
#include "engine/player/sharedoutput.h"
#include "engine/sources/bytesource.h"
#include "engine/sources/filesource.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int StatusIntervalMs = 1000;
// A stream kept while nothing plays costs the server nothing (it is corked), but
// holds its resources; after this long without playing it is closed.
constexpr int IdleCloseMs = 10000;
// A pause longer than this lets the stream go.
constexpr int ReleasePausedMs = 5000;
// A fade-out is heard this soon after the command (its length, and what the
// output leaves in place before it).
constexpr int SettleAfterMs = 10;
// How long the device, as it goes, waits for its decode threads to end.
constexpr auto ThreadsEndWithin = std::chrono::milliseconds(250);

qint64 framesToMs(qint64 frames, int rate)
{
    return rate > 0 ? frames * 1000 / rate : 0;
}

qint32 clampToInt32(qint64 value)
{
    return static_cast<qint32>(std::clamp<qint64>(value, 0, std::numeric_limits<qint32>::max()));
}

} // namespace

MMC::MMC(QObject *parent)
    : MMC(std::make_unique<DefaultOutput>(), parent)
{
}

MMC::MMC(std::unique_ptr<AudioOutput> output, QObject *parent)
    : MediaDevice(parent)
    , m_mailbox(std::make_shared<Mailbox>(this, static_cast<Mailbox::Listener *>(this)))
    , m_statusTimer(new QTimer(this))
    , m_idleTimer(new QTimer(this))
    , m_pauseTimer(new QTimer(this))
    , m_settleTimer(new QTimer(this))
{
    // The sound server's word on the volume comes on its client thread.
    m_output = std::make_shared<SharedOutput>(std::move(output), [mailbox = m_mailbox](double volume) {
        mailbox->post([volume](Mailbox::Listener &listener) { listener.volumeHeard(volume, false); });
    });
    m_sourceOpener = [](const QString &path, QString *error) -> std::unique_ptr<ByteSource> {
        return FileSource::open(path, error);
    };
    m_statusTimer->setInterval(StatusIntervalMs);
    m_statusTimer->setTimerType(Qt::PreciseTimer);
    connect(m_statusTimer, &QTimer::timeout, this, &MMC::statusTick);
    m_statusTimer->start();
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(IdleCloseMs);
    connect(m_idleTimer, &QTimer::timeout, this, &MMC::closeIdleOutput);
    m_pauseTimer->setSingleShot(true);
    m_pauseTimer->setInterval(ReleasePausedMs);
    connect(m_pauseTimer, &QTimer::timeout, this, &MMC::releasePausedOutput);
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(SettleAfterMs);
    connect(m_settleTimer, &QTimer::timeout, this, &MMC::settleOutput);
}

void MMC::settleOutput()
{
    if (m_output->settle())
        m_settleTimer->start();
}

void MMC::releasePausedOutput()
{
    if (m_state != Mode::Paused || !m_play)
        return;
    const std::optional<PlaybackFeed::Heard> heard = m_output->releasePaused(m_play);
    if (!heard)
        return;
    // The song now open resumes there; one whose first frame was heard but whose
    // start is not settled yet resumes the open one at its end.
    const bool thisSong = m_song && heard->song == m_song->id();
    m_resume = PlaybackFeed::Heard { m_song ? m_song->id() : 0, thisSong ? heard->frame : lengthFrames(),
        heard->sampleRate };
    m_restMs = m_resume->sampleRate > 0 ? m_resume->frame * 1000 / m_resume->sampleRate : 0;
    endPlaySession();
    m_play = 0;
}

MMC::~MMC()
{
    m_mailbox->detach();
    endPlaySession();
    cancelSong();
    dropNext();
    m_output->shutDown();
    m_playThreads.finish(ThreadsEndWithin);
    m_threads.finish(ThreadsEndWithin);
}

void MMC::closeIdleOutput()
{
    if (m_state != Mode::Playing && m_state != Mode::Paused)
        m_output->closeIfIdle();
}

bool MMC::refuse(const QString &command)
{
    return fail(QStringLiteral("Unknown command \"") % command % QStringLiteral("\""));
}

MediaDevice::Mode MMC::mode() const
{
    return m_state;
}

int MMC::sampleRate() const
{
    return m_medium ? m_medium->sampleRate : 0;
}

int MMC::channels() const
{
    return m_medium ? m_medium->channels : 0;
}

qint64 MMC::lengthFrames() const
{
    return m_medium ? m_medium->lengthFrames : 0;
}

qint32 MMC::length() const
{
    return clampToInt32(framesToMs(lengthFrames(), sampleRate()));
}

qint64 MMC::positionFrames() const
{
    if (m_play) {
        if (const auto heard = m_output->heard(m_play))
            return heard->frame;
    }
    if (m_resume)
        return m_resume->frame;
    return m_restMs * sampleRate() / 1000;
}

qint32 MMC::position() const
{
    if (m_play) {
        if (const auto heard = m_output->heard(m_play))
            return clampToInt32(framesToMs(heard->frame, heard->sampleRate));
    }
    return clampToInt32(m_restMs);
}

int MMC::outputBufferFrames() const
{
    return m_output->bufferFrames();
}

std::size_t MMC::decodeThreads()
{
    m_threads.reap();
    return m_threads.count();
}

void MMC::setMediaTitle(const QString &title)
{
    m_listTitle = title;
    nameStream();
}

void MMC::nameStream()
{
    if (m_tags.artist.isEmpty())
        m_output->setTitle(m_listTitle);
    else
        m_output->setTitle(m_tags.artist % QStringLiteral(" \u2013 ")
            % (m_tags.title.isEmpty() ? m_listTitle : m_tags.title));
}

void MMC::setVolume(double volume)
{
    Q_ASSERT(volume >= 0.0 && volume <= 1.0);
    // Said back as the server holds it, not as it was given.
    const double level = mixerLevel(volume);
    m_output->setVolume(level);
    m_mailbox->post([level](Mailbox::Listener &listener) { listener.volumeHeard(level, true); });
}

void MMC::volumeHeard(double volume, bool set)
{
    if (!set && qFuzzyCompare(1.0 + volume, 1.0 + m_volume))
        return;
    m_volume = volume;
    Q_EMIT volumeChanged(volume);
}

void MMC::tagsFound(quint64 song, const SongTags &tags)
{
    if (m_next && m_next->id() == song)
        m_nextTags = tags;
    if (!m_song || m_song->id() != song)
        return;
    m_tags = tags;
    m_taggedPath = m_path;
    nameStream();
    Q_EMIT tagsRead(tags);
}

// Another song's tags no longer name the stream (the same song's do, as it
// starts again at a seek).
void MMC::forgetOtherTags()
{
    if (m_path != m_taggedPath && !m_tags.artist.isEmpty()) {
        m_tags = {};
        nameStream();
    }
}

void MMC::startSong()
{
    m_medium.reset();
    forgetOtherTags();
    m_song = startDecoding(m_path);
}

void MMC::setConfinedDecoders(std::shared_ptr<ConfinedDecoders> decoders)
{
    m_confined = decoders && decoders->usable() ? std::move(decoders) : nullptr;
}

// A song of its own number, read and decoded in a confined decoder process
// where one is to be had, else on a thread of its own here.
std::shared_ptr<SongSession> MMC::startDecoding(const QString &path)
{
    const quint64 song = ++m_lastNumber;
    auto reports = std::make_unique<LocalReports>(song, path, m_mailbox);
    if (m_confined) {
        auto session
            = std::make_shared<ConfinedSession>(song, path, m_output->maxChannels(), std::move(reports));
        // Opened here, on a thread of its own (the storage may not answer), and handed over.
        startThread(session, [session, decoders = m_confined] {
            QString why;
            const std::shared_ptr<DecoderProcess> process = decoders->process(&why);
            session->start(process, why);
        });
        return session;
    }
    auto session = std::make_shared<DecodeSession>(
        song, path, m_output->maxChannels(), std::move(reports), m_sourceOpener);
    startThread(session, [session] { session->run(); });
    return session;
}

// A song that gets no thread fails, as one that cannot be read, once the
// command has returned.
void MMC::startThread(const std::shared_ptr<SongSession> &song, std::function<void()> work)
{
    QString error;
    if (!m_threads.start(std::move(work), song->cancelFlag(), &error))
        song->failUnstarted(error);
}

// A new play of the open song, from `fromMs` or (when not negative) its frame
// `firstFrame`, on a thread of its own; what sounded before is silenced.
void MMC::startPlay(qint64 fromMs, qint64 firstFrame)
{
    endPlaySession();
    m_play = ++m_lastNumber;
    m_output->beginPlay(m_play);
    m_settleTimer->start();
    m_session
        = std::make_shared<PlaySession>(m_play, m_song, fromMs, firstFrame, m_output, m_mailbox, m_clock);
    m_session->setNext(m_next);
    // A play that gets no thread fails, once the command has returned.
    QString error;
    if (!m_playThreads.start([session = m_session] { session->run(); }, nullptr, &error))
        m_mailbox->post(
            [play = m_play, error](Mailbox::Listener &listener) { listener.playFailed(play, error); });
}

void MMC::endPlaySession()
{
    if (m_session)
        m_session->end();
    m_session.reset();
}

void MMC::wakePlay()
{
    if (m_session)
        m_session->wake();
}

void MMC::cancelSong()
{
    if (m_song)
        m_song->cancel();
    m_song.reset();
}

bool MMC::close()
{
    if (holds()) {
        m_closeHeld = true;
        return succeed();
    }
    releaseHeld();
    halt(ModeChange::after(m_state, ModeChange::Command::Close).mode);
    cancelSong();
    m_medium.reset();
    m_restMs = 0;
    return succeed();
}

bool MMC::open(const QString &path)
{
    if (holds() && m_next && path == m_next->path()) {
        adoptNext(true);
        return succeed();
    }
    releaseHeld();
    close();
    const ModeChange change = ModeChange::after(
        m_state, path.isEmpty() ? ModeChange::Command::OpenNothing : ModeChange::Command::Open);
    if (!change.accepted)
        return fail(change.refusal);
    m_path = path;
    if (m_next && m_next->path() == path)
        adoptNext(false);
    else
        startSong();
    m_state = change.mode;
    return succeed();
}

bool MMC::play(std::optional<qint32> fromMs)
{
    // The next song, adopted while it sounds, goes on.
    if (m_handover == Handover::Adopted && !fromMs && m_state != Mode::Stopped)
        return succeed();
    releaseHeld();
    const ModeChange change = ModeChange::after(m_state, ModeChange::Command::Play);
    if (!change.accepted)
        return fail(change.refusal);
    // A stop cancelled the open under way: the file is read again.
    if (!m_song)
        startSong();
    m_idleTimer->stop();
    m_pauseTimer->stop();
    m_resume.reset();
    m_restMs = std::max<qint64>(0, fromMs.value_or(0));
    if (m_medium)
        m_restMs = std::min<qint64>(m_restMs, length());
    startPlay(m_restMs, -1);
    m_state = change.mode;
    return succeed();
}

bool MMC::pause()
{
    releaseHeld();
    const ModeChange change = ModeChange::after(m_state, ModeChange::Command::Pause);
    if (!change.accepted)
        return fail(change.refusal);
    switch (m_state) {
    case Mode::NotOpen:
    case Mode::Stopped:
        break;
    case Mode::Playing:
        m_output->setPaused(true);
        m_pauseTimer->start();
        m_settleTimer->start();
        break;
    case Mode::Paused:
        m_pauseTimer->stop();
        if (const std::optional<PlaybackFeed::Heard> resume = std::exchange(m_resume, std::nullopt)) {
            // On a new stream, from the very frame it paused at.
            startPlay(0, resume->frame);
        } else {
            m_output->setPaused(false);
        }
        break;
    }
    m_state = change.mode;
    return succeed();
}

bool MMC::stop()
{
    // Held: the song that follows may yet be adopted.
    if (holds())
        return succeed();
    releaseHeld();
    const ModeChange change = ModeChange::after(m_state, ModeChange::Command::Stop);
    if (!change.accepted)
        return fail(change.refusal);
    halt(change.mode);
    // An open still under way is given up; a later "play" opens the file again.
    if (!m_medium)
        cancelSong();
    return succeed();
}

void MMC::statusTick()
{
    Q_EMIT statusUpdate(mode());
}

bool MMC::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

bool MMC::succeed()
{
    m_error.clear();
    return true;
}

// Nothing more is heard or decoded; the stream stays for the next song until
// the idle timer closes it.
void MMC::halt(Mode next)
{
    m_pauseTimer->stop();
    m_resume.reset();
    if (m_play)
        m_restMs = position();
    m_play = 0;
    endPlaySession();
    m_output->endPlay();
    m_settleTimer->start();
    m_state = next;
    m_idleTimer->start();
}

void MMC::songOpened(quint64 song, const SongSession::Medium &medium)
{
    if (m_next && m_next->id() == song)
        m_nextMedium = medium;
    if (!m_song || m_song->id() != song)
        return;
    m_medium = medium;
    m_restMs = std::min<qint64>(m_restMs, length());
    // The next song is read once this one is, so that the two do not share the storage.
    startNext();
    Q_EMIT lengthKnown(length());
}

void MMC::songFailed(quint64 song, const QString &reason)
{
    if (m_next && m_next->id() == song)
        m_nextFailure = reason;
    if (!m_song || m_song->id() != song)
        return;
    close();
    Q_EMIT failed(reason);
}

void MMC::playFailed(quint64 play, const QString &reason)
{
    if (play != m_play)
        return;
    halt(Mode::Stopped);
    Q_EMIT failed(reason);
}

void MMC::playEnded(quint64 play)
{
    if (play != m_play)
        return;
    endOfSong();
    Q_EMIT songEnded();
    settleNext();
}

void MMC::songFollows(quint64 play, quint64 song)
{
    if (play != m_play || !m_next || m_next->id() != song)
        return;
    m_handover = Handover::Offered;
    m_closeHeld = false;
    Q_EMIT songEnded();
    // Adopted, or else the song ends as any does.
    releaseHeld();
    m_handover = Handover::None;
    settleNext();
}

// Heard to its last frame.
void MMC::endOfSong()
{
    m_restMs = length();
    m_play = 0;
    halt(Mode::Stopped);
}

void MMC::releaseHeld()
{
    if (!holds())
        return;
    m_handover = Handover::Declined;
    endOfSong();
    if (std::exchange(m_closeHeld, false))
        close();
}

void MMC::preloadNext(const QString &path)
{
    m_nextPath = path;
    if (m_next && m_next->path() == path)
        return;
    // One that already goes on from the song now ending stays until that end is settled.
    if (m_next && !m_next->cancelUnlessJoined())
        return;
    dropNext();
    startNext();
}

void MMC::startNext()
{
    if (m_next || m_nextPath.isEmpty() || (m_song && !m_medium))
        return;
    m_next = startDecoding(m_nextPath);
    if (m_session)
        m_session->setNext(m_next);
}

void MMC::dropNext()
{
    if (m_session)
        m_session->setNext(nullptr);
    if (m_next)
        m_next->cancel();
    m_next.reset();
    m_nextMedium.reset();
    m_nextFailure.reset();
    m_nextTags.reset();
}

// After a song's end: a next song that is no longer the one named goes.
void MMC::settleNext()
{
    if (m_next && m_next->path() != m_nextPath)
        dropNext();
    startNext();
}

// The next song becomes the open one, with what its thread said of it so far
// told again as of it; `sounding`: its frames already follow the song before.
void MMC::adoptNext(bool sounding)
{
    // The song named next is now the open one; the handlers name the one after.
    m_nextPath.clear();
    const std::shared_ptr<SongSession> previous = std::exchange(m_song, std::exchange(m_next, nullptr));
    if (previous)
        previous->cancel();
    m_path = m_song->path();
    forgetOtherTags();
    m_medium = std::exchange(m_nextMedium, std::nullopt);
    const std::optional<QString> failure = std::exchange(m_nextFailure, std::nullopt);
    const std::optional<SongTags> tags = std::exchange(m_nextTags, std::nullopt);
    const quint64 song = m_song->id();
    if (failure)
        m_mailbox->post([song, reason = *failure](Mailbox::Listener &l) { l.songFailed(song, reason); });
    else if (m_medium)
        m_mailbox->post([song, medium = *m_medium](Mailbox::Listener &l) { l.songOpened(song, medium); });
    if (tags)
        m_mailbox->post([song, tags = *tags](Mailbox::Listener &l) { l.tagsFound(song, tags); });
    if (sounding)
        m_handover = Handover::Adopted;
}
