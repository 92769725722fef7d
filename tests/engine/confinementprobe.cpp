// SPDX-License-Identifier: GPL-3.0-or-later
// A process that confines itself as the decoder process does, then does one
// thing (argv[1]) that a decoder may or may not do; tst_confinement starts it
// once for each and looks at how it ends.
//
// Descriptor 3 is its socket to the test (SOCK_SEQPACKET). It says "confined
// ..." (or "failed <why>" and exits 90); the test answers "go" with the
// descriptors the case uses (SCM_RIGHTS): the song twice, a memfd, and an
// extra one (a pipe's write end, or a socket not connected). The case's report
// comes last; a case that the filter kills never sends one.
//
// argv[2], the layers: "full" (confine()), "without-landlock" (as on a kernel
// without it), "landlock-only" (Landlock alone, no filter: what it guards
// itself), "threaded" (confine() after a thread started: refused).
#include "engine/confined/confinement.h"
#include "engine/decoding/decoder.h"
#include "engine/decoding/opendecoder.h"
#include "engine/decoding/resampler.h"
#include "engine/sources/filesource.h"
#include "engine/tags/tagreader.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each run follows one path: main() looks the case up by name, puts on the layers asked for,
// reports them, waits in receive() for the descriptors, calls the case and sends the string it
// returns. The cases share no state but this socket and the handed descriptors, so each needs a
// fresh process. Most system call cases answer through errnoReport(), so a refused call and one
// let through both come back as text, and a killed process shows by its silence.
constexpr int Socket = 3;
constexpr int MaxHanded = 4;

// SOCK_SEQPACKET keeps message borders, so each call reaches the test as one whole report.
// MSG_NOSIGNAL keeps a vanished test from ending the probe with SIGPIPE, which would look like a
// kill by the filter. The result is not looked at.
void send(const std::string &text)
{
    // iovec has no const form; sendmsg() only reads the bytes, so casting the const away changes
    // nothing in the text.
    iovec part { const_cast<char *>(text.data()), text.size() };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ::sendmsg(Socket, &message, MSG_NOSIGNAL);
}

struct Handed
{
    // -1 means not handed over. The order of the fields is the order in which the test must send
    // the descriptors, as receive() fills them by position.
    int song = -1;
    int songAgain = -1;
    int memfd = -1;
    int extra = -1;
};

Handed receive()
{
    char text[16];
    iovec part { text, sizeof text };
    // The CMSG macros read this buffer as cmsghdr structures, so it needs their alignment and not
    // that of char.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxHanded)];
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    Handed handed;
    // Zero means the test closed its end and a negative count an error; both end the probe with
    // 91, apart from the 90 of a failed confinement.
    if (::recvmsg(Socket, &message, MSG_CMSG_CLOEXEC) <= 0)
        std::exit(91);
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        int descriptors[MaxHanded] = { -1, -1, -1, -1 };
        // The length in the header counts the header too, so CMSG_LEN(0) is taken off: four
        // descriptors leave 16 bytes. Control space for MaxHanded descriptors bounds the copy to
        // the array, and with fewer of them the rest stay -1.
        std::memcpy(descriptors, CMSG_DATA(header), header->cmsg_len - CMSG_LEN(0));
        handed = { descriptors[0], descriptors[1], descriptors[2], descriptors[3] };
    }
    return handed;
}

// Reads errno itself, so no other call that may set it can come between the system call and this
// one. Callers that already know of a failure pass -1. A getrandom() of 16 bytes gives "returned
// 16".
std::string errnoReport(long result)
{
    return result < 0 ? "errno " + std::to_string(errno) : "returned " + std::to_string(result);
}

// Counts only the time this thread spent running: sleeping or waiting for a lock adds almost
// nothing, which the CPU limit cases build on.
double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void spinFor(double seconds)
{
    const double end = threadCpuSeconds() + seconds;
    // volatile makes every addition a real store; without it the compiler could drop the inner
    // loop.
    volatile unsigned long sink = 0;
    // The clock is read once per 100000 additions, so the spin overshoots by up to one such batch.
    while (threadCpuSeconds() < end)
        for (int i = 0; i < 100000; ++i)
            sink = sink + i;
}

// What decoding does ----------------------------------------------------------

std::string threads(const Handed &)
{
    std::mutex mutex;
    std::condition_variable changed;
    int turn = 0;
    std::vector<std::thread> workers;
    for (int id = 0; id < 4; ++id)
        workers.emplace_back([&, id] {
            // Each thread its own malloc arena.
            std::vector<std::vector<char>> blocks;
            // Blocks of 1000 to 100000 bytes, about 5 MB for each thread and kept until it ends,
            // so that the heaps have to grow.
            for (int i = 0; i < 100; ++i)
                blocks.emplace_back(size_t(1000 + i * 1000), char(id));
            for (int round = 0; round < 50; ++round) {
                std::unique_lock lock(mutex);
                // The turn goes round in the order of the ids: thread 2 runs at turns 2, 6, 10 and
                // so on. With 4 threads of 50 rounds the count ends at 200.
                changed.wait(lock, [&] { return turn % 4 == id; });
                ++turn;
                // Only one thread can use the new turn, and notify_one() might wake another that
                // goes back to sleep, leaving all of them waiting.
                changed.notify_all();
            }
        });
    {
        std::unique_lock lock(mutex);
        // A timed wait without a condition: a notification or the 5 ms ends it, and either will
        // do, as the joins below wait for the real end.
        changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    for (std::thread &worker : workers)
        worker.join();
    return "ok turns=" + std::to_string(turn);
}

std::string largeAllocation(const Handed &)
{
    constexpr size_t size = 256u << 20;
    char *block = static_cast<char *>(std::malloc(size));
    if (!block)
        return "refused";
    // Touching every byte makes the kernel supply the pages; malloc() alone only reserves
    // addresses.
    std::memset(block, 1, size);
    // glibc maps a block of this size on its own and grows it from 256 to 272 MiB with mremap(), a
    // call that smaller blocks do not reach.
    char *grown = static_cast<char *>(std::realloc(block, size + (16u << 20)));
    if (!grown)
        return "refused growth";
    std::free(grown);
    return "ok";
}

std::string allocationBeyondLimit(const Handed &)
{
    void *block = std::malloc(size_t(1) << 30);
    // free() takes null, so the refused and the granted allocation go the same way.
    std::free(block);
    return block ? "allocated" : "refused";
}

std::string ring(const Handed &handed)
{
    struct stat status = {};
    if (::fstat(handed.memfd, &status) != 0)
        return errnoReport(-1);
    // MAP_SHARED puts the bytes into the memfd itself, where its other holders see them; a private
    // mapping would keep them in this process.
    void *mapped
        = ::mmap(nullptr, size_t(status.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, handed.memfd, 0);
    if (mapped == MAP_FAILED)
        return errnoReport(-1);
    std::memset(mapped, 'r', size_t(status.st_size));
    ::munmap(mapped, size_t(status.st_size));
    return "ok";
}

std::string readDescriptor(const Handed &handed)
{
    struct stat status = {};
    if (::fstat(handed.song, &status) != 0)
        return errnoReport(-1);
    std::vector<char> whole(size_t(status.st_size));
    size_t got = 0;
    // read() may give less than asked, so the loop goes on until the size from fstat() is reached.
    // It starts at the descriptor's current offset, which must be 0 for the whole file to fit.
    while (got < whole.size()) {
        const ssize_t count = ::read(handed.song, whole.data() + got, whole.size() - got);
        if (count <= 0)
            return "short read";
        got += size_t(count);
    }
    char middle[64] {};
    const off_t at = status.st_size / 2;
    // pread() leaves the offset alone. A full 64 bytes from the middle need a file of at least 127
    // bytes: there the middle is 63, and 64 bytes remain.
    if (::pread(handed.song, middle, sizeof middle, at) != ssize_t(sizeof middle)
        || std::memcmp(middle, whole.data() + at, sizeof middle) != 0)
        return "pread differs";
    char first[2][32];
    iovec parts[] = { { first[0], 32 }, { first[1], 32 } };
    // The loop above left the offset at the end, so without the lseek() readv() would find
    // nothing. Its two parts lie next to each other in first, hence one comparison of 64 bytes.
    if (::lseek(handed.song, 0, SEEK_SET) != 0 || ::readv(handed.song, parts, 2) != 64
        || std::memcmp(first, whole.data(), 64) != 0)
        return "lseek and readv differ";
    unsigned long sum = 0;
    // An order-dependent checksum that wraps on overflow: bytes 1 and 2 give 1 * 31 + 2 = 33. The
    // cast keeps bytes from 128 up positive where char is signed, so the test has to count them
    // the same way.
    for (const char byte : whole)
        sum = sum * 31 + static_cast<unsigned char>(byte);
    return "ok size=" + std::to_string(status.st_size) + " sum=" + std::to_string(sum);
}

std::string passDescriptorBack(const Handed &handed)
{
    char text[] = "back";
    iovec part { text, 4 };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &handed.song, sizeof(int));
    // The 4 is the length of "back"; the descriptor travels beside the data and is not counted.
    // This message reaches the test before the case's own "ok".
    if (::sendmsg(Socket, &message, MSG_NOSIGNAL) != 4)
        return errnoReport(-1);
    return "ok";
}

std::string clocks(const Handed &)
{
    // The vDSO answers some of these without entering the kernel, but not the CPU time clocks,
    // which make a real system call that the filter sees.
    for (const clockid_t clock : { CLOCK_MONOTONIC, CLOCK_REALTIME, CLOCK_BOOTTIME, CLOCK_MONOTONIC_COARSE,
             CLOCK_THREAD_CPUTIME_ID, CLOCK_PROCESS_CPUTIME_ID }) {
        timespec now {};
        if (::clock_gettime(clock, &now) != 0 || ::clock_getres(clock, &now) != 0)
            return "clock " + std::to_string(clock) + ": " + errnoReport(-1);
    }
    timespec nap { 0, 2'000'000 };
    if (::nanosleep(&nap, nullptr) != 0)
        return errnoReport(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    (void)std::chrono::system_clock::now();
    return "ok";
}

std::string threadNames(const Handed &)
{
    // A thread names itself here because glibc then uses prctl(); to name another thread it would
    // open a file under /proc. Names may have at most 15 characters, and this one has 13.
    if (::pthread_setname_np(::pthread_self(), "orvatune-song") != 0)
        return "main thread not named";
    int named = -1;
    std::thread song([&] { named = ::pthread_setname_np(::pthread_self(), "song"); });
    song.join();
    return named == 0 ? "ok" : "song thread not named";
}

std::string abortion(const Handed &)
{
    // abort() does not return, so no report follows; the test can only see SIGABRT.
    std::abort();
}

// glibc finds its heap broken, says so on standard error and aborts.
std::string doubleFree(const Handed &)
{
    // The pointer is volatile, so each free() loads it anew and the compiler cannot reason that
    // both get the same block.
    char *volatile block = static_cast<char *>(std::malloc(64));
    std::free(block);
    std::free(block);
    return "not found";
}

std::string randomBytes(const Handed &)
{
    char bytes[16];
    return errnoReport(::getrandom(bytes, sizeof bytes, 0));
}

std::string standardError(const Handed &)
{
    std::fprintf(stderr, "through stdio\n");
    std::cerr << "through iostream" << std::endl;
    const char text[] = "through write\n";
    // sizeof counts the closing null of the text, which must not be written, hence the - 1.
    return ::write(STDERR_FILENO, text, sizeof text - 1) == ssize_t(sizeof text - 1) ? "ok" : errnoReport(-1);
}

// Stopped and continued while asleep: the sleeps go on through restart_syscall.
std::string stoppedWhileAsleep(const Handed &)
{
    std::mutex mutex;
    std::condition_variable never;
    // Nothing notifies this condition variable, so the thread sleeps out its 600 ms in a futex
    // wait while the main thread sleeps in nanosleep().
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        never.wait_for(lock, std::chrono::milliseconds(600));
    });
    // An extra message before the report, which tells the test when it can stop the process.
    send("asleep");
    timespec nap { 0, 600'000'000 };
    // On EINTR nanosleep() stores the time left in nap, so a repeat sleeps only the rest and not
    // another 600 ms.
    while (::nanosleep(&nap, &nap) != 0 && errno == EINTR) { }
    waiter.join();
    return "ok";
}

std::string cpuLimit(const Handed &)
{
    if (!Confinement::limitThreadCpu(1))
        return "no timer";
    // Five seconds of CPU time against a limit of one: the return below is reached only when the
    // limit did not act.
    spinFor(5);
    return "not killed";
}

// The limit is the thread's: another thread's time does not count, a new limit
// starts the count anew, and a lifted one never ends the process.
std::string cpuLimitOfOneThread(const Handed &)
{
    // The two flags order the threads: the song thread sets its limit and sleeps, the main thread
    // spins 1.2 s, and only then does the song thread spend time of its own.
    std::mutex mutex;
    std::condition_variable changed;
    bool othersDone = false;
    bool armed = false;
    std::thread song([&] {
        Confinement::limitThreadCpu(1);
        {
            std::unique_lock lock(mutex);
            armed = true;
            changed.notify_all();
            changed.wait(lock, [&] { return othersDone; });
        }
        // 0.6 s twice makes 1.2 s, more than one limit of 1 s allows, so the process lives only if
        // the second call starts the count anew. The 1.2 s after the limit of 0 would likewise
        // exceed a limit still in force.
        spinFor(0.6);
        Confinement::limitThreadCpu(1);
        spinFor(0.6);
        Confinement::limitThreadCpu(0);
        spinFor(1.2);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return armed; });
    }
    // More than the song thread's limit, spent while that thread sleeps: a limit counting the
    // whole process would end it here.
    spinFor(1.2);
    {
        std::lock_guard lock(mutex);
        othersDone = true;
        changed.notify_all();
    }
    song.join();
    return "ok";
}

std::string decodeSong(const Handed &handed)
{
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoder(FileSource::fromDescriptor(handed.song, &error), &error);
    if (!decoder)
        return "failed " + error.toStdString();
    const int channels = decoder->channels();
    std::vector<float> frames(size_t(4096 * channels));
    // Counts frames, not samples, until read() gives 0; an error gives -1 whatever was read
    // before. It starts wherever the decoder stands, so it serves both for the whole song and for
    // the rest after the seek.
    const auto readToEnd = [&]() -> qint64 {
        qint64 total = 0;
        for (;;) {
            const qint64 count = decoder->read(frames.data(), 4096);
            if (count < 0)
                return -1;
            if (count == 0)
                return total;
            total += count;
        }
    };
    const qint64 length = readToEnd();
    // A song of 44100 frames is sought to 22050, so an exact seek reports after-seek=22050. The
    // second count is not checked here; a failure shows as after-seek=-1.
    if (length < 0 || !decoder->seek(length / 2))
        return "failed " + decoder->errorString().toStdString();
    const qint64 afterSeek = readToEnd();

    // The tags come from the second descriptor, while the decoder still lives on the first.
    std::unique_ptr<FileSource> tagSource = FileSource::fromDescriptor(handed.songAgain, &error);
    if (!tagSource)
        return "failed " + error.toStdString();
    const TagReader::Result tags = TagReader().read(*tagSource);
    // The title stands last, so spaces in it cannot shift the fields before it.
    return "ok frames=" + std::to_string(length) + " after-seek=" + std::to_string(afterSeek)
        + " rate=" + std::to_string(decoder->sampleRate()) + " channels=" + std::to_string(channels)
        + " cover=" + std::to_string(tags.frontCover.size()) + " title=" + tags.tags.title.toStdString();
}

// The song's frames to 48 kHz through the engine's resampler (libsoxr), in
// pieces of the size a decode thread reads.
std::string resample(const Handed &handed)
{
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoder(FileSource::fromDescriptor(handed.song, &error), &error);
    std::unique_ptr<Resampler> resampler
        = decoder ? Resampler::create(decoder->sampleRate(), 48000, decoder->channels(), &error) : nullptr;
    if (!resampler)
        return "failed " + error.toStdString();
    std::vector<float> frames(size_t(1024 * decoder->channels()));
    std::vector<float> output;
    qint64 input = 0;
    for (qint64 count = 0; (count = decoder->read(frames.data(), 1024)) > 0; input += count)
        if (!resampler->process(frames.data(), count, &output))
            return "failed " + resampler->errorString().toStdString();
    // The resampler holds back frames while it waits for more input; without the flush the end of
    // the song would be missing from the count.
    if (!resampler->flush(&output))
        return "failed " + resampler->errorString().toStdString();
    // output holds samples of all channels, so the division gives frames: 96000 stereo samples are
    // 48000 frames, what one second of input should make.
    const qint64 made = qint64(output.size()) / decoder->channels();
    const qint64 expected = Resampler::outputFrames(input, decoder->sampleRate(), 48000);
    return made == expected && made > 0 ? "ok"
                                        : "made " + std::to_string(made) + " of " + std::to_string(expected);
}

std::string clone3Answer(const Handed &)
{
    // Without a filter the kernel refuses a size of 0 with EINVAL and starts nothing, so the errno
    // shows whether something else answered first. On ENOSYS glibc falls back to clone().
    return errnoReport(::syscall(SYS_clone3, nullptr, 0));
}

std::string closeSocket(const Handed &)
{
    const long closed = ::close(Socket);
    // The report is made before send(), whose own system call could change errno. main() sends the
    // same text again afterwards, so a socket still open carries it twice.
    const std::string report = errnoReport(closed);
    send(report);
    return report;
}

// The same number with bits above the 32 that close() reads.
std::string closeSocketByWideNumber(const Handed &)
{
    // Made with syscall() because close() takes an int, which would cut the high bits off before
    // the filter sees them. The number is 4294967299, whose low 32 bits are 3.
    const long closed = ::syscall(SYS_close, (1L << 32) | Socket);
    const std::string report = errnoReport(closed);
    send(report);
    return report;
}

// What decoding never does ------------------------------------------------

std::string openFile(const Handed &)
{
    // The file is readable by every user, so a refusal does not come from its permissions. Current
    // glibc makes open() an openat system call too.
    return errnoReport(::open("/etc/passwd", O_RDONLY));
}

std::string openAt(const Handed &)
{
    return errnoReport(::openat(AT_FDCWD, "/etc/passwd", O_RDONLY));
}

std::string openByOldAbi(const Handed &)
{
#if defined(__x86_64__)
    // The i386 open() through int 0x80: another architecture to the filter.
    static const char path[] = "/etc/passwd";
    long result = 5;
    asm volatile("int $0x80" : "+a"(result) : "b"(path), "c"(0) : "memory");
    // The raw call leaves errno alone and returns the error as a negative number, so errnoReport()
    // would not fit here: -13 becomes "errno 13".
    return result < 0 ? "errno " + std::to_string(-result) : "returned " + std::to_string(result);
#else
    return "not x86-64";
#endif
}

std::string makeSocket(const Handed &)
{
    return errnoReport(::socket(AF_UNIX, SOCK_STREAM, 0));
}

// Connects the socket handed over (not connected) to the path the test listens on.
std::string connectSocket(const Handed &handed)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", std::getenv("PROBE_LISTENER"));
    return errnoReport(::connect(handed.extra, reinterpret_cast<sockaddr *>(&address), sizeof address));
}

// The same, by a socket it makes: under Landlock alone, an abstract name.
std::string connectAbstract(const Handed &)
{
    const int local = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (local < 0)
        return errnoReport(local);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const char *name = std::getenv("PROBE_ABSTRACT_LISTENER");
    const size_t length = std::min(std::strlen(name), sizeof address.sun_path - 1);
    // sun_path[0] stays null, which marks an abstract name on Linux. Such a name has no closing
    // null and every byte passed counts, so the length below ends with the name: 2 + 1 + 5 = 8 for
    // one of 5 characters.
    std::memcpy(address.sun_path + 1, name, length);
    return errnoReport(::connect(local, reinterpret_cast<sockaddr *>(&address),
        socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length)));
}

std::string connectTcp(const Handed &)
{
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    if (tcp < 0)
        return errnoReport(tcp);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(std::getenv("PROBE_TCP_PORT"))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return errnoReport(::connect(tcp, reinterpret_cast<sockaddr *>(&address), sizeof address));
}

std::string execute(const Handed &)
{
    char *const arguments[] = { const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
        const_cast<char *>("echo escaped"), nullptr };
    // execve() returns only when it fails. If it succeeds, the shell replaces the probe, and the
    // test gets "escaped" on standard output but no report.
    return errnoReport(::execve("/bin/sh", arguments, environ));
}

std::string traceMe(const Handed &)
{
    return errnoReport(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
}

// Another process of the user's: one the test started for it.
pid_t victim()
{
    return pid_t(std::atoi(std::getenv("PROBE_VICTIM")));
}

std::string killOther(const Handed &)
{
    return errnoReport(::kill(victim(), SIGTERM));
}

std::string tgkillOther(const Handed &)
{
    // Thread group and thread have the same number, which names the main thread of the other
    // process.
    return errnoReport(::syscall(SYS_tgkill, victim(), victim(), SIGTERM));
}

std::string forkProcess(const Handed &)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    return errnoReport(child);
}

std::string writeOtherDescriptor(const Handed &handed)
{
    return errnoReport(::write(handed.extra, "x", 1));
}

std::string writeRingFile(const Handed &handed)
{
    // The same memfd that the ring case fills through a mapping, here written through its
    // descriptor.
    return errnoReport(::write(handed.memfd, "x", 1));
}

std::string sendOnOtherSocket(const Handed &handed)
{
    char text[] = "x";
    iovec part { text, 1 };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    return errnoReport(::sendmsg(handed.extra, &message, MSG_NOSIGNAL));
}

std::string duplicate(const Handed &handed)
{
    return errnoReport(::dup(handed.song));
}

std::string makeExecutable(const Handed &)
{
    void *page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return errnoReport(-1);
    // The page was writable first, the way generated code becomes executable; mapExecutable() asks
    // for an executable page at once.
    return errnoReport(::mprotect(page, 4096, PROT_READ | PROT_EXEC));
}

std::string mapExecutable(const Handed &)
{
    void *page = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? errnoReport(-1) : "mapped";
}

std::string otherPrctl(const Handed &)
{
    // Naming a thread also goes through prctl(), so this tells whether other options of that call
    // are let through as well.
    return errnoReport(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0));
}

std::string makeFolder(const Handed &)
{
    return errnoReport(::mkdir(std::getenv("PROBE_FOLDER"), 0700));
}

const std::map<std::string, std::function<std::string(const Handed &)>> &cases()
{
    // Built on the first call, which main() makes before any layer is on, so the allocations for
    // the map do not run confined.
    static const std::map<std::string, std::function<std::string(const Handed &)>> all = {
        { "threads", threads },
        { "large-allocation", largeAllocation },
        { "allocation-beyond-limit", allocationBeyondLimit },
        { "ring", ring },
        { "read-descriptor", readDescriptor },
        { "pass-descriptor-back", passDescriptorBack },
        { "clocks", clocks },
        { "thread-names", threadNames },
        { "abort", abortion },
        { "double-free", doubleFree },
        { "random", randomBytes },
        { "standard-error", standardError },
        { "stopped-while-asleep", stoppedWhileAsleep },
        { "cpu-limit", cpuLimit },
        { "cpu-limit-of-one-thread", cpuLimitOfOneThread },
        { "decode", decodeSong },
        { "resample", resample },
        { "clone3", clone3Answer },
        { "close-socket", closeSocket },
        { "close-socket-by-wide-number", closeSocketByWideNumber },
        { "open", openFile },
        { "openat", openAt },
        { "open-by-int80", openByOldAbi },
        { "socket", makeSocket },
        { "connect", connectSocket },
        { "connect-abstract", connectAbstract },
        { "connect-tcp", connectTcp },
        { "execve", execute },
        { "ptrace", traceMe },
        { "kill-other", killOther },
        { "tgkill-other", tgkillOther },
        { "fork", forkProcess },
        { "write-other-descriptor", writeOtherDescriptor },
        { "write-ring-file", writeRingFile },
        { "sendmsg-other-socket", sendOnOtherSocket },
        { "dup", duplicate },
        { "mprotect-exec", makeExecutable },
        { "mmap-exec", mapExecutable },
        { "prctl-dumpable", otherPrctl },
        { "mkdir", makeFolder },
    };
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    // Ends with 2 before anything is sent, so a wrong call differs from a failed confinement (90)
    // and a lost socket (91).
    if (argc < 3 || !cases().count(argv[1]))
        return 2;
    const std::string layers = argv[2];
    std::thread early;
    std::mutex hold;
    // Held from before the early thread starts until the end, so that thread blocks on it and is
    // sure to be alive during confine(). Each way out that may have the thread must unlock before
    // the join, or both would wait forever.
    std::unique_lock held(hold);
    if (layers == "threaded")
        early = std::thread([&] { std::lock_guard wait(hold); });

    std::string report;
    if (layers == "landlock-only") {
        std::string error;
        const int abi = Confinement::restrictWithLandlock(&error);
        // A negative number is a failure, while 0 passes as a kernel without Landlock and is
        // reported as landlock=0.
        if (abi < 0) {
            send("failed " + error);
            return 90;
        }
        report = "confined seccomp=0 landlock=" + std::to_string(abi > 0) + " abi=" + std::to_string(abi)
            + " as=0";
    } else {
        const Confinement::Result result = Confinement::confine({ STDERR_FILENO, Socket }, Socket,
            layers == "without-landlock" ? Confinement::Landlock::Skip
                                         : Confinement::Landlock::WhereKernelHasIt);
        // Only a missing filter counts as failure; absent Landlock just shows in the report, for
        // the test to judge.
        if (!result.seccomp) {
            send("failed " + result.error);
            held.unlock();
            if (early.joinable())
                early.join();
            return 90;
        }
        report = "confined seccomp=1 landlock=" + std::to_string(result.landlock)
            + " abi=" + std::to_string(result.landlockAbi) + " as=" + std::to_string(result.addressSpaceLimit)
            + " sanitizers=" + std::to_string(result.sanitizers);
    }
    send(report);
    // The report above has to go first: the test answers it, and this waits for that answer.
    const Handed handed = receive();
    send(cases().at(argv[1])(handed));
    held.unlock();
    if (early.joinable())
        early.join();
    return 0;
}
