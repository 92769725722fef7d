// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/localreports.h"

#include "engine/player/mailbox.h"
#include "engine/tags/covercache.h"
#include "engine/tags/readsongtags.h"

namespace {
// A text of its own for a report: its data is shared with no string of this
// thread, so that only the device's thread ever drops it. (ThreadSanitizer
// cannot see the ordering of a count dropped inside the uninstrumented Qt.)
QString ownCopy(const QString &text)
{
    return QString(text.constData(), text.size());
}
} // namespace

LocalReports::LocalReports(quint64 song, const QString &path, std::shared_ptr<Mailbox> mailbox)
    : m_song(song)
    , m_path(ownCopy(path))
    , m_mailbox(std::move(mailbox))
{
}

void LocalReports::opened(const SongSession::Medium &medium)
{
    m_mailbox->post(
        [song = m_song, medium](Mailbox::Listener &listener) { listener.songOpened(song, medium); });
}

void LocalReports::failed(const QString &reason)
{
    m_mailbox->post([song = m_song, reason = ownCopy(reason)](
                        Mailbox::Listener &listener) { listener.songFailed(song, reason); });
}

void LocalReports::playFailed(quint64 play, const QString &reason)
{
    m_mailbox->post(
        [play, reason = ownCopy(reason)](Mailbox::Listener &listener) { listener.playFailed(play, reason); });
}

// The cover is kept here, on the song's thread: writing a file can wait.
void LocalReports::tagsRead(const SongTags &tags, const QByteArray &frontCover)
{
    SongTags found = tags;
    nameCover(&found, frontCover, m_path, CoverCache::user());
    m_mailbox->post([song = m_song, found = std::move(found)](
                        Mailbox::Listener &listener) { listener.tagsFound(song, found); });
}
