// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <thread>

// Starts the threads of ours: the engine's loading thread, the song threads,
// the playlist worker. A start can fail when the system has no thread to give
// (the user's process limit, a pids cgroup's, memory for its stack): then
// std::system_error is thrown, as std::thread throws it, and each caller
// catches it and gives up only what the thread was for.
//
// Threads: any.
class ThreadStarter
{
public:
    // Runs `work` on a new thread named `name` (a literal of at most 15
    // characters; null: the program's name), for a look at the threads (top -H)
    // to tell.
    static std::thread start(const char *name, std::function<void()> work);

    // While one lives, every start fails as at the process limit: for the tests,
    // since the limit does not bind root, as which they may run.
    class Refusal
    {
    public:
        Refusal();
        ~Refusal();
        Refusal(const Refusal &) = delete;
        Refusal &operator=(const Refusal &) = delete;
    };
};
