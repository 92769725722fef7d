// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/remotecontrol.h"

#include "engine/device/mediadevice.h"
#include "ui/seekslider.h"

#include <QApplication>
#include <QPushButton>
#include <algorithm>

RemoteControl::RemoteControl(const Controls &controls, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
{
}

bool RemoteControl::takesCommands()
{
    // A modal box runs its own event loop: a command run inside it could open
    // another box inside that one, and so on without end.
    return QApplication::activeModalWidget() == nullptr;
}

bool RemoteControl::playing() const
{
    return m_controls.MMC->mode() == MediaDevice::Mode::Playing;
}

bool RemoteControl::paused() const
{
    return m_controls.MMC->mode() == MediaDevice::Mode::Paused;
}

void RemoteControl::play()
{
    if (!takesCommands())
        return;
    if (playing())
        return; // already does what was asked
    // Paused, with a row clicked since, Play starts that row as the button does;
    // otherwise it resumes.
    if (paused() && !m_controls.CmdPlay->isEnabled())
        m_controls.CmdPause->click();
    else
        m_controls.CmdPlay->click();
}

void RemoteControl::pause()
{
    if (!takesCommands())
        return;
    if (playing())
        m_controls.CmdPause->click();
}

void RemoteControl::playPause()
{
    if (!takesCommands())
        return;
    if (playing())
        pause();
    else
        play();
}

void RemoteControl::togglePause()
{
    if (!takesCommands())
        return;
    if (playing() || paused())
        m_controls.CmdPause->click();
}

void RemoteControl::stop()
{
    if (!takesCommands())
        return;
    m_controls.CmdStop->click();
}

void RemoteControl::next()
{
    if (!takesCommands())
        return;
    m_controls.CmdNext->click();
}

void RemoteControl::previous()
{
    if (!takesCommands())
        return;
    m_controls.CmdPrev->click();
}

void RemoteControl::seekTo(qint64 second)
{
    if (!takesCommands())
        return;
    SeekSlider *slider = m_controls.StStatus;
    if (canSeek())
        slider->releaseAt(int(qBound(qint64(slider->minimum()), second, qint64(slider->maximum()))));
}

void RemoteControl::seekBy(qint64 fromSecond, qint64 seconds)
{
    if (!takesCommands() || !canSeek())
        return;
    // Past the end the song ends as it does when heard to its end: the next one plays.
    if (seconds > qint64(m_controls.StStatus->maximum()) - fromSecond) {
        m_controls.CmdStop->click();
        m_controls.CmdNext->click();
        return;
    }
    seekTo(std::max<qint64>(0, fromSecond + seconds));
}

bool RemoteControl::canPlay() const
{
    if (playing())
        return true;
    return m_controls.CmdPlay->isEnabled() || (paused() && m_controls.CmdPause->isEnabled());
}

bool RemoteControl::canPause() const
{
    return m_controls.CmdPause->isEnabled();
}

bool RemoteControl::canStop() const
{
    return m_controls.CmdStop->isEnabled();
}

bool RemoteControl::canGoNext() const
{
    return m_controls.CmdNext->isEnabled();
}

bool RemoteControl::canGoPrevious() const
{
    return m_controls.CmdPrev->isEnabled();
}

bool RemoteControl::canSeek() const
{
    // With nothing playing there is nothing to seek in.
    return m_controls.StStatus->isEnabled() && (playing() || paused());
}
