// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/mpris/mprisplayer.h"

#include "shell/mpris/mpris.h"
#include "shell/remotecontrol.h"

// Turns property reads and method calls from the bus into calls on the Mpris object that is also
// this adaptor's parent, and keeps no player state of its own. Volume, metadata, position and
// seeking go to Mpris itself; the transport commands and the Can* reads go to its RemoteControl.
MprisPlayer::MprisPlayer(Mpris *mpris)
    : QDBusAbstractAdaptor(mpris)
    , m_mpris(mpris)
{
    // Only an adaptor's own signals reach the bus under its interface, so the one from Mpris is
    // emitted again here.
    connect(mpris, &Mpris::seeked, this, [this](qint64 position) { Q_EMIT Seeked(position); });
}

QString MprisPlayer::PlaybackStatus() const
{
    return m_mpris->playbackStatus();
}

QVariantMap MprisPlayer::Metadata() const
{
    return m_mpris->metadata();
}

double MprisPlayer::Volume() const
{
    return m_mpris->volume();
}

void MprisPlayer::setVolume(double volume)
{
    m_mpris->setVolume(volume);
}

qlonglong MprisPlayer::Position() const
{
    return m_mpris->position();
}

bool MprisPlayer::CanGoNext() const
{
    return m_mpris->remote().canGoNext();
}

bool MprisPlayer::CanGoPrevious() const
{
    return m_mpris->remote().canGoPrevious();
}

bool MprisPlayer::CanPlay() const
{
    // Also true while a song plays, when Play has nothing to do.
    return m_mpris->remote().canPlay();
}

bool MprisPlayer::CanPause() const
{
    return m_mpris->remote().canPause();
}

bool MprisPlayer::CanSeek() const
{
    return m_mpris->remote().canSeek();
}

void MprisPlayer::Play()
{
    m_mpris->remote().play();
}

void MprisPlayer::Pause()
{
    // Does nothing unless a song plays, so a repeated Pause cannot resume it.
    m_mpris->remote().pause();
}

void MprisPlayer::PlayPause()
{
    m_mpris->remote().playPause();
}

void MprisPlayer::Stop()
{
    m_mpris->remote().stop();
}

void MprisPlayer::Next()
{
    m_mpris->remote().next();
}

void MprisPlayer::Previous()
{
    m_mpris->remote().previous();
}

void MprisPlayer::Seek(qlonglong Offset)
{
    // Relative and in microseconds: -5000000 asks for five seconds back.
    m_mpris->seek(Offset);
}

void MprisPlayer::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    m_mpris->setPosition(TrackId, Position);
}
