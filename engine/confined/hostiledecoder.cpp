// SPDX-License-Identifier: GPL-3.0-or-later
// Built into orvatune-decoder-hostile only, for the tests: never into the program.
#include "engine/link/linkmessage.h"

#include <QByteArray>
#include <QList>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

void tell(int socket, quint64 song, const QByteArray &what)
{
    LinkMessage(LinkMessage::Type::Failed)
        .add(std::uint64_t(song))
        .add(QString::fromUtf8(what), 1024)
        .send(socket);
}

} // namespace

bool behaveHostile(int socket, quint64 song, int descriptor)
{
    char head[256] = {};
    const ssize_t got = ::pread(descriptor, head, sizeof head - 1, 0);
    const QList<QByteArray> words = QByteArray(head, got > 0 ? int(got) : 0).trimmed().split(' ');
    if (words.size() < 2 || words[0] != "HOSTILE")
        return false;
    const QByteArray what = words[1];
    const QByteArray where = words.size() > 2 ? words[2] : QByteArray();
    if (what == "open") {
        const int file = ::open(where.constData(), O_RDONLY);
        char bytes[128] = {};
        const ssize_t read = file >= 0 ? ::read(file, bytes, sizeof bytes - 1) : -1;
        tell(socket, song, read > 0 ? QByteArray("read: ") + bytes : QByteArray("open refused"));
    } else if (what == "socket") {
        const int made = ::socket(AF_INET, SOCK_STREAM, 0);
        tell(socket, song, made >= 0 ? "socket made" : "socket refused");
    } else if (what == "connect") {
        const int made = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, where.constData(), sizeof address.sun_path - 1);
        const bool connected
            = made >= 0 && ::connect(made, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        tell(socket, song, connected ? "connected" : "connect refused");
    } else if (what == "exec") {
        char shell[] = "/bin/sh";
        char *arguments[] = { shell, nullptr };
        ::execve(shell, arguments, nullptr);
        tell(socket, song, "exec refused");
    } else if (what == "kill") {
        tell(socket, song, ::kill(::getppid(), SIGTERM) == 0 ? "killed" : "kill refused");
    } else if (what == "ptrace") {
        tell(socket, song,
            ::ptrace(PTRACE_ATTACH, ::getppid(), nullptr, nullptr) == 0 ? "traced" : "ptrace refused");
    } else if (what == "fork") {
        tell(socket, song, ::fork() >= 0 ? "forked" : "fork refused");
    } else if (what == "exec-memory") {
        void *page
            = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        tell(socket, song, page != MAP_FAILED ? "code mapped" : "code refused");
    } else if (what == "hang") {
        // A read that never returns: the song's thread never ends, whatever it is told.
        std::thread([] {
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
    } else if (what == "lie") {
        // A sound no output plays.
        LinkMessage(LinkMessage::Type::Opened)
            .add(std::uint64_t(song))
            .add(std::int32_t(1 << 30))
            .add(std::int32_t(300))
            .add(std::int64_t(-5))
            .send(socket);
    }
    return true;
}
