// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/songtags.h"
#include "engine/songs/songsession.h"

#include <QByteArray>
#include <atomic>
#include <memory>

class DecoderProcess;
class FeedWriter;
class SongReports;

// A song decoded in the confined decoder process: the window's process opens
// its file (the same non-blocking open of a regular file as ever) and hands the
// descriptor over, with the memory of each feed it is to fill. What the
// process says of it is taken within bounds (a medium no output plays, a cover
// larger than a cover, a report about another play are not believed) and
// passed on to the device (its SongReports). When the process goes, the song
// fails once: its open as any unreadable song's does, or the play it was
// filling.
//
// Threads: start() on a thread of the window's process that may wait (the
// open); the reports on the process's reader thread; the rest on any thread.
class ConfinedSession : public SongSession, public std::enable_shared_from_this<ConfinedSession>
{
public:
    ConfinedSession(quint64 id, const QString &path, int maxChannels, std::unique_ptr<SongReports> reports);
    ~ConfinedSession() override;

    // Opens the song and hands it to `process`; with none (*why), the song fails.
    void start(const std::shared_ptr<DecoderProcess> &process, const QString &why);

    bool fill(
        std::shared_ptr<FeedWriter> feed, quint64 play, qint64 firstFrame, bool joining = false) override;
    bool isJoined() const override;
    void cancel() override;
    bool cancelUnlessJoined() override;

    // What the process says of the song.
    void opened(int rate, int channels, qint64 lengthFrames);
    void failed(const QString &reason);
    void playFailed(quint64 play, const QString &reason);
    void coverPiece(quint64 size, const QByteArray &piece);
    void tagsRead(const SongTags &tags);
    // Its thread there has ended.
    void ended();
    // The process went (`reason` says how).
    void lost(const QString &reason);

private:
    void failOpen(const QString &reason);

    const int m_maxChannels;
    // Under lock().
    std::weak_ptr<DecoderProcess> m_process;
    std::shared_ptr<FeedWriter> m_filling;
    quint64 m_fillingPlay = 0;
    bool m_joined = false;
    // The reader thread's: the front cover as it comes.
    QByteArray m_cover;
    quint64 m_coverSize = 0;
};
