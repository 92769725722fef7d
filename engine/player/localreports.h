// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/songs/songreports.h"

#include <memory>

class Mailbox;

// What a song's decoder on a thread of the window's process finds, posted to
// the device's mailbox.
//
// Threads: the song's decode thread.
class LocalReports : public SongReports
{
public:
    LocalReports(quint64 song, const QString &path, std::shared_ptr<Mailbox> mailbox);

    void opened(const SongSession::Medium &medium) override;
    void failed(const QString &reason) override;
    void playFailed(quint64 play, const QString &reason) override;
    void tagsRead(const SongTags &tags, const QByteArray &frontCover) override;

private:
    const quint64 m_song;
    const QString m_path;
    const std::shared_ptr<Mailbox> m_mailbox;
};
