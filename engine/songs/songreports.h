// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/songtags.h"
#include "engine/songs/songsession.h"

#include <QByteArray>
#include <QString>

// Where one song's decoder tells what it found: in the window's process, to the
// device's mailbox (the cover kept in the cover cache first); in the confined
// decoder process, as messages to the window's.
//
// Threads: the song's decode thread.
class SongReports
{
public:
    virtual ~SongReports() = default;
    virtual void opened(const SongSession::Medium &medium) = 0;
    virtual void failed(const QString &reason) = 0;
    // Reading `play`'s frames failed: nothing more of it plays.
    virtual void playFailed(quint64 play, const QString &reason) = 0;
    // What the song's tags say (no cover file named yet), and the bytes of its
    // embedded front cover (a JPEG or PNG; empty for none).
    virtual void tagsRead(const SongTags &tags, const QByteArray &frontCover) = 0;
};
