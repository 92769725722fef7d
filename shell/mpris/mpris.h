// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/songtags.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class ElapsedClock;
class MediaDevice;
class QDBusObjectPath;
class QLabel;
class QWidget;
class RemoteControl;
class SeekSlider;

// The player as the desktop's media player interface (MPRIS2) sees it, under
// the bus name org.mpris.MediaPlayer2.orvatune. Every command goes through the
// RemoteControl, that is through the matching control's own handler; every
// property is read off the window's controls and the device. Two adaptors
// (MprisRoot, MprisPlayer) put it on the bus.
//
// Threads: UI thread only.
class Mpris : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *serviceName = "org.mpris.MediaPlayer2.orvatune";
    // The name that one copy per Playlist folder holds, after a digest of its path.
    static QString folderName(const QString &playlistFolder);
    static constexpr const char *objectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char *playerInterface = "org.mpris.MediaPlayer2.Player";

    struct Controls
    {
        QLabel *LblSong = nullptr;
        SeekSlider *StStatus = nullptr;
        MediaDevice *MMC = nullptr;
        // Where the song stands is what its clock shows.
        const ElapsedClock *clock = nullptr;
        // The controls whose enabled states make the Can* properties.
        QList<QWidget *> watched;
    };

    // raise shows the window in front; quit runs Exit.
    Mpris(const Controls &controls, RemoteControl &remote, std::function<void()> raise,
        std::function<void()> quit, QObject *parent = nullptr);

    enum class Bus { Published, Unavailable, TakenByAnotherCopy };
    struct Joined
    {
        Bus bus = Bus::Unavailable;
        QString name; // the bus name taken, when published
        QString why; // whom it raised, or why the interface is not there, when that is worth saying
    };
    // How long a copy that holds our Playlist folder is given to raise its window.
    static constexpr int raiseWaitMs = 800;

    // Registers on the bus, one copy per Playlist folder (by its path with
    // every link resolved): when a copy that shows the same folder runs, asks
    // it to raise its window and registers nothing, saying whom it raised.
    // Under the interface's name, or, when that is held (by a copy of another
    // folder, or by something else), under the name it keeps for further
    // copies, ".instance<pid>". A holder of the folder's name that is no copy
    // (RunningCopy) is not asked, and a copy that does not raise its window in
    // time: either leaves this one without the interface, saying why.
    Joined publish(QDBusConnection bus, const QString &playlistFolder);

    RemoteControl &remote() const { return m_remote; }
    void raise() const;
    void quit() const;

    QString playbackStatus() const;
    // Microseconds, as the interface counts them: the elapsed clock's seconds.
    qint64 position() const;
    QVariantMap metadata() const;
    // The stream's volume on the mixer's scale, 0.0 to 1.0; a volume outside is
    // taken as the nearest end, and one that is no number is refused.
    double volume() const;
    void setVolume(double volume);
    // Offset and position in microseconds, as a release of the slider there.
    void seek(qint64 offset);
    void setPosition(const QDBusObjectPath &trackId, qint64 position);

    // The Player properties that are announced when they change.
    QVariantMap playerProperties() const;

Q_SIGNALS:
    void propertiesChanged(const QString &interfaceName, const QVariantMap &changed);
    void seeked(qint64 position);

public Q_SLOTS:
    // The song that Play started, by its row.
    void songStarted(int row);
    // Announces the properties that changed since the last time.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Track
    {
        int row = 0;
        QString title;
        QString path;
        qint64 length = 0; // microseconds; 0 when the device gave none
        SongTags tags; // as the device read them when the song started to play
    };

    void lengthKnown(qint32 milliseconds);
    void tagsRead(const SongTags &tags);
    void scheduleRefresh();
    void sliderReleased();
    QString trackId() const;

    Controls m_controls;
    RemoteControl &m_remote;
    std::function<void()> m_raise;
    std::function<void()> m_quit;
    std::optional<Track> m_track;
    QVariantMap m_announced;
    bool m_refreshPending = false;
    std::optional<QDBusConnection> m_bus;
};
