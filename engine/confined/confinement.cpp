// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/confined/confinement.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/landlock.h>
#include <malloc.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The build says CONFINED_UNDER_SANITIZERS; the compiler, which of them.
// AddressSanitizer and ThreadSanitizer both reserve terabytes of shadow memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CONFINED_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CONFINED_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace Confinement {
namespace {

std::string systemError(const char *what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// Descriptors ---------------------------------------------------------------

bool closeAllBut(std::vector<int> keep, std::string *error)
{
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    for (const int descriptor : keep) {
        if (descriptor < 0 || ::fcntl(descriptor, F_GETFD) < 0) {
            *error = "a descriptor to keep is not open: " + std::to_string(descriptor);
            return false;
        }
        // The filter names each number below the limit.
        if (descriptor >= DescriptorLimit) {
            *error = "a descriptor to keep is not below " + std::to_string(DescriptorLimit);
            return false;
        }
    }
    unsigned int from = 0;
    for (size_t i = 0; i <= keep.size(); ++i) {
        const unsigned int to = i < keep.size() ? unsigned(keep[i]) : UINT_MAX;
        if (from < to && ::close_range(from, to - 1, 0) != 0) {
            if (errno != ENOSYS) {
                *error = systemError("close_range", errno);
                return false;
            }
            // Kernels before 5.9: every number below the descriptor limit
            // (the kernel's own ceiling, fs.nr_open, when it is unlimited).
            rlimit limit {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            const rlim_t ceiling = limit.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 20 : limit.rlim_cur;
            const rlim_t last = std::min<rlim_t>(ceiling, rlim_t(to));
            for (rlim_t descriptor = from; descriptor < last; ++descriptor)
                ::close(int(descriptor));
        }
        if (i < keep.size())
            from = unsigned(keep[i]) + 1;
    }
    // 0, 1 and 2 held open by /dev/null: a song's descriptor received later
    // never becomes "standard error".
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        for (int standard = 0; standard <= 2; ++standard)
            if (standard != null && !std::binary_search(keep.begin(), keep.end(), standard))
                ::dup2(null, standard);
        if (null > 2)
            ::close(null);
    }
    return true;
}

bool isConnectedLocalStream(int socketFd, std::string *error)
{
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof domain;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) {
        *error = systemError("the socket to keep", errno);
        return false;
    }
    length = sizeof type;
    ::getsockopt(socketFd, SOL_SOCKET, SO_TYPE, &type, &length);
    // A datagram socket could send to any named socket on the machine (a
    // message's address overrides its peer); stream and seqpacket ones only
    // ever reach their peer.
    if (domain != AF_UNIX || (type != SOCK_STREAM && type != SOCK_SEQPACKET)) {
        *error = "the socket to keep is not an AF_UNIX stream or seqpacket socket";
        return false;
    }
    sockaddr_storage peer {};
    length = sizeof peer;
    if (::getpeername(socketFd, reinterpret_cast<sockaddr *>(&peer), &length) != 0) {
        *error = "the socket to keep is not connected";
        return false;
    }
    return true;
}

bool isWritableFile(int descriptor)
{
    struct stat status = {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0
        && (flags & O_ACCMODE) != O_RDONLY;
}

// Threads of the process, from /proc; 0 when it cannot be read.
int threadCount()
{
    FILE *status = std::fopen("/proc/self/status", "re");
    if (!status)
        return 0;
    char line[256];
    int threads = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Threads: %d", &threads) == 1)
            break;
    std::fclose(status);
    return threads;
}

// Limits ----------------------------------------------------------------------

bool lowerLimit(int resource, rlim_t value, const char *name, std::string *error)
{
    rlimit limit {};
    if (::getrlimit(resource, &limit) != 0) {
        *error = systemError(name, errno);
        return false;
    }
    // Soft and hard alike, so that it is never raised again.
    const rlim_t lowered = std::min(limit.rlim_max, value);
    limit = { lowered, lowered };
    if (::setrlimit(resource, &limit) != 0) {
        *error = systemError(name, errno);
        return false;
    }
    return true;
}

bool setLimits(const std::vector<int> &keep, Result *result)
{
    std::string *error = &result->error;
#ifndef CONFINED_UNDER_ADDRESS_SANITIZER
    // AddressSanitizer and ThreadSanitizer reserve terabytes of shadow memory at
    // start: under any limit their next mapping fails, so their builds leave the
    // address space be.
    if (!lowerLimit(RLIMIT_AS, AddressSpaceLimit, "RLIMIT_AS", error))
        return false;
    result->addressSpaceLimit = AddressSpaceLimit;
#endif
    // A write past the file-size limit is killed by SIGXFSZ: with standard error
    // sent to a log file, the first message would end the process. The filter
    // alone then keeps writes to the kept descriptors.
    const bool keepsWritableFile = std::any_of(keep.begin(), keep.end(), isWritableFile);
    if (!keepsWritableFile && !lowerLimit(RLIMIT_FSIZE, 0, "RLIMIT_FSIZE", error))
        return false;
    return lowerLimit(RLIMIT_NOFILE, DescriptorLimit, "RLIMIT_NOFILE", error)
        && lowerLimit(RLIMIT_CORE, 0, "RLIMIT_CORE", error) // a song's bytes never land in a core file
        && lowerLimit(RLIMIT_MEMLOCK, 0, "RLIMIT_MEMLOCK", error)
        && lowerLimit(RLIMIT_MSGQUEUE, 0, "RLIMIT_MSGQUEUE", error)
        && lowerLimit(RLIMIT_LOCKS, 0, "RLIMIT_LOCKS", error)
        && lowerLimit(RLIMIT_RTPRIO, 0, "RLIMIT_RTPRIO", error);
}

// Landlock ----------------------------------------------------------------

// The ruleset as the newest kernels take it; Debian 12's headers end at ABI 2.
struct RulesetAttributes
{
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

constexpr std::uint64_t FsAccessAbi1 = (1ull << 13) - 1; // EXECUTE .. MAKE_SYM
constexpr std::uint64_t FsRefer = 1ull << 13; // ABI 2
constexpr std::uint64_t FsTruncate = 1ull << 14; // ABI 3
constexpr std::uint64_t FsIoctlDev = 1ull << 15; // ABI 5
constexpr std::uint64_t NetBindAndConnectTcp = (1ull << 0) | (1ull << 1); // ABI 4
constexpr std::uint64_t ScopeAbstractUnixSocketAndSignal = (1ull << 0) | (1ull << 1); // ABI 6

int landlockAbi()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : int(abi);
}

bool setNoNewPrivileges(std::string *error)
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *error = systemError("PR_SET_NO_NEW_PRIVS", errno);
        return false;
    }
    return true;
}

// Everything the kernel's ABI can take away, with no rule giving any of it back.
int restrictEverything(std::string *error)
{
    const int abi = landlockAbi();
    if (abi == 0)
        return 0;
    RulesetAttributes attributes;
    attributes.handledAccessFs
        = FsAccessAbi1 | (abi >= 2 ? FsRefer : 0) | (abi >= 3 ? FsTruncate : 0) | (abi >= 5 ? FsIoctlDev : 0);
    attributes.handledAccessNet = abi >= 4 ? NetBindAndConnectTcp : 0;
    attributes.scoped = abi >= 6 ? ScopeAbstractUnixSocketAndSignal : 0;
    // An older kernel refuses a longer structure: the one of its ABI.
    const size_t size = abi >= 6 ? sizeof attributes
        : abi >= 4               ? offsetof(RulesetAttributes, scoped)
                                 : offsetof(RulesetAttributes, handledAccessNet);
    const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, size, 0);
    if (ruleset < 0) {
        *error = systemError("landlock_create_ruleset", errno);
        return -1;
    }
    const long restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0);
    const int restrictError = errno;
    ::close(int(ruleset));
    if (restricted != 0) {
        *error = systemError("landlock_restrict_self", restrictError);
        return -1;
    }
    return abi;
}

// The filter ----------------------------------------------------------------

// The comparisons of an argument. libseccomp compares all 64 bits of the
// register, but an int argument (a descriptor, a signal) is the lower 32 bits
// to the kernel: close(3 + 2^32) closes 3. An int is compared by its lower half.
scmp_arg_cmp intIs(unsigned argument, int value)
{
    return { argument, SCMP_CMP_MASKED_EQ, 0xffffffffu, std::uint32_t(value) };
}
scmp_arg_cmp bitsAre(unsigned argument, std::uint64_t mask, std::uint64_t value)
{
    return { argument, SCMP_CMP_MASKED_EQ, mask, value };
}
[[maybe_unused]] scmp_arg_cmp is(unsigned argument, std::uint64_t value)
{
    return { argument, SCMP_CMP_EQ, value, 0 };
}

class Filter
{
public:
    explicit Filter(std::string *error)
        : m_context(seccomp_init(SCMP_ACT_KILL_PROCESS))
        , m_error(error)
    {
        if (!m_context)
            *m_error = "seccomp_init failed";
    }
    ~Filter()
    {
        if (m_context)
            seccomp_release(m_context);
    }
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    template <typename... Conditions> void allow(int call, Conditions... conditions)
    {
        add(SCMP_ACT_ALLOW, call, conditions...);
    }
    template <typename... Conditions> void answer(int error, int call, Conditions... conditions)
    {
        add(SCMP_ACT_ERRNO(unsigned(error)), call, conditions...);
    }

    bool load()
    {
        if (!m_context || !m_error->empty())
            return false;
        // Another architecture's calls (int 0x80, x32) are killed too; threads
        // that exist anyway are put under the same filter.
        int failure = seccomp_attr_set(m_context, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
        if (failure == 0)
            failure = seccomp_attr_set(m_context, SCMP_FLTATR_CTL_TSYNC, 1);
        if (failure == 0)
            failure = seccomp_load(m_context);
        if (failure != 0)
            *m_error = systemError("seccomp_load", -failure);
        return failure == 0;
    }

private:
    template <typename... Conditions> void add(uint32_t action, int call, Conditions... conditions)
    {
        if (!m_context || !m_error->empty())
            return;
        const scmp_arg_cmp comparisons[] = { conditions..., scmp_arg_cmp {} };
        const int failure
            = seccomp_rule_add_array(m_context, action, call, unsigned(sizeof...(conditions)), comparisons);
        if (failure != 0) {
            char *name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, call);
            *m_error = systemError(("a rule for " + std::string(name ? name : "a call")).c_str(), -failure);
            std::free(name);
        }
    }

    scmp_filter_ctx m_context;
    std::string *m_error;
};

// The kernel's name of the calling thread's CPU clock: MAKE_THREAD_CPUCLOCK(0,
// CPUCLOCK_SCHED) in its posix-timers.h.
constexpr int CallingThreadCpuClock = -2;

// Each call decoding needs, and why.
bool loadFilter(int socketFd, bool stderrKept, std::string *error)
{
    Filter filter(error);

    // The song's bytes, from the descriptor handed over: FileSource reads and
    // seeks; fstat() for its size (glibc's fstat() is newfstatat(fd, "",
    // AT_EMPTY_PATH): the flag is required, but a path given with it is still
    // looked up, so it could tell whether a file exists, never what it holds).
    filter.allow(SCMP_SYS(read));
    filter.allow(SCMP_SYS(pread64));
    filter.allow(SCMP_SYS(readv));
    filter.allow(SCMP_SYS(lseek));
    filter.allow(SCMP_SYS(fstat));
    filter.allow(SCMP_SYS(newfstatat), bitsAre(3, AT_EMPTY_PATH, AT_EMPTY_PATH));

    // Memory: malloc (brk, and mmap for large blocks and threads' arenas, their
    // guard pages by mprotect, given back by munmap and madvise, grown by
    // mremap); the ring as a MAP_SHARED mapping of the memfd handed over. Never
    // executable: no code can be added to the process.
    filter.allow(SCMP_SYS(brk));
    filter.allow(SCMP_SYS(mmap), bitsAre(2, PROT_EXEC, 0));
    filter.allow(SCMP_SYS(mprotect), bitsAre(2, PROT_EXEC, 0));
    filter.allow(SCMP_SYS(munmap));
    filter.allow(SCMP_SYS(mremap));
    filter.allow(SCMP_SYS(madvise));

    // Threads: std::thread is clone() with CLONE_THREAD and no new namespace;
    // glibc tries clone3() first and falls back to clone() on ENOSYS (clone3's
    // flags sit in memory, where the filter cannot look). A new thread
    // registers its robust futex list and its rseq area; std::mutex and
    // condition variables are futexes; a thread ends with exit.
    constexpr std::uint64_t newNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
        | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
    filter.allow(SCMP_SYS(clone), bitsAre(0, CLONE_THREAD | newNamespaces, CLONE_THREAD));
    filter.answer(ENOSYS, SCMP_SYS(clone3));
    filter.allow(SCMP_SYS(set_robust_list));
    filter.allow(SCMP_SYS(rseq));
    filter.allow(SCMP_SYS(futex));
    filter.allow(SCMP_SYS(sched_yield));
    filter.allow(SCMP_SYS(gettid));
    filter.allow(SCMP_SYS(getpid));
    filter.allow(SCMP_SYS(exit));
    filter.allow(SCMP_SYS(exit_group));
    // pthread_setname_np() for the calling thread (another's goes through /proc).
    filter.allow(SCMP_SYS(prctl), intIs(0, PR_SET_NAME));

    // Signals within the process: glibc blocks them around a thread's start and
    // in raise(); abort() and a failed assertion raise SIGABRT with tgkill(),
    // to this process only; handlers installed before (the sanitizers') return
    // through rt_sigreturn, on the stack sigaltstack gives them.
    filter.allow(SCMP_SYS(rt_sigprocmask));
    filter.allow(SCMP_SYS(rt_sigreturn));
    filter.allow(SCMP_SYS(sigaltstack));
    filter.allow(SCMP_SYS(tgkill), intIs(0, ::getpid()));
    // The first pthread_create() installs glibc's handler of SIGSETXID (and the
    // first pthread_cancel() that of SIGCANCEL): its own two real-time signals,
    // below the SIGRTMIN it leaves to programs. No other handler can be set.
    filter.allow(SCMP_SYS(rt_sigaction), intIs(0, SIGRTMIN - 1));
    filter.allow(SCMP_SYS(rt_sigaction), intIs(0, SIGRTMIN - 2));

    // Clocks and waits: the vDSO answers most clock reads, the CPU-time clocks
    // and a vDSO-less kernel need the calls; sleeps, timed waits; a sleep
    // interrupted by a stop (SIGSTOP, then SIGCONT) goes on by restart_syscall.
    filter.allow(SCMP_SYS(clock_gettime));
    filter.allow(SCMP_SYS(clock_getres));
    filter.allow(SCMP_SYS(gettimeofday));
    filter.allow(SCMP_SYS(clock_nanosleep));
    filter.allow(SCMP_SYS(nanosleep));
    filter.allow(SCMP_SYS(restart_syscall));
    // limitThreadCpu(): a timer on the calling thread's CPU clock (glibc hands
    // the kernel CLOCK_THREAD_CPUTIME_ID as the clock of thread 0, "itself",
    // -2) whose signal is SIGKILL; no other clock.
    filter.allow(SCMP_SYS(timer_create), intIs(0, CLOCK_THREAD_CPUTIME_ID));
    filter.allow(SCMP_SYS(timer_create), intIs(0, CallingThreadCpuClock));
    filter.allow(SCMP_SYS(timer_settime));
    filter.allow(SCMP_SYS(timer_delete));
    // libstdc++'s std::random_device, hash seeds.
    filter.allow(SCMP_SYS(getrandom));

    // The one socket: messages and the descriptors they carry (SCM_RIGHTS).
    filter.allow(SCMP_SYS(sendmsg), intIs(0, socketFd));
    filter.allow(SCMP_SYS(recvmsg), intIs(0, socketFd));
    // Standard error: messages, glibc's own (a heap found broken) by writev.
    if (stderrKept) {
        filter.allow(SCMP_SYS(write), intIs(0, STDERR_FILENO));
        filter.allow(SCMP_SYS(writev), intIs(0, STDERR_FILENO));
    }
    // A song's descriptor is closed when done; the socket and standard error
    // never, lest a descriptor received later take their number (and the rules
    // above with it). Every number the process can hold is below the
    // descriptor limit: each is named (close(-1) of an error path answered).
    for (int descriptor = 0; descriptor < DescriptorLimit; ++descriptor) {
        if (descriptor == socketFd || (stderrKept && descriptor == STDERR_FILENO))
            filter.answer(EPERM, SCMP_SYS(close), intIs(0, descriptor));
        else
            filter.allow(SCMP_SYS(close), intIs(0, descriptor));
    }
    filter.answer(EBADF, SCMP_SYS(close), intIs(0, -1));

#ifdef CONFINED_UNDER_SANITIZERS
    // The test builds' sanitizers, as measured in a confined process that runs
    // well: AddressSanitizer reads a new thread's stack bounds with
    // pthread_getattr_np(), which asks for its CPU affinity; UndefinedBehavior-
    // Sanitizer's check of a dynamic type first sees whether the 16 bytes before
    // a vtable can be read by writing them into a pipe of its own. A report
    // asks whether standard error is a terminal (answered no), then reads
    // /proc/self/maps and starts the symbolizer: there the filter kills it.
    filter.allow(SCMP_SYS(sched_getaffinity));
    filter.allow(SCMP_SYS(pipe2), intIs(1, 0));
    filter.allow(SCMP_SYS(write), is(2, 16));
    filter.answer(ENOTTY, SCMP_SYS(ioctl), intIs(0, STDERR_FILENO), intIs(1, TCGETS));
#endif

    return filter.load();
}

} // namespace

int restrictWithLandlock(std::string *error)
{
    if (!setNoNewPrivileges(error))
        return -1;
    return restrictEverything(error);
}

Result confine(const std::vector<int> &keep, int socketFd, Landlock landlock)
{
    Result result;
    std::vector<int> kept = keep;
    if (std::find(kept.begin(), kept.end(), socketFd) == kept.end())
        kept.push_back(socketFd);
    const bool stderrKept = std::find(kept.begin(), kept.end(), STDERR_FILENO) != kept.end();

    if (threadCount() > 1) {
        result.error = "the process already has threads: confine it before it starts one";
        return result;
    }
    // One malloc arena for every thread. glibc gives a thread's arena back by
    // first reading /proc/sys/vm/overcommit_memory (an open() the filter kills),
    // and each arena reserves 64 MiB of the limited address space.
    ::mallopt(M_ARENA_MAX, 1);
    if (!isConnectedLocalStream(socketFd, &result.error) || !closeAllBut(kept, &result.error)
        || !setLimits(kept, &result) || !setNoNewPrivileges(&result.error))
        return result;
    result.landlockAbi = landlockAbi();
    if (landlock == Landlock::WhereKernelHasIt) {
        const int used = restrictEverything(&result.error);
        if (used < 0)
            return result;
        result.landlock = used > 0;
    }
    result.seccomp = loadFilter(socketFd, stderrKept, &result.error);
#ifdef CONFINED_UNDER_SANITIZERS
    result.sanitizers = true;
#endif
    return result;
}

namespace {

// The calling thread's CPU-time timer, made on its first limit, deleted with it.
class ThreadCpuTimer
{
public:
    ~ThreadCpuTimer()
    {
        if (m_made)
            ::timer_delete(m_timer);
    }
    bool arm(int seconds)
    {
        if (!m_made && seconds <= 0)
            return true;
        if (!m_made) {
            sigevent event {};
            event.sigev_notify = SIGEV_SIGNAL;
            event.sigev_signo = SIGKILL;
            if (::timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &m_timer) != 0)
                return false;
            m_made = true;
        }
        itimerspec when {};
        when.it_value.tv_sec = std::max(seconds, 0);
        return ::timer_settime(m_timer, 0, &when, nullptr) == 0;
    }

private:
    timer_t m_timer {};
    bool m_made = false;
};

thread_local ThreadCpuTimer threadCpuTimer;

} // namespace

bool limitThreadCpu(int seconds)
{
    return threadCpuTimer.arm(seconds);
}

} // namespace Confinement
