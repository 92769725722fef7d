// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/confined/linkreports.h"

#include "engine/link/linklimits.h"
#include "engine/link/linkmessage.h"

#include <algorithm>

LinkReports::LinkReports(int socket, quint64 song)
    : m_socket(socket)
    , m_song(song)
{
}

void LinkReports::opened(const SongSession::Medium &medium)
{
    LinkMessage(LinkMessage::Type::Opened)
        .add(std::uint64_t(m_song))
        .add(std::int32_t(medium.sampleRate))
        .add(std::int32_t(medium.channels))
        .add(std::int64_t(medium.lengthFrames))
        .send(m_socket);
}

void LinkReports::failed(const QString &reason)
{
    LinkMessage(LinkMessage::Type::Failed)
        .add(std::uint64_t(m_song))
        .add(reason, LinkLimits::ReasonBytes)
        .send(m_socket);
}

void LinkReports::playFailed(quint64 play, const QString &reason)
{
    LinkMessage(LinkMessage::Type::PlayFailed)
        .add(std::uint64_t(m_song))
        .add(std::uint64_t(play))
        .add(reason, LinkLimits::ReasonBytes)
        .send(m_socket);
}

void LinkReports::tagsRead(const SongTags &tags, const QByteArray &frontCover)
{
    const QByteArray cover = frontCover.size() <= LinkLimits::CoverBytes ? frontCover : QByteArray();
    // The cover first, so that the tags find it whole.
    for (qsizetype at = 0; at < cover.size(); at += LinkLimits::CoverPieceBytes)
        LinkMessage(LinkMessage::Type::Cover)
            .add(std::uint64_t(m_song))
            .add(std::uint64_t(cover.size()))
            .add(cover.mid(at, LinkLimits::CoverPieceBytes))
            .send(m_socket);
    LinkMessage(LinkMessage::Type::Tags)
        .add(std::uint64_t(m_song))
        .add(std::int32_t(tags.trackNumber))
        .add(tags.title, LinkLimits::FieldBytes)
        .add(tags.artist, LinkLimits::FieldBytes)
        .add(tags.album, LinkLimits::FieldBytes)
        .add(tags.albumArtist, LinkLimits::FieldBytes)
        .add(tags.genre, LinkLimits::FieldBytes)
        .send(m_socket);
}
