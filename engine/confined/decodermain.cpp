// SPDX-License-Identifier: GPL-3.0-or-later
// orvatune-decoder: the confined decoder process. The window's process starts
// it with its end of a seqpacket socket as descriptor 3 (and standard error as
// its own), and hands it each song's descriptors and each feed's memory there.
// Before it reads a byte of a song it confines itself for good; it says how
// (Ready) and then serves the songs until the socket closes.
#include "engine/confined/confinement.h"
#include "engine/confined/decoderhost.h"
#include "engine/link/linkmessage.h"

#include <cstdio>
#include <sys/prctl.h>
#include <sys/socket.h>

namespace {
constexpr int Socket = 3;
constexpr int StandardError = 2;
} // namespace

int main()
{
    // Started through a descriptor's name (/proc/self/fd/N): named for what it is.
    ::prctl(PR_SET_NAME, "orvatune-decode", 0, 0, 0);
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(Socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        std::fputs("orvatune-decoder: started by Orvatune only (no socket at descriptor 3)\n", stderr);
        return 2;
    }
    const Confinement::Result confined = Confinement::confine({ StandardError, Socket }, Socket);
    LinkMessage ready(LinkMessage::Type::Ready);
    ready.add(std::int32_t(confined.seccomp ? 1 : 0))
        .add(std::int32_t(confined.landlockAbi))
        .add(QString::fromStdString(confined.error), 1024);
    if (!ready.send(Socket) || !confined.seccomp)
        return 1;
    return DecoderHost(Socket).serve();
}
