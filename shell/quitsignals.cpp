// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/quitsignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int sockets[2] = { -1, -1 }; // [0] written by the handler, [1] read by the notifier
const int quitSignals[] = { SIGTERM, SIGINT };

extern "C" void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full socket already holds a byte that will be read: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(sockets[0], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return; // the signals keep their default action and still end the program
    ::fcntl(sockets[0], F_SETFL, O_NONBLOCK);
    ::fcntl(sockets[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::received);

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : quitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : quitSignals)
        ::sigaction(signal, &action, nullptr);
    ::close(sockets[0]);
    ::close(sockets[1]);
    sockets[0] = sockets[1] = -1;
}

void QuitSignals::received()
{
    char bytes[16];
    while (::read(sockets[1], bytes, sizeof bytes) > 0) { }
    // As Exit: the last window closed ends the program. An open modal dialog
    // closes too, so its own event loop ends first.
    QApplication::closeAllWindows();
}
