// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// A word that a thread sleeps on until another one changes it: the wake-up of a
// song's decoder and of its play's thread. notify() takes no lock and allocates
// nothing, so the output's real-time thread may call it (when its ring runs
// short); it is a futex that is not private to the process, so a word in memory
// shared with another process works too.
//
// Threads: any.
class WakeWord
{
public:
    // What to pass to wait(): read it before looking at what the waiter waits for.
    std::uint32_t value() const noexcept { return m_word.load(std::memory_order_acquire); }

    // Rouses every thread waiting on the word.
    void notify() noexcept
    {
        m_word.fetch_add(1, std::memory_order_acq_rel);
        ::syscall(SYS_futex, address(), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
    }

    // Sleeps until the word is no longer `seen`, at most `timeoutMs` (-1: no bound).
    void wait(std::uint32_t seen, qint64 timeoutMs) const noexcept
    {
        if (timeoutMs == 0 || value() != seen)
            return;
        timespec timeout {};
        timeout.tv_sec = static_cast<time_t>(timeoutMs / 1000);
        timeout.tv_nsec = static_cast<long>((timeoutMs % 1000) * 1000000);
        ::syscall(SYS_futex, address(), FUTEX_WAIT, seen, timeoutMs < 0 ? nullptr : &timeout, nullptr, 0);
    }

private:
    std::uint32_t *address() const noexcept
    {
        static_assert(
            sizeof(m_word) == sizeof(std::uint32_t) && std::atomic<std::uint32_t>::is_always_lock_free);
        return reinterpret_cast<std::uint32_t *>(const_cast<std::atomic<std::uint32_t> *>(&m_word));
    }

    std::atomic<std::uint32_t> m_word { 0 };
};
