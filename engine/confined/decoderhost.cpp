// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/confined/decoderhost.h"

#include "engine/confined/confinement.h"
#include "engine/confined/linkreports.h"
#include "engine/link/feedmemory.h"
#include "engine/link/feedwriter.h"
#include "engine/link/linkmessage.h"
#include "engine/songs/decodesession.h"
#include "engine/sources/filesource.h"

#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// The most channels a feed of ours has (the outputs' own bound).
constexpr int MaxChannels = 8;

void closeAll(std::vector<int> &descriptors)
{
    for (int descriptor : descriptors)
        ::close(descriptor);
    descriptors.clear();
}

} // namespace

DecoderHost::DecoderHost(int socket)
    : m_socket(socket)
{
}

DecoderHost::~DecoderHost() = default;

int DecoderHost::serve()
{
    while (std::optional<LinkMessage::Received> received = LinkMessage::receive(m_socket)) {
        LinkMessage &message = received->message;
        switch (message.type()) {
        case LinkMessage::Type::OpenSong:
            openSong(message, received->descriptors);
            break;
        case LinkMessage::Type::Fill:
            fill(message, received->descriptors);
            break;
        case LinkMessage::Type::Cancel:
            cancel(message);
            break;
        default:
            break;
        }
        closeAll(received->descriptors);
    }
    // The window's process went (or sent what is no message): so do we, songs and all.
    return 0;
}

#ifdef ORVATUNE_HOSTILE_DECODER
// The tests' stand-in for a decoder a song has taken over: a song that begins
// "HOSTILE <what> <where>" makes it try that instead of decoding, and say what
// it got (a confined process is killed before it can); true when it did.
bool behaveHostile(int socket, quint64 song, int descriptor);
#endif

void DecoderHost::openSong(LinkMessage &message, std::vector<int> &descriptors)
{
    std::uint64_t song = 0;
    if (!message.take(&song) || !message.wholeRead() || descriptors.size() != 2 || m_songs.count(song))
        return;
#ifdef ORVATUNE_HOSTILE_DECODER
    if (behaveHostile(m_socket, song, descriptors.front()))
        return;
#endif
    // One descriptor for the decoder, one for the tags: each source reads at a
    // position of its own.
    auto sources = std::make_shared<std::vector<int>>(descriptors);
    descriptors.clear();
    const auto opener = [sources](const QString &, QString *error) -> std::unique_ptr<ByteSource> {
        if (sources->empty()) {
            *error = QStringLiteral("The song was read already");
            return nullptr;
        }
        const int descriptor = sources->front();
        sources->erase(sources->begin());
        return FileSource::fromDescriptor(descriptor, error);
    };
    auto session = std::make_shared<DecodeSession>(song, QStringLiteral("song %1").arg(song), MaxChannels,
        std::make_unique<LinkReports>(m_socket, song), opener);
    session->setCpuLimit([](int seconds) { Confinement::limitThreadCpu(seconds); });
    m_songs[song] = session;
    std::thread([session, sources, socket = m_socket, song] {
        pthread_setname_np(pthread_self(), "orvatune-song");
        session->run();
        for (int descriptor : *sources)
            ::close(descriptor);
        LinkMessage(LinkMessage::Type::Ended).add(std::uint64_t(song)).send(socket);
    }).detach();
}

void DecoderHost::fill(LinkMessage &message, std::vector<int> &descriptors)
{
    std::uint64_t song = 0;
    std::uint64_t feed = 0;
    std::uint64_t play = 0;
    std::int64_t firstFrame = 0;
    std::int32_t joining = 0;
    if (!message.take(&song) || !message.take(&feed) || !message.take(&play) || !message.take(&firstFrame)
        || !message.take(&joining) || !message.wholeRead() || descriptors.size() != 1)
        return;
    const auto found = m_songs.find(song);
    if (found == m_songs.end())
        return;
    std::shared_ptr<FeedMemory> memory = m_feeds[feed].lock();
    if (!memory) {
        memory = FeedMemory::attach(descriptors.front());
        descriptors.clear();
        if (!memory)
            return;
        m_feeds[feed] = memory;
    }
    auto writer = std::make_shared<FeedWriter>(memory, [socket = m_socket, feed] {
        LinkMessage(LinkMessage::Type::Watch).add(std::uint64_t(feed)).send(socket);
    });
    found->second->fill(std::move(writer), play, firstFrame, joining != 0);
    std::erase_if(m_feeds, [](const auto &entry) { return entry.second.expired(); });
}

void DecoderHost::cancel(LinkMessage &message)
{
    std::uint64_t song = 0;
    if (!message.take(&song) || !message.wholeRead())
        return;
    const auto found = m_songs.find(song);
    if (found == m_songs.end())
        return;
    found->second->cancel();
    m_songs.erase(found);
}
