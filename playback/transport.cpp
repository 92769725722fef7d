// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/transport.h"

#include "engine/device/mediadevice.h"
#include "playback/elapsedclock.h"
#include "ui/messenger.h"
#include "ui/seekslider.h"
#include "ui/songlist.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <utility>

Transport::Transport(const TransportControls &controls, Messenger &messenger, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_messenger(messenger)
    , m_clock(new ElapsedClock(controls, *this, messenger, this))
{
    const TransportControls &c = m_controls;
    connect(c.CmdPlay, &QPushButton::clicked, this, &Transport::Play);
    connect(c.CmdStop, &QPushButton::clicked, this, &Transport::Stop);
    connect(c.CmdPause, &QPushButton::clicked, this, &Transport::Pause);
    connect(c.CmdNext, &QPushButton::clicked, this, &Transport::Next);
    connect(c.CmdPrev, &QPushButton::clicked, this, &Transport::Previous);
    connect(c.ListView1, &SongList::itemClick, this, &Transport::ItemClick);
    connect(c.ListView1, &SongList::dblClick, this, &Transport::DblClick);
    connect(c.MMC, &MediaDevice::statusUpdate, this, &Transport::StatusUpdate);
    connect(c.MMC, &MediaDevice::lengthKnown, this, &Transport::LengthKnown);
    connect(c.MMC, &MediaDevice::failed, this, &Transport::Failed);
    connect(c.MMC, &MediaDevice::songEnded, this, &Transport::SongEnded);
    // What Next would play changes with the rows and with the selection.
    const auto rowsChanged = [this] { tellNextSong(false); };
    QAbstractItemModel *rows = c.ListView1->model();
    connect(rows, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(rows, &QAbstractItemModel::rowsMoved, this, rowsChanged);
    connect(rows, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(rows, &QAbstractItemModel::dataChanged, this, rowsChanged);
    connect(c.ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this, rowsChanged);
}

bool Transport::startSong(const QString &path, std::optional<qint32> fromMs)
{
    MediaDevice *device = m_controls.MMC;
    // A seek in another song than Play started (a row clicked since) leaves the
    // labels to that one, and goes unreported if it fails.
    if (path != m_startedPath) {
        m_lengthPending = false;
        m_failureReportable = false;
    }
    // Closing when nothing is open is no failure worth a message; only a
    // failed "open" or "play" means the song cannot be played.
    device->Command(QStringLiteral("close"));
    device->setFileName(path);
    if (!device->Command(QStringLiteral("open")))
        return false;
    if (fromMs)
        device->setFrom(*fromMs);
    if (!device->Command(QStringLiteral("play")))
        return false;
    // An open of the song named next (a one-song list, sought in) takes it
    // from the device, which then reads nothing ahead: name it again.
    tellNextSong(true);
    return true;
}

bool Transport::PlaySong(const QString &SngName)
{
    // Nothing is known of the new song's length until the device has read it:
    // the length label and the slider's range show a length of zero meanwhile,
    // not the song before's, and keep it when the song turns out unplayable.
    m_clock->showLength(0);
    if (!startSong(SngName, std::nullopt)) {
        showInvalidSong();
        return false;
    }
    // The length follows once the device has read it; a device that read it
    // at once has it already.
    m_startedPath = SngName;
    m_lengthPending = true;
    m_failureReportable = true;
    // Every song started by Play counts from its beginning.
    m_clock->reset();
    if (const qint32 length = m_controls.MMC->length(); length > 0)
        LengthKnown(length);
    m_controls.Timer2->start();
    return true;
}

void Transport::SongEnded()
{
    Stop();
    Next();
}

void Transport::tellNextSong(bool always)
{
    const MediaDevice::Mode mode = m_controls.MMC->mode();
    if (!always && mode != MediaDevice::Mode::Playing && mode != MediaDevice::Mode::Paused)
        return;
    const int row = nextRow();
    const QString next = row == 0 ? QString() : m_controls.ListView1->path(row);
    if (!always && next == m_toldNext)
        return;
    m_toldNext = next;
    m_controls.MMC->preloadNext(next);
}

void Transport::LengthKnown(qint32 milliseconds)
{
    if (!std::exchange(m_lengthPending, false))
        return;
    m_clock->showLength(milliseconds);
}

void Transport::Failed()
{
    // Nothing of the song is heard any more: the clock stands still.
    m_controls.Timer2->stop();
    m_lengthPending = false;
    if (std::exchange(m_failureReportable, false))
        showInvalidSong();
}

void Transport::showInvalidSong()
{
    m_messenger.show(m_controls.ListView1->window(), tr("An error occurred while playing the file"),
        tr("Invalid Song"), Messenger::Icon::Error);
}

void Transport::Play()
{
    // Play only what the list shows as chosen: with no row selected (a list
    // loaded after the last click) or no song chosen yet, nothing starts.
    const int selected = m_controls.ListView1->selectedIndex();
    if (selected == 0 || m_currentSongPath.isEmpty())
        return;
    const QString title = m_controls.ListView1->text(selected);
    // Named before it opens, so that the sound server lists the song by its title.
    m_controls.MMC->setMediaTitle(title);
    const bool started = PlaySong(m_currentSongPath);
    m_controls.LblSong->setText(title);
    if (started)
        Q_EMIT songStarted(selected);
}

void Transport::Stop()
{
    // A stop cancels an open under way: nothing of that song comes any more.
    m_lengthPending = false;
    m_failureReportable = false;
    m_controls.MMC->Command(QStringLiteral("Stop"));
    m_controls.Timer1->stop();
    m_controls.Timer2->stop();
    m_clock->reset();
}

void Transport::Pause()
{
    m_controls.MMC->Command(QStringLiteral("pause"));
    m_controls.Timer1->stop();
    // The clock holds while nothing is heard, and counts on at the resume.
    const MediaDevice::Mode mode = m_controls.MMC->mode();
    if (mode == MediaDevice::Mode::Paused)
        m_controls.Timer2->stop();
    else if (mode == MediaDevice::Mode::Playing && !m_controls.Timer2->isActive())
        m_controls.Timer2->start();
}

void Transport::ItemClick(int)
{
    const int selected = m_controls.ListView1->selectedIndex();
    m_controls.CmdPlay->setEnabled(true);
    m_controls.CmdNext->setEnabled(true);
    m_controls.CmdPrev->setEnabled(true);
    if (selected != 0)
        m_currentSongPath = m_controls.ListView1->path(selected);
}

void Transport::DblClick()
{
    const int selected = m_controls.ListView1->selectedIndex();
    if (selected == 0)
        return;
    m_currentSongPath = m_controls.ListView1->path(selected);
    Play();
}

void Transport::StatusUpdate(MediaDevice::Mode mode)
{
    // Two tests of the mode the event carries; any other mode changes nothing.
    if (mode == MediaDevice::Mode::Playing) {
        m_controls.CmdPlay->setEnabled(false);
        m_controls.CmdStop->setEnabled(true);
        m_controls.CmdPause->setEnabled(true);
        m_controls.CmdAdd->setEnabled(false);
        m_controls.CmdDel->setEnabled(false);
        m_controls.StStatus->setEnabled(true);
        if (!m_controls.Timer1->isActive())
            m_controls.Timer1->start();
    }
    if (mode == MediaDevice::Mode::Stopped) {
        m_controls.CmdPlay->setEnabled(true);
        m_controls.CmdStop->setEnabled(false);
        m_controls.CmdPause->setEnabled(false);
        m_controls.CmdAdd->setEnabled(true);
        m_controls.CmdDel->setEnabled(true);
        m_controls.StStatus->setEnabled(false);
        m_controls.Timer1->stop();
        m_controls.Timer2->stop();
    }
}

void Transport::Next()
{
    // An empty list has no next song: nothing happens. With no row selected,
    // the first row is the next one.
    if (const int row = nextRow())
        playRow(row);
}

int Transport::nextRow() const
{
    const int count = m_controls.ListView1->count();
    if (count == 0)
        return 0;
    const int selected = m_controls.ListView1->selectedIndex();
    return selected < count ? selected + 1 : 1;
}

void Transport::Previous()
{
    // As Next; with no row selected, the last row is the previous one.
    const int count = m_controls.ListView1->count();
    if (count == 0)
        return;
    const int selected = m_controls.ListView1->selectedIndex();
    playRow(selected > 1 ? selected - 1 : count);
}

void Transport::playRow(int index)
{
    m_controls.ListView1->select(index);
    m_currentSongPath = m_controls.ListView1->path(m_controls.ListView1->selectedIndex());
    Stop();
    Play();
}
