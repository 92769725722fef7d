// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/elapsedclock.h"

#include "engine/device/mediadevice.h"
#include "playback/tracklength.h"
#include "playback/transport.h"
#include "ui/messenger.h"
#include "ui/seekslider.h"
#include "ui/songlist.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

ElapsedClock::ElapsedClock(
    const ElapsedClockControls &controls, Transport &transport, Messenger &messenger, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_transport(transport)
    , m_messenger(messenger)
{
    connect(m_controls.Timer2, &QTimer::timeout, this, &ElapsedClock::Tick);
    connect(m_controls.StStatus, &SeekSlider::scroll, this, &ElapsedClock::Scroll);
    connect(m_controls.StStatus, &SeekSlider::mouseDown, this, &ElapsedClock::MouseDown);
    connect(m_controls.StStatus, &SeekSlider::mouseUp, this, &ElapsedClock::MouseUp);
    // A label has no click signal of its own.
    m_controls.LblMin->installEventFilter(this);
    setSeconds(0);
}

void ElapsedClock::Tick()
{
    // A second more; and while the song plays, within what was heard: no more
    // than half a second ahead of it (the sound reaches the ear some time after
    // Play), less than a second behind it (a tick comes a fraction of a second
    // after the sound resumed from a pause). A song still opening stays at
    // 00:00, and the clock does not drift from the sound.
    int elapsed = seconds() + 1;
    const MediaDevice *device = m_controls.MMC;
    if (device->mode() == MediaDevice::Mode::Playing) {
        const qint64 heard = device->position();
        const qint64 ahead = qint64(elapsed) * 1000 - heard;
        if (ahead > 500 || ahead <= -1000)
            elapsed = int((heard + 500) / 1000);
    }
    setSeconds(elapsed);
    // The slider cannot show more than its maximum: past the length it stays
    // at the end while the clock counts on.
    m_controls.StStatus->setValue(elapsed);
}

void ElapsedClock::reset()
{
    setSeconds(0);
    // A move by the keys made before does not seek in what plays now.
    m_controls.StStatus->dropKeyMove();
    m_controls.StStatus->setValue(0);
}

void ElapsedClock::showLength(qint32 milliseconds)
{
    const TrackLength::Converted length = TrackLength::ConvertToMinutes(milliseconds);
    if (length.maximum)
        m_controls.StStatus->setMaximum(*length.maximum);
    m_controls.LblTLen->setText(length.text);
}

void ElapsedClock::setSeconds(int seconds)
{
    m_seconds = seconds;
    const int mark = TrackLength::MinuteMark(seconds);
    m_controls.LblMin->setText(TrackLength::TwoDigits(mark / 60));
    m_controls.LblSec->setText(TrackLength::TwoDigits(seconds - mark));
}

void ElapsedClock::Scroll()
{
    setSeconds(m_controls.StStatus->sliderPosition());
}

void ElapsedClock::MouseDown()
{
    m_controls.Timer2->stop();
}

void ElapsedClock::MouseUp()
{
    SeekSlider *slider = m_controls.StStatus;
    const int position = slider->sliderPosition();
    if (position == slider->maximum()) {
        m_transport.Stop();
        return;
    }
    // Before any song was chosen there is nothing to seek in: the device is
    // left alone and the clock stays still.
    const QString path = m_transport.CurrentSongPath();
    if (path.isEmpty())
        return;
    m_controls.Timer2->start();
    // A seek that fails goes unreported: the clock counts on with no sound.
    m_transport.startSong(path, position * 1000);
}

void ElapsedClock::LblMinClick()
{
    m_messenger.show(m_controls.ListView1->window(), QString::number(m_controls.ListView1->count()),
        QStringLiteral("Orvatune"), Messenger::Icon::None);
}

bool ElapsedClock::eventFilter(QObject *watched, QEvent *event)
{
    // A click is a left-button release over the label that the press began on.
    if (watched == m_controls.LblMin && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton
            && m_controls.LblMin->rect().contains(mouse->position().toPoint()))
            LblMinClick();
    }
    return QObject::eventFilter(watched, event);
}
