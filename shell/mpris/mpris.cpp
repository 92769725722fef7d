// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/mpris/mpris.h"

#include "engine/device/mediadevice.h"
#include "playback/elapsedclock.h"
#include "shell/mpris/mprisplayer.h"
#include "shell/mpris/mprisroot.h"
#include "shell/mpris/runningcopy.h"
#include "shell/remotecontrol.h"
#include "ui/seekslider.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// Gathers what the media player interface shows and passes its commands on, to the remote control
// or to the device. songStarted creates the current track, lengthKnown and tagsRead complete it,
// and a device failure drops it. Device signals, button clicks and changes of a watched widget's
// enabled state all end in scheduleRefresh, which queues one refresh; that compares a fresh
// property map with the last announced one and sends out only the differences. The object works
// without the bus, but nothing is sent there until publish has succeeded.
constexpr qint64 microsecondsPerSecond = 1000000;

// The path MPRIS reserves for "no current track". A client may send it back to setPosition, where
// it matches trackId(), so the check on m_track there is what turns it away.
QString noTrack()
{
    return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

} // namespace

Mpris::Mpris(const Controls &controls, RemoteControl &remote, std::function<void()> raise,
    std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_remote(remote)
    , m_raise(std::move(raise))
    , m_quit(std::move(quit))
{
    // The adaptors must exist before publish registers this object, since ExportAdaptors exports
    // the adaptors attached to it.
    new MprisRoot(this);
    new MprisPlayer(this);
    for (QWidget *widget : m_controls.watched) {
        widget->installEventFilter(this);
        // A click changes the mode at once, before the next status event shows it.
        if (auto *button = qobject_cast<QPushButton *>(widget))
            connect(button, &QPushButton::clicked, this, &Mpris::scheduleRefresh);
    }
    connect(m_controls.MMC, &MediaDevice::statusUpdate, this, &Mpris::scheduleRefresh);
    connect(m_controls.MMC, &MediaDevice::lengthKnown, this, &Mpris::lengthKnown);
    connect(m_controls.MMC, &MediaDevice::volumeChanged, this, &Mpris::scheduleRefresh);
    connect(m_controls.MMC, &MediaDevice::tagsRead, this, &Mpris::tagsRead);
    // Only what plays is announced.
    connect(m_controls.MMC, &MediaDevice::failed, this, [this] {
        // With the track gone, trackId() falls back to noTrack(), so a late setPosition for the
        // failed song no longer matches.
        m_track.reset();
        scheduleRefresh();
    });
    connect(m_controls.StStatus, &SeekSlider::mouseUp, this, &Mpris::sliderReleased);
    // The starting point for refresh: only what differs from the state at construction is
    // announced.
    m_announced = playerProperties();
}

// Two spellings of one folder must give one name, so links are resolved first; canonicalFilePath
// is empty for a missing folder, hence the absolute path then. The digest turns any path into 32
// hex digits of fixed length. The "f" before it is needed because an element of a bus name may not
// start with a digit.
QString Mpris::folderName(const QString &playlistFolder)
{
    const QFileInfo folder(playlistFolder);
    const QString path = folder.exists() ? folder.canonicalFilePath() : folder.absoluteFilePath();
    const QByteArray digest
        = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("org.orvatune.Orvatune.Folder.f") + QString::fromLatin1(digest);
}

// Takes the folder's name first, since that decides whether this copy goes on at all, then
// registers the object, and the interface's name last, so that a client that sees the name appear
// finds the object already there.
Mpris::Joined Mpris::publish(QDBusConnection bus, const QString &playlistFolder)
{
    QDBusConnectionInterface *busInterface = bus.interface();
    if (!bus.isConnected() || !busInterface)
        return {};
    const QString folder = folderName(playlistFolder);
    const auto claimed = busInterface->registerService(
        folder, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    // A call that failed outright comes here too, as its value is then not ServiceRegistered; the
    // owner lookups below sort that case out.
    if (claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
        // Another copy shows this folder: it is brought to the front, if it is
        // one (anything may hold the name) and answers. Asked by its unique
        // name, so that the process looked at is the one asked.
        const QString without = QStringLiteral("; starting without the media player interface");
        const QDBusReply<QString> owner = busInterface->serviceOwner(folder);
        const QDBusReply<uint> uid = busInterface->serviceUid(folder);
        const QDBusReply<uint> pid = busInterface->servicePid(folder);
        // The holder may quit between the claim and these lookups, so any one of them can fail.
        if (!owner.isValid() || !uid.isValid() || !pid.isValid()) {
            return { Bus::Unavailable, {},
                QStringLiteral("the bus could not say who holds the name for %1").arg(playlistFolder)
                    + without };
        }
        if (const QString whyNot = RunningCopy::whyNot(uid.value(), pid.value()); !whyNot.isEmpty()) {
            return { Bus::Unavailable, {},
                QStringLiteral("the bus name for %1 is held by no copy of orvatune of this user: %2")
                        .arg(playlistFolder, whyNot)
                    + without };
        }
        QDBusMessage raise = QDBusMessage::createMethodCall(owner.value(), QString::fromLatin1(objectPath),
            QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"));
        QDBusPendingCallWatcher answer(bus.asyncCall(raise, raiseWaitMs));
        QEventLoop wait;
        QObject::connect(&answer, &QDBusPendingCallWatcher::finished, &wait, &QEventLoop::quit);
        // A fallback 100 ms after the call's own timeout (900 ms against 800 ms), so the call
        // normally ends first, with its own error text, and the loop still ends if it does not.
        QTimer::singleShot(raiseWaitMs + 100, &wait, &QEventLoop::quit);
        // A local loop lets the answer arrive while user input is held back; it is not entered
        // when the call has already finished.
        if (!answer.isFinished())
            wait.exec(QEventLoop::ExcludeUserInputEvents);
        // An error reply is also a finished one, so both checks are needed before this start gives
        // way to the other copy.
        if (answer.isFinished() && !answer.isError()) {
            return { Bus::TakenByAnotherCopy, {},
                QStringLiteral("raised the copy that already runs for %1 (process %2)")
                    .arg(playlistFolder)
                    .arg(pid.value()) };
        }
        const QString error = answer.isFinished() ? answer.error().message() : QStringLiteral("no answer");
        return { Bus::Unavailable, {},
            QStringLiteral(
                "another copy that shows %1 (process %2) holds the bus but did not raise its window "
                "(%3)")
                    .arg(playlistFolder)
                    .arg(pid.value())
                    .arg(error)
                + without };
    }
    if (!bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors)) {
        // Without its object this copy could not answer Raise, so it must not go on holding the
        // folder's name.
        busInterface->unregisterService(folder);
        return { Bus::Unavailable, {}, QStringLiteral("the media player interface could not be registered") };
    }
    QString name = QString::fromLatin1(serviceName);
    const auto own = busInterface->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (own.value() != QDBusConnectionInterface::ServiceRegistered) {
        // For process 4321 the name becomes org.mpris.MediaPlayer2.orvatune.instance4321, which
        // stays unique while the process lives.
        name += QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            bus.unregisterObject(QString::fromLatin1(objectPath));
            return { Bus::Unavailable, {},
                QStringLiteral("no bus name could be taken for the media player interface") };
        }
    }
    // Set only once everything is registered; refresh sends its D-Bus signal only when this is
    // set.
    m_bus = bus;
    return { Bus::Published, name, {} };
}

void Mpris::raise() const
{
    if (m_raise)
        m_raise();
}

void Mpris::quit() const
{
    // Calling an empty std::function throws, so it is tested first; the request is dropped while
    // the remote control takes no commands.
    if (m_quit && RemoteControl::takesCommands())
        m_quit();
}

QString Mpris::playbackStatus() const
{
    switch (m_controls.MMC->mode()) {
    case MediaDevice::Mode::Playing:
        return QStringLiteral("Playing");
    case MediaDevice::Mode::Paused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

qint64 Mpris::position() const
{
    return qint64(m_controls.clock->seconds()) * microsecondsPerSecond;
}

// Built from the row the song had when it started: row 3 gives /org/orvatune/track/3.
QString Mpris::trackId() const
{
    return m_track ? QStringLiteral("/org/orvatune/track/") + QString::number(m_track->row) : noTrack();
}

// With no track the map holds the track id alone. Otherwise a field that is empty or zero is left
// out rather than sent blank, and the title falls back to the song label's text.
QVariantMap Mpris::metadata() const
{
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
    if (!m_track)
        return map;
    const SongTags &tags = m_track->tags;
    map.insert(QStringLiteral("xesam:title"), tags.title.isEmpty() ? m_track->title : tags.title);
    map.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(m_track->path).toString(QUrl::FullyEncoded));
    if (m_track->length > 0)
        map.insert(QStringLiteral("mpris:length"), m_track->length);
    // The fields the song's tags hold; the interface takes artists and genres as lists.
    const auto list = [&map](const char *key, const QString &value) {
        if (!value.isEmpty())
            map.insert(QString::fromLatin1(key), QStringList { value });
    };
    list("xesam:artist", tags.artist);
    list("xesam:albumArtist", tags.albumArtist);
    list("xesam:genre", tags.genre);
    if (!tags.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), tags.album);
    if (tags.trackNumber > 0)
        map.insert(QStringLiteral("xesam:trackNumber"), tags.trackNumber);
    if (!tags.coverFile.isEmpty())
        map.insert(
            QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(tags.coverFile).toString(QUrl::FullyEncoded));
    return map;
}

double Mpris::volume() const
{
    return m_controls.MMC->volume();
}

void Mpris::setVolume(double volume)
{
    // The one place a volume is checked: no number is no volume, and one
    // outside the scale is its nearest end (-0.0 is 0.0).
    if (std::isnan(volume))
        return;
    m_controls.MMC->setVolume(volume > 0.0 ? std::min(volume, 1.0) : 0.0);
}

// Both divisions cut toward zero: an offset of 1,500,000 moves 1 second, -1,500,000 moves -1, and
// 999,999 moves 0.
void Mpris::seek(qint64 offset)
{
    // Whole seconds, as the slider has them; an offset of any size.
    m_remote.seekBy(position() / microsecondsPerSecond, offset / microsecondsPerSecond);
}

// A position equal to the length is accepted. While the length is unknown (0) there is no upper
// check, only the one against negative values.
void Mpris::setPosition(const QDBusObjectPath &trackId, qint64 position)
{
    if (trackId.path() != this->trackId())
        return; // a position in a song that no longer plays
    // Outside the song the interface asks that nothing be done.
    if (position < 0 || !m_track || (m_track->length > 0 && position > m_track->length))
        return;
    m_remote.seekTo(position / microsecondsPerSecond);
}

// Position is left out because MPRIS does not announce it through PropertiesChanged; clients
// follow jumps by the seeked signal. A property added here is announced by refresh without further
// work.
QVariantMap Mpris::playerProperties() const
{
    return {
        { QStringLiteral("PlaybackStatus"), playbackStatus() },
        { QStringLiteral("Metadata"), metadata() },
        { QStringLiteral("CanPlay"), m_remote.canPlay() },
        { QStringLiteral("CanPause"), m_remote.canPause() },
        { QStringLiteral("CanGoNext"), m_remote.canGoNext() },
        { QStringLiteral("CanGoPrevious"), m_remote.canGoPrevious() },
        { QStringLiteral("CanSeek"), m_remote.canSeek() },
        { QStringLiteral("Volume"), volume() },
    };
}

// Reads the label and the device, so both must already show the new song when this is called. The
// tags start empty, which also clears those of the song before.
void Mpris::songStarted(int row)
{
    const qint64 length = qint64(m_controls.MMC->length()) * 1000;
    m_track = Track { row, m_controls.LblSong->text(), m_controls.MMC->FileName(), length, {} };
    scheduleRefresh();
}

void Mpris::lengthKnown(qint32 milliseconds)
{
    // The length of the song announced, once the device has read it; a seek in
    // another song reads that one's.
    if (!m_track || m_track->path != m_controls.MMC->FileName())
        return;
    // Widened before multiplying: in 32 bits anything above 2,147,483 ms, about 35 minutes, would
    // overflow.
    m_track->length = qint64(milliseconds) * 1000;
    scheduleRefresh();
}

// Tags are matched to the track by path, so those of another file are ignored.
void Mpris::tagsRead(const SongTags &tags)
{
    if (!m_track || m_track->path != m_controls.MMC->FileName())
        return;
    m_track->tags = tags;
    scheduleRefresh();
}

// However many changes come in one turn of the event loop, they lead to one refresh, run after the
// current handlers have finished and the controls have settled.
void Mpris::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, &Mpris::refresh);
}

void Mpris::refresh()
{
    // Cleared before the properties are read, so a change made during the refresh can queue
    // another.
    m_refreshPending = false;
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // Stored before anything is emitted, so a refresh started from a connected slot compares with
    // the new state and does not announce the same change twice.
    m_announced = now;
    if (changed.isEmpty())
        return;
    Q_EMIT propertiesChanged(QString::fromLatin1(playerInterface), changed);
    if (m_bus) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        // The signal's three arguments are the interface, the changed values and the names of
        // invalidated properties; the last is empty because the values themselves are sent.
        signal << QString::fromLatin1(playerInterface) << changed << QStringList();
        m_bus->send(signal);
    }
}

// The slider counts seconds: a release at 42 emits 42,000,000. The mode is read after the release,
// so a song that has stopped by then gives no seeked signal, only a refresh.
void Mpris::sliderReleased()
{
    // A release at the maximum stops the song: no seek happened.
    const MediaDevice::Mode mode = m_controls.MMC->mode();
    if (mode == MediaDevice::Mode::Playing || mode == MediaDevice::Mode::Paused)
        Q_EMIT seeked(qint64(m_controls.StStatus->sliderPosition()) * microsecondsPerSecond);
    scheduleRefresh();
}

// Only watches: the event is passed to the base class, so the widget still handles it.
bool Mpris::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        scheduleRefresh();
    return QObject::eventFilter(watched, event);
}
