// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <map>
#include <memory>
#include <vector>

class DecodeSession;
class FeedMemory;
class LinkMessage;

// The confined decoder process's service: takes the window's messages on its
// one socket and runs each song it is handed on a thread of its own
// (DecodeSession over the descriptors that came with it), filling the feeds
// whose memory comes with each Fill. What the songs find goes back as messages
// (LinkReports); a song whose thread has ended is said to have ended, so that
// the window can tell a read stuck in the kernel from one that is merely slow.
//
// Threads: serve() on the process's main thread; each song on its own.
class DecoderHost
{
public:
    explicit DecoderHost(int socket);
    ~DecoderHost();

    // Until the socket closes (the window's process went); the exit status.
    int serve();

private:
    void openSong(LinkMessage &message, std::vector<int> &descriptors);
    void fill(LinkMessage &message, std::vector<int> &descriptors);
    void cancel(LinkMessage &message);

    const int m_socket;
    std::map<quint64, std::shared_ptr<DecodeSession>> m_songs;
    // The feeds' memories as the songs fill them, by the window's number.
    std::map<quint64, std::weak_ptr<FeedMemory>> m_feeds;
};
