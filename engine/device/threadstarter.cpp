// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/threadstarter.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <system_error>

namespace {
// Counts the living Refusal objects so that they can overlap: with two alive, destroying one
// leaves 1 and start() still throws.
std::atomic<int> refusals = 0;
} // namespace

std::thread ThreadStarter::start(const char *name, std::function<void()> work)
{
    if (refusals.load(std::memory_order_relaxed) > 0)
        throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
    // Only the pointer `name` is captured, and the new thread reads it later, so the text must
    // outlive this call.
    return std::thread([name, work = std::move(work)]() mutable {
        if (name)
            pthread_setname_np(pthread_self(), name);
        work();
    });
}

ThreadStarter::Refusal::Refusal()
{
    refusals.fetch_add(1, std::memory_order_relaxed);
}

ThreadStarter::Refusal::~Refusal()
{
    refusals.fetch_sub(1, std::memory_order_relaxed);
}
