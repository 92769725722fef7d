// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/songs/songreports.h"

// What a song's decoder in the confined decoder process finds, sent to the
// window's process as messages (a cover in pieces).
//
// Threads: the song's decode thread.
class LinkReports : public SongReports
{
public:
    LinkReports(int socket, quint64 song);

    void opened(const SongSession::Medium &medium) override;
    void failed(const QString &reason) override;
    void playFailed(quint64 play, const QString &reason) override;
    void tagsRead(const SongTags &tags, const QByteArray &frontCover) override;

private:
    const int m_socket;
    const quint64 m_song;
};
