// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the process that parses songs may still do once it has confined itself:
// read, seek and map the descriptors it holds or is handed, use memory, threads,
// clocks and futexes, talk over its one socket and write to standard error.
// Anything else (opening a file, making a socket, connecting, executing, tracing,
// signalling another process, forking, mapping code) kills it, so that a song
// that takes over its decoder reaches nothing of the user's.
//
// Threads: confine() before the process starts a thread; limitThreadCpu() on
// any thread, for itself.
namespace Confinement {

struct Result
{
    bool seccomp = false; // the system-call filter is in force
    bool landlock = false; // Landlock took the file system, TCP, signals, abstract sockets
    int landlockAbi = 0; // the kernel's Landlock ABI; 0 without Landlock
    std::uint64_t addressSpaceLimit = 0; // RLIMIT_AS in bytes; 0: left as it was (AddressSanitizer)
    // A sanitizer build: the filter also lets through what their runtimes do
    // (confinement.cpp says what); their reports are cut short by it.
    bool sanitizers = false;
    std::string error; // why it failed; the process is then not confined
};

// Up to what the address space is limited: a decoder that allocates without
// bound fails its allocation instead of taking the user's memory.
constexpr std::uint64_t AddressSpaceLimit = 512ull * 1024 * 1024;
// The descriptors the process may hold at once (received ones included).
constexpr int DescriptorLimit = 32;

enum class Landlock {
    WhereKernelHasIt,
    Skip, // as on a kernel without it: the tests see the filter guard alone
};

// Confines the calling process for good, before it reads a byte of a song:
//  - closes every descriptor but `keep` (0, 1 and 2 that are not kept point at
//    /dev/null, so that no descriptor received later takes their numbers);
//  - limits the address space, the descriptors, file sizes (when nothing kept is
//    a file open for writing), core files, locked memory and message queues;
//  - sets PR_SET_NO_NEW_PRIVS;
//  - where the kernel has Landlock, removes all file-system access and, where
//    its ABI has them, TCP and the abstract sockets and signals beyond the
//    process;
//  - loads the system-call filter, which kills the process on any call that is
//    not decoding's (its list is in confinement.cpp, with the reason for each).
// The descriptors kept must be below DescriptorLimit. `socketFd`, a connected
// AF_UNIX stream or seqpacket socket among `keep`, is the one descriptor it may
// sendmsg() and recvmsg() on (send() and recv() are other calls, not allowed);
// standard error, when kept, the one it may write to. Neither can be closed
// (close() answers EPERM), so that their numbers stay theirs. A thread is named
// from itself only (PR_SET_NAME). All threads share one malloc arena.
//
// What reads a file on its first use must have had it before: Qt's logging
// (qtlogging.ini: log a line first), setlocale() and the strerror() texts of
// the locale it sets, localtime_r() (/etc/localtime: tzset() first; localtime()
// and ctime() look at it again each time). Some calls are not decoding's at
// all: std::thread::hardware_concurrency() (it reads /sys), poll(), naming
// another thread than the caller. Each of these kills it.
//
// Fails, with `error` set and seccomp false, when the filter cannot be loaded
// or an earlier step fails; a process that is already multi-threaded is
// refused. A kernel without Landlock is no failure: landlock is false.
Result confine(const std::vector<int> &keep, int socketFd, Landlock landlock = Landlock::WhereKernelHasIt);

// Kills the process once the calling thread has used `seconds` more of CPU
// time from now (a song that decodes for ever); called again, the count starts
// anew (the next song); `seconds` <= 0 lifts the limit. False when the timer
// cannot be set. The timer goes with the thread.
bool limitThreadCpu(int seconds);

// The Landlock step of confine() alone, with the PR_SET_NO_NEW_PRIVS that it
// needs: what Landlock guards when the filter lets a call through. Returns the
// ABI used, 0 where the kernel has no Landlock, -1 on failure (*error says why).
int restrictWithLandlock(std::string *error);

} // namespace Confinement
