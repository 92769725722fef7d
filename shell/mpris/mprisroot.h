// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

// Describes the player to the desktop with constant answers and hands the two commands to Mpris.
// No property here depends on what plays, so none has a change to announce.
class Mpris;

// org.mpris.MediaPlayer2: who the player is, Raise and Quit.
//
// Threads: UI thread only.
class MprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit MprisRoot(Mpris *mpris);

    QString Identity() const { return QStringLiteral("Orvatune"); }
    // The base name of the desktop file, without its ".desktop" suffix, as the interface asks.
    QString DesktopEntry() const { return QStringLiteral("orvatune"); }
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    // False, as the optional TrackList interface is not offered.
    bool HasTrackList() const { return false; }
    // No OpenUri: songs come from the playlists.
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    // Not owned: it is the parent, which deletes this adaptor.
    Mpris *m_mpris;
};
