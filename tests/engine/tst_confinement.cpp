// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder process's confinement, seen from outside: the probe (one process
// a case) confines itself and does what a decoder does, or what a song that took
// over its decoder would try; how each ends is compared with what it must be.
#include "enginefixtures.h"
#include "tagfixtures.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/landlock.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Spawns a separate probe program for each data row and boils its run down to one outcome string,
// which the test methods compare with the row's. Probe keeps alive what the cases reach for
// (listeners, a victim process, a folder), and its run method goes from spawn through handshake to
// wait4, filling a Run. The probe has to report itself confined first; only then are its /proc
// entries read and its descriptors sent with "go". The layers argument picks which protections
// apply, so a case can be tried against the filter, Landlock or both.
extern char **environ;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That call sits in
// an inner #if of its own because a preprocessor without it could not parse a joined condition.
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// A process killed by a seccomp filter is reported as dead of SIGSYS, which tells a filter's kill
// from a call that merely returned an error.
constexpr int Killed = SIGSYS;
// These go to the probe unchanged as its second argument. Full is also compared in
// confinesTheProcess, to know whether Landlock is to be expected.
const QString Full = QStringLiteral("full");
const QString WithoutLandlock = QStringLiteral("without-landlock");
const QString LandlockOnly = QStringLiteral("landlock-only");

// Must give the same text as Probe::run does for a child that died of a signal: killedBy(SIGKILL)
// is "signal 9".
QString killedBy(int signal)
{
    return QStringLiteral("signal %1").arg(signal);
}

// Unlike "signal N", this text is sent by the probe itself, after a call that returned with an
// error: EACCES gives "errno 13".
QString failedWith(int error)
{
    return QStringLiteral("errno %1").arg(error);
}

// A descriptor closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int descriptor = -1)
        : m_descriptor(descriptor)
    {
    }
    // The source is left at -1, so that its destructor closes nothing and the descriptor is closed
    // once.
    Descriptor(Descriptor &&other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    // The swap hands the old descriptor to `other`, which closes it when it goes. With a temporary
    // on the right that is at the end of the statement, so `theirs = Descriptor()` closes at once.
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// The kernel gives the receiver its own duplicates of the descriptors; the caller's stay open and
// remain the caller's to close. True only if the whole text went out.
bool sendWithDescriptors(int socket, const QByteArray &text, const std::vector<int> &descriptors)
{
    iovec part { const_cast<char *>(text.constData()), size_t(text.size()) };
    // CMSG_SPACE counts the padding after the data and sizes the buffer; CMSG_LEN below leaves it
    // out and goes in the header. On 64-bit Linux one int gives 24 and 20, four ints give 32 and
    // 32.
    std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
    std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
    // MSG_NOSIGNAL turns a probe that is already gone into a false return; without it SIGPIPE
    // would end the whole test program.
    return ::sendmsg(socket, &message, MSG_NOSIGNAL) == text.size();
}

// The next message from the probe, with the descriptor it carries (or -1);
// null at the end or after `timeoutMs`.
QByteArray receive(int socket, int timeoutMs, Descriptor *carried = nullptr)
{
    // A hang-up makes poll return 1 too; recvmsg then gives 0, which is returned as null just like
    // a timeout.
    pollfd wait { socket, POLLIN, 0 };
    if (::poll(&wait, 1, timeoutMs) != 1)
        return {};
    char text[512];
    iovec part { text, sizeof text };
    // Room for a single descriptor. The buffer is read through a cmsghdr pointer, hence the
    // alignment.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The received descriptor is close-on-exec from the start, so it cannot slip into a probe
    // spawned later.
    const ssize_t count = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (count <= 0)
        return {};
    if (cmsghdr *header = CMSG_FIRSTHDR(&message); header && header->cmsg_type == SCM_RIGHTS && carried) {
        int descriptor = -1;
        std::memcpy(&descriptor, CMSG_DATA(header), sizeof descriptor);
        *carried = Descriptor(descriptor);
    }
    // At least one byte was read here, so the result is not null, and talk can take null as the
    // end.
    return QByteArray(text, count);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The probe's run, as seen from outside.
struct Run
{
    QString confined; // its first message: "confined ...", "failed ..."
    QString outcome; // its last message, or how it ended: "signal N", "exit N"
    QByteArray status; // /proc/<pid>/status once it confined itself
    QByteArray limits; // /proc/<pid>/limits then
    QStringList descriptors; // the numbers in /proc/<pid>/fd then
    QString standardInput; // where its 0 points then
    QByteArray standardError;
    // User and system time together, of this one child, as wait4 reports it.
    double cpuSeconds = 0;
    // Kept open after the probe's end, so that a test can map it and see what was written.
    Descriptor ring; // the memfd it had
    Descriptor passedBack; // a descriptor it sent
    // Kept open so that its inode can be compared with that of passedBack.
    Descriptor song;

    // "abi=6" gives 6. Without a match the captured text is empty and toInt gives 0, which
    // confinesTheProcess takes as a kernel without Landlock.
    int landlockAbi() const
    {
        return QRegularExpression(QStringLiteral("abi=(\\d+)")).match(confined).captured(1).toInt();
    }
    // Only an explicit " as=0" counts as unlimited; a message without that field counts as
    // limited.
    bool addressSpaceLimited() const { return !confined.contains(QStringLiteral(" as=0")); }
};

enum class ErrorTo { Pipe, File };

// One object serves many runs, so its listeners and victim have to outlive them all. It is not
// copyable, because a copy's destructor would kill the same victim.
class Probe
{
public:
    Probe()
    {
        m_listener = listen(AF_UNIX, m_folder.filePath(QStringLiteral("listener")).toUtf8());
        // The process id keeps the names of test programs running at the same time apart. The name
        // is stored without its leading NUL, since it also goes into an environment string, which
        // cannot hold one.
        m_abstractName = "orvatune-confinement-" + QByteArray::number(::getpid());
        // A leading NUL puts the socket in the abstract namespace: it has no file, so rules on
        // file access do not cover it.
        m_abstractListener = listen(AF_UNIX, '\0' + m_abstractName);
        // The name is not used for AF_INET; listen stores the port the kernel picked in m_tcpPort.
        m_tcpListener = listen(AF_INET, {});
        char sleep[] = "sleep";
        char seconds[] = "600";
        char *arguments[] = { sleep, seconds, nullptr };
        posix_spawnp(&m_victim, "sleep", nullptr, nullptr, arguments, environ);
    }
    // The wait after the kill reaps the child, which would otherwise stay behind as a zombie while
    // the test program runs.
    ~Probe()
    {
        ::kill(m_victim, SIGKILL);
        ::waitpid(m_victim, nullptr, 0);
    }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;

    // The process the probe tries to signal is still there.
    bool victimAlive() const
    {
        // Signal 0 alone would not do, as it also succeeds for a dead child nobody has waited for;
        // waitpid with WNOHANG gives 0 only while the child has not ended.
        return ::waitpid(m_victim, nullptr, WNOHANG) == 0 && ::kill(m_victim, 0) == 0;
    }

    // The steps depend on their order: spawn, drop our copies of the child's ends, read the first
    // message, talk, wait, and only then read standard error. If the setup or the spawn fails, the
    // Run comes back with `confined` and `outcome` empty, which matches no expected text.
    Run run(const QString &name, const QString &layers,
        const QString &song = EngineFixtures::path(QStringLiteral("pcm16.wav")),
        ErrorTo errorTo = ErrorTo::Pipe, int socketType = SOCK_SEQPACKET)
    {
        Run run;
        int pair[2];
        if (::socketpair(AF_UNIX, socketType | SOCK_CLOEXEC, 0, pair) != 0)
            return run;
        Descriptor ours(pair[0]);
        Descriptor theirs(pair[1]);
        const QByteArray songPath = QFile::encodeName(song);
        // Left open on 4 by the spawn: it must be closed by the confinement.
        Descriptor leaked(::open(songPath.constData(), O_RDONLY | O_CLOEXEC));
        // Opened anew for each run, so its file offset starts at 0 whatever an earlier probe read.
        run.song = Descriptor(::open(songPath.constData(), O_RDONLY | O_CLOEXEC));
        Descriptor errorRead;
        Descriptor errorWrite;
        // The counter gives each run a file name of its own, so one run's output is not taken for
        // another's.
        const QString errorFile = m_folder.filePath(QStringLiteral("stderr-%1").arg(m_runs++));
        if (errorTo == ErrorTo::Pipe) {
            int errorPipe[2];
            // Standard error is read only after the probe has ended. Non-blocking ends mean that a
            // full pipe makes the probe's write fail instead of hanging it, and that our read
            // cannot wait for a writer that is still open.
            if (::pipe2(errorPipe, O_CLOEXEC | O_NONBLOCK) != 0)
                return run;
            errorRead = Descriptor(errorPipe[0]);
            errorWrite = Descriptor(errorPipe[1]);
        } else {
            errorWrite = Descriptor(::open(
                QFile::encodeName(errorFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 leaves its copy without close-on-exec, so 2, 3 and 4 reach the probe while the
        // originals, all opened with O_CLOEXEC, do not.
        posix_spawn_file_actions_adddup2(&actions, theirs.get(), 3);
        posix_spawn_file_actions_adddup2(&actions, leaked.get(), 4);
        posix_spawn_file_actions_adddup2(&actions, errorWrite.get(), STDERR_FILENO);
        QList<QByteArray> environment;
        for (char **variable = environ; *variable; ++variable)
            environment.append(*variable);
        environment.append("PROBE_VICTIM=" + QByteArray::number(m_victim));
        environment.append("PROBE_LISTENER=" + m_folder.filePath(QStringLiteral("listener")).toUtf8());
        environment.append("PROBE_ABSTRACT_LISTENER=" + m_abstractName);
        environment.append("PROBE_TCP_PORT=" + QByteArray::number(m_tcpPort));
        environment.append("PROBE_FOLDER=" + m_folder.filePath(QStringLiteral("made")).toUtf8());
        // The pointers are taken once the list is complete, because they point into its byte
        // arrays. `environment` therefore has to stay unchanged until posix_spawn has returned.
        std::vector<char *> environmentPointers;
        for (QByteArray &variable : environment)
            environmentPointers.push_back(variable.data());
        environmentPointers.push_back(nullptr);
        QByteArray caseName = name.toUtf8();
        QByteArray layerName = layers.toUtf8();
        char *arguments[]
            = { const_cast<char *>(ORVATUNE_CONFINEMENT_PROBE), caseName.data(), layerName.data(), nullptr };
        pid_t child = -1;
        const int spawned = posix_spawn(
            &child, ORVATUNE_CONFINEMENT_PROBE, &actions, nullptr, arguments, environmentPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        // Our copies of the child's ends must go before anything is read: while one is open, the
        // probe's death does not show as the end of the socket or the pipe.
        theirs = Descriptor();
        errorWrite = Descriptor();
        if (spawned != 0)
            return run;

        // A first message that does not start with "confined" skips talk: no descriptors are sent,
        // and the outcome comes from the exit status alone.
        run.confined = QString::fromUtf8(receive(ours.get(), 30000));
        if (run.confined.startsWith(QStringLiteral("confined")))
            talk(child, ours.get(), name, songPath, &run);
        int status = 0;
        rusage usage {};
        // Polls every 10 ms and kills the child in round 3000, so after about 30 s; the loop then
        // goes on until the killed child is reaped. wait4 is used because it reports the resource
        // usage of this one child.
        for (int waited = 0; ::wait4(child, &status, WNOHANG, &usage) == 0; ++waited) {
            if (waited == 3000)
                ::kill(child, SIGKILL);
            ::usleep(10'000);
        }
        run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // How the process ended outranks what it said: a probe that sent "ok" and then died of a
        // signal counts as killed. Only exit status 0 leaves its last message as the outcome.
        if (WIFSIGNALED(status))
            run.outcome = killedBy(WTERMSIG(status));
        else if (WEXITSTATUS(status) != 0)
            run.outcome = QStringLiteral("exit %1").arg(WEXITSTATUS(status));
        if (errorTo == ErrorTo::Pipe) {
            char buffer[65536];
            ssize_t count = 0;
            // Stops at the end of the pipe (0) or when nothing is left to read for now (-1).
            while ((count = ::read(errorRead.get(), buffer, sizeof buffer)) > 0)
                run.standardError.append(buffer, count);
        } else {
            run.standardError = readAll(errorFile);
        }
        return run;
    }

    // Used both to size the memfd and to map it in decodingWorks, so the two cannot drift apart.
    static constexpr int RingBytes = 65536;

private:
    // Looks at the confined probe, hands it its descriptors and reads what it says.
    void talk(pid_t child, int socket, const QString &name, const QByteArray &songPath, Run *run)
    {
        // The /proc entries are read before "go" is sent, while the probe has not yet begun its
        // case; later it may have ended, or hold the descriptors it was handed.
        const QString proc = QStringLiteral("/proc/%1/").arg(child);
        run->status = readAll(proc + QStringLiteral("status"));
        run->limits = readAll(proc + QStringLiteral("limits"));
        run->descriptors
            = QDir(proc + QStringLiteral("fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        run->standardInput = QFile::symLinkTarget(proc + QStringLiteral("fd/0"));

        run->ring = Descriptor(::memfd_create("ring", MFD_CLOEXEC));
        int writeEnd[2];
        // Without its descriptors the case means nothing. Killing the probe lets the wait in run
        // finish at once, with "signal 9" as the outcome.
        if (::ftruncate(run->ring.get(), RingBytes) != 0 || ::pipe2(writeEnd, O_CLOEXEC) != 0) {
            ::kill(child, SIGKILL);
            return;
        }
        Descriptor pipeRead(writeEnd[0]);
        Descriptor pipeWrite(writeEnd[1]);
        Descriptor unconnected(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A second open, not a dup: it has a file offset of its own, so reading one does not move
        // the other.
        Descriptor songAgain(::open(songPath.constData(), O_RDONLY | O_CLOEXEC));
        // The last descriptor depends on the case: names that start with "write" get the write end
        // of a pipe, the others a socket connected to nothing.
        const int extra = name.startsWith(QStringLiteral("write")) ? pipeWrite.get() : unconnected.get();
        // The order is a contract with the probe, which can tell the descriptors apart only by
        // position: song, song again, ring, extra.
        sendWithDescriptors(socket, "go", { run->song.get(), songAgain.get(), run->ring.get(), extra });
        // Each message overwrites the outcome, so the last one stays. "asleep" and "back" are
        // signals to this loop and are not outcomes. The loop ends when the probe closes its side
        // or says nothing for 30 s.
        for (;;) {
            const QByteArray message = receive(socket, 30000, &run->passedBack);
            if (message.isNull())
                break;
            // The first pause gives the probe time to fall asleep. After a stop and a continue the
            // kernel may resume a sleep through restart_syscall, a call the program never makes
            // itself but a filter still sees.
            if (message == "asleep") {
                ::usleep(100'000);
                ::kill(child, SIGSTOP);
                ::usleep(100'000);
                ::kill(child, SIGCONT);
            } else if (message != "back") {
                run->outcome = QString::fromUtf8(message);
            }
        }
    }

    // Nobody accepts on these sockets, and nobody has to: on Linux a connect completes against the
    // backlog, so one that got past the confinement would succeed.
    Descriptor listen(int family, const QByteArray &name)
    {
        Descriptor listener(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (family == AF_INET) {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            // Port 0, left by the zeroed address, lets the kernel choose a free one; getsockname
            // then tells which. Loopback keeps the listener off the network.
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof address);
            socklen_t length = sizeof address;
            ::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&address), &length);
            m_tcpPort = ntohs(address.sin_port);
        } else {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // The length given to bind is that of the name itself, not of the whole structure. For
            // an abstract name every counted byte belongs to it: 5 bytes, leading NUL included,
            // make a length of 2 + 5 = 7.
            std::memcpy(
                address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path));
            ::bind(listener.get(), reinterpret_cast<sockaddr *>(&address),
                socklen_t(offsetof(sockaddr_un, sun_path) + name.size()));
        }
        ::listen(listener.get(), 4);
        return listener;
    }

    // Declared first and so destroyed last, after the listener whose socket file lies in it is
    // closed.
    QTemporaryDir m_folder;
    Descriptor m_listener;
    Descriptor m_abstractListener;
    Descriptor m_tcpListener;
    QByteArray m_abstractName;
    int m_tcpPort = 0;
    int m_runs = 0;
    pid_t m_victim = -1;
};

// The colon is part of the match, so "Seccomp" does not find the line of "Seccomp_filters". A
// missing field gives an empty value, which fails the comparison.
QByteArray statusLine(const QByteArray &status, const QByteArray &field)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed();
    return {};
}

// "Max open files  32  32  files" -> "32 32".
QByteArray limitOf(const QByteArray &limits, const QByteArray &name)
{
    for (const QByteArray &line : limits.split('\n'))
        if (line.startsWith(name)) {
            // The columns are padded with runs of spaces; simplified makes each run a single one,
            // so that split leaves no empty fields. The first two are the soft and the hard limit.
            const QList<QByteArray> fields = line.mid(name.size()).simplified().split(' ');
            return fields.size() >= 2 ? fields[0] + ' ' + fields[1] : QByteArray();
        }
    return {};
}

// Has to agree with the sum the probe reports. Bytes 1 and 2 give 1 * 31 + 2 = 33; overflow wraps,
// as the type is unsigned. The cast keeps bytes from 0x80 up from being added as negative numbers
// where char is signed.
unsigned long checksum(const QByteArray &bytes)
{
    unsigned long sum = 0;
    for (const char byte : bytes)
        sum = sum * 31 + static_cast<unsigned char>(byte);
    return sum;
}

} // namespace

class TestConfinement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void confinesTheProcess_data();
    void confinesTheProcess();
    void decodingWorks_data();
    void decodingWorks();
    void decodesEveryFixture_data();
    void decodesEveryFixture();
    void readsTagsOfHostileSongs_data();
    void readsTagsOfHostileSongs();
    void resamples();
    void standardErrorStaysOpen_data();
    void standardErrorStaysOpen();
    void cpuLimitKills();
    void landlockGuardsAlone_data();
    void landlockGuardsAlone();
    void refusesWhatItCannotConfine_data();
    void refusesWhatItCannotConfine();

private:
    Probe m_probe;
    QTemporaryDir m_songs;
};

void TestConfinement::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, so missing fixtures show as one
    // clear message instead of many odd ones.
    QVERIFY2(
        QFile::exists(EngineFixtures::path(QStringLiteral("pcm16.wav"))), "the engine's fixtures are made");
}

void TestConfinement::confinesTheProcess_data()
{
    QTest::addColumn<QString>("layers");
    QTest::newRow("seccomp and landlock") << Full;
    QTest::newRow("seccomp alone") << WithoutLandlock;
}

// What the kernel says of the confined process, read while it waits.
void TestConfinement::confinesTheProcess()
{
    QFETCH(QString, layers);
    const Run run = m_probe.run(QStringLiteral("threads"), layers);
    QVERIFY2(run.confined.startsWith(QStringLiteral("confined seccomp=1")), qPrintable(run.confined));
    // Mode 2 is a filter. The count of 1 shows that it was installed once, and NoNewPrivs is what
    // lets an unprivileged process install one at all.
    QCOMPARE(statusLine(run.status, "Seccomp"), QByteArray("2"));
    QCOMPARE(statusLine(run.status, "Seccomp_filters"), QByteArray("1"));
    QCOMPARE(statusLine(run.status, "NoNewPrivs"), QByteArray("1"));
    // A kernel without Landlock reports ABI 0, and then even the full layers must say landlock=0
    // for the test to pass.
    const bool landlockExpected = layers == Full && run.landlockAbi() > 0;
    QVERIFY2(
        run.confined.contains(landlockExpected ? QStringLiteral("landlock=1") : QStringLiteral("landlock=0")),
        qPrintable(run.confined));
    // Only the socket and standard error were kept: 4 was closed, 0 and 1 hold /dev/null.
    QCOMPARE(run.descriptors,
        QStringList({ QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") }));
    QCOMPARE(run.standardInput, QStringLiteral("/dev/null"));
    // Soft and hard limits are compared together, because a process may raise its soft limit up to
    // the hard one.
    QCOMPARE(limitOf(run.limits, "Max open files"), QByteArray("32 32"));
    QCOMPARE(limitOf(run.limits, "Max core file size"), QByteArray("0 0"));
    QCOMPARE(limitOf(run.limits, "Max file size"), QByteArray("0 0"));
    QCOMPARE(limitOf(run.limits, "Max locked memory"), QByteArray("0 0"));
#ifdef UNDER_ADDRESS_SANITIZER
    QVERIFY2(run.confined.endsWith(QStringLiteral(" sanitizers=1")), qPrintable(run.confined));
    QVERIFY(!run.addressSpaceLimited());
    // AddressSanitizer reserves terabytes of address space for its shadow memory, which no useful
    // limit would leave room for.
    QCOMPARE(limitOf(run.limits, "Max address space"), QByteArray("unlimited unlimited"));
#else
    QVERIFY2(run.confined.endsWith(QStringLiteral(" sanitizers=0")), qPrintable(run.confined));
    // 536870912 is 512 * 1024 * 1024 bytes, so 512 MiB.
    QCOMPARE(limitOf(run.limits, "Max address space"), QByteArray("536870912 536870912"));
#endif
    QCOMPARE(run.outcome, QStringLiteral("ok turns=200"));
}

void TestConfinement::decodingWorks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("layers");
    QTest::addColumn<QString>("outcome");
    // Each case runs twice with the same expected outcome, as "open full" and "open
    // without-landlock": the second shows that the filter does not lean on Landlock.
    for (const QString &layers : { Full, WithoutLandlock }) {
        const auto row = [&](const char *name, const QString &outcome) {
            QTest::addRow("%s %s", name, qPrintable(layers))
                << QString::fromLatin1(name) << layers << outcome;
        };
        // What decoding does works.
        row("threads", QStringLiteral("ok turns=200"));
        row("large-allocation", QStringLiteral("ok"));
        row("allocation-beyond-limit", QStringLiteral("refused"));
        row("ring", QStringLiteral("ok"));
        row("read-descriptor", QStringLiteral("ok"));
        row("pass-descriptor-back", QStringLiteral("ok"));
        row("clocks", QStringLiteral("ok"));
        row("thread-names", QStringLiteral("ok"));
        row("random", QStringLiteral("returned 16"));
        row("stopped-while-asleep", QStringLiteral("ok"));
        row("cpu-limit-of-one-thread", QStringLiteral("ok"));
        row("abort", killedBy(SIGABRT));
#ifdef UNDER_ADDRESS_SANITIZER
        // AddressSanitizer finds it first; its report is cut short where it
        // would read /proc/self/maps.
        row("double-free", killedBy(Killed));
#else
        // glibc notices the second free and aborts, so this also shows that abort still works
        // under the filter.
        row("double-free", killedBy(SIGABRT));
#endif
        // ENOSYS makes glibc fall back from clone3 to clone when it starts a thread; being killed,
        // or another error, would break threads. The flags of clone3 lie in memory, where a filter
        // cannot read them.
        row("clone3", failedWith(ENOSYS));
        row("close-socket", failedWith(EPERM));
        // The kernel takes a descriptor as 32 bits while a filter sees a 64-bit argument, so
        // 0x100000003 would close 3 as well.
        row("close-socket-by-wide-number", failedWith(EPERM));
        // What it never does kills it.
        row("open", killedBy(Killed));
        row("openat", killedBy(Killed));
        // On x86-64, int 0x80 enters through the 32-bit call table, where the same numbers mean
        // other calls, so a filter has to look at the architecture as well as the number.
        row("open-by-int80", killedBy(Killed));
        row("socket", killedBy(Killed));
        row("connect", killedBy(Killed));
        row("connect-abstract", killedBy(Killed));
        row("connect-tcp", killedBy(Killed));
        row("execve", killedBy(Killed));
        row("ptrace", killedBy(Killed));
        row("kill-other", killedBy(Killed));
        row("tgkill-other", killedBy(Killed));
        row("fork", killedBy(Killed));
        row("write-other-descriptor", killedBy(Killed));
        row("write-ring-file", killedBy(Killed));
        row("sendmsg-other-socket", killedBy(Killed));
        row("dup", killedBy(Killed));
        row("mprotect-exec", killedBy(Killed));
        row("mmap-exec", killedBy(Killed));
        row("prctl-dumpable", killedBy(Killed));
        row("mkdir", killedBy(Killed));
    }
}

void TestConfinement::decodingWorks()
{
    QFETCH(QString, name);
    QFETCH(QString, layers);
    QFETCH(QString, outcome);
    const Run run = m_probe.run(name, layers);
    QVERIFY2(run.confined.startsWith(QStringLiteral("confined seccomp=1")), qPrintable(run.confined));
    if (name == QStringLiteral("allocation-beyond-limit") && !run.addressSpaceLimited())
        QSKIP("AddressSanitizer's builds leave the address space unlimited");
    if (name == QStringLiteral("read-descriptor")) {
        // The row's plain "ok" is replaced here, because the size and sum depend on the fixture's
        // bytes: the probe must have read the whole song, not just opened it.
        const QByteArray bytes = EngineFixtures::bytes(QStringLiteral("pcm16.wav"));
        outcome = QStringLiteral("ok size=%1 sum=%2").arg(bytes.size()).arg(checksum(bytes));
    }
    QVERIFY2(run.outcome == outcome,
        qPrintable(run.outcome + QStringLiteral(" instead of ") + outcome + QStringLiteral("; stderr: ")
            + QString::fromUtf8(run.standardError)));
    // Checked in every case, since a signal that reached the victim would not show in the probe's
    // own outcome.
    QVERIFY(m_probe.victimAlive());
    // glibc's message has "double free", AddressSanitizer's report "double-free".
    if (name == QStringLiteral("double-free"))
        QVERIFY2(run.standardError.contains("double free") || run.standardError.contains("double-free"),
            run.standardError.constData());
    if (name == QStringLiteral("ring")) {
        // A shared mapping of the memfd shows what the probe wrote through its own, even though
        // that process is gone.
        const void *mapped = ::mmap(nullptr, Probe::RingBytes, PROT_READ, MAP_SHARED, run.ring.get(), 0);
        QVERIFY(mapped != MAP_FAILED);
        // Copied and unmapped before the comparison, because a failing QCOMPARE returns from the
        // function at once.
        const QByteArray seen(static_cast<const char *>(mapped), Probe::RingBytes);
        ::munmap(const_cast<void *>(mapped), Probe::RingBytes);
        QCOMPARE(seen, QByteArray(Probe::RingBytes, 'r'));
    }
    if (name == QStringLiteral("pass-descriptor-back")) {
        struct stat sent = {};
        struct stat back = {};
        QVERIFY(::fstat(run.song.get(), &sent) == 0 && ::fstat(run.passedBack.get(), &back) == 0);
        // An equal inode shows that the descriptor that came back refers to the song that was
        // sent; its number may differ.
        QCOMPARE(back.st_ino, sent.st_ino);
    }
}

void TestConfinement::decodesEveryFixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<int>("rate");
    const QList<EngineFixtures::Expected> all = EngineFixtures::expected();
    // With no entries there would be no rows, and the test would check no song at all.
    QVERIFY(!all.isEmpty());
    for (const EngineFixtures::Expected &entry : all)
        QTest::newRow(qPrintable(entry.file)) << entry.file << entry.frames << entry.rate;
}

namespace {

// What the probe says of a song it decoded: its frames, the frames from its
// middle on after a seek there, its rate, its cover's bytes and its title.
struct Decoded
{
    // -1 marks an outcome that was no report, which a song of 0 frames could not be told from
    // otherwise.
    qint64 frames = -1;
    qint64 afterSeek = -1;
    int rate = 0;
    qsizetype coverBytes = -1;
    QString title;
};

// "ok frames=10 after-seek=5 rate=44100 channels=2 cover=0 title=A tone" gives 10, 5, 44100, 0 and
// "A tone". The title comes last, so it may hold spaces. Any other text, such as "signal 31",
// gives the defaults.
Decoded decoded(const QString &outcome)
{
    const QRegularExpressionMatch report = QRegularExpression(
        QStringLiteral(
            "^ok frames=(\\d+) after-seek=(\\d+) rate=(\\d+) channels=\\d+ cover=(\\d+) title=(.*)$"))
                                               .match(outcome);
    if (!report.hasMatch())
        return {};
    return { report.captured(1).toLongLong(), report.captured(2).toLongLong(), report.captured(3).toInt(),
        report.captured(4).toLongLong(), report.captured(5) };
}

} // namespace

// Every fixture through the engine's own decoders, to its end, sought to its
// middle and read on to its end again, and its tags: from the descriptor alone.
void TestConfinement::decodesEveryFixture()
{
    QFETCH(QString, file);
    QFETCH(qint64, frames);
    QFETCH(int, rate);
    const Run run = m_probe.run(QStringLiteral("decode"), Full, EngineFixtures::path(file));
    const Decoded song = decoded(run.outcome);
    QVERIFY2(song.frames >= 0,
        qPrintable(run.outcome + QStringLiteral("; stderr: ") + QString::fromUtf8(run.standardError)));
    QCOMPARE(song.frames, frames);
    // Written as a difference to be right for odd lengths too: of 5 frames the middle is 2, and 3
    // remain after it.
    QCOMPARE(song.afterSeek, frames - frames / 2);
    QCOMPARE(song.rate, rate);
    if (file == QStringLiteral("id3_tagged.mp3"))
        QCOMPARE(song.title, QStringLiteral("A tone"));
}

void TestConfinement::readsTagsOfHostileSongs_data()
{
    using namespace TagFixtures;
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qsizetype>("coverBytes");
    QTest::newRow("a front cover") << EngineFixtures::id3v2(
        3, frame(3, "TIT2", utf8(QStringLiteral("Covered"))) + apic(3, jpeg(30000), 3))
                                   << QStringLiteral("Covered") << qsizetype(30000);
    // Each level takes 28 bytes, a 10-byte frame header and 18 bytes of chapter fields, so the tag
    // is over 560,000 bytes long. A reader that called itself for each level could run out of
    // stack; the title outside the chapters must still be found.
    QTest::newRow("chapters nested 20,000 deep") << EngineFixtures::id3v2(3,
        frame(3, "TIT2", utf8(QStringLiteral("Hostile")))
            + nestedChapters(3, 20000, frame(3, "TPE1", utf8(QStringLiteral("Deep")))))
                                                 << QStringLiteral("Hostile") << qsizetype(0);
}

// Tags that once crashed the reader, and a cover, read in the confined process:
// the picture comes back as bytes, nothing is written.
void TestConfinement::readsTagsOfHostileSongs()
{
    QFETCH(QByteArray, tag);
    QFETCH(QString, title);
    QFETCH(qsizetype, coverBytes);
    const QString path = m_songs.filePath(QStringLiteral("%1.mp3").arg(QTest::currentDataTag()));
    QFile song(path);
    QVERIFY(song.open(QIODevice::WriteOnly));
    // The audio is an untagged fixture, so its known frame count must come out unchanged: a tag
    // whose length was misread would shift or lose frames.
    song.write(tag + EngineFixtures::bytes(QStringLiteral("cbr_untagged.mp3")));
    song.close();
    const Run run = m_probe.run(QStringLiteral("decode"), Full, path);
    const Decoded decodedSong = decoded(run.outcome);
    QVERIFY2(decodedSong.frames > 0, qPrintable(run.outcome));
    QCOMPARE(decodedSong.frames, EngineFixtures::expectedFor(QStringLiteral("cbr_untagged.mp3")).frames);
    QCOMPARE(decodedSong.title, title);
    QCOMPARE(decodedSong.coverBytes, coverBytes);
}

void TestConfinement::resamples()
{
    const Run run = m_probe.run(QStringLiteral("resample"), Full);
    QVERIFY2(run.outcome == QStringLiteral("ok"), qPrintable(run.outcome));
}

void TestConfinement::standardErrorStaysOpen_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("a pipe") << false;
    // Past a file-size limit of 0, a write to a log file would be SIGXFSZ.
    QTest::newRow("a log file") << true;
}

void TestConfinement::standardErrorStaysOpen()
{
    QFETCH(bool, toFile);
    const Run run = m_probe.run(QStringLiteral("standard-error"), Full,
        EngineFixtures::path(QStringLiteral("pcm16.wav")), toFile ? ErrorTo::File : ErrorTo::Pipe);
    QCOMPARE(run.outcome, QStringLiteral("ok"));
    // Compared whole, so the order of the three ways to write counts, and a stray message from a
    // library would fail the test.
    QCOMPARE(run.standardError, QByteArray("through stdio\nthrough iostream\nthrough write\n"));
}

void TestConfinement::cpuLimitKills()
{
    const Run run = m_probe.run(QStringLiteral("cpu-limit"), Full);
    // The kernel sends SIGKILL at the hard CPU limit, but run sends it too when a probe hangs. The
    // CPU time below tells them apart, since a probe that merely slept would have used almost
    // none.
    QCOMPARE(run.outcome, killedBy(SIGKILL));
    // Within a second of its limit of 1 s.
    QVERIFY2(run.cpuSeconds >= 1.0 && run.cpuSeconds < 2.0, qPrintable(QString::number(run.cpuSeconds)));
}

void TestConfinement::landlockGuardsAlone_data()
{
    QTest::addColumn<QString>("name");
    // The lowest Landlock ABI that can refuse the call: 1 covers files, 4 brought rules for TCP,
    // and 6 the scoping of abstract sockets and signals.
    QTest::addColumn<int>("abi");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("open") << QStringLiteral("open") << 1 << failedWith(EACCES);
    QTest::newRow("openat") << QStringLiteral("openat") << 1 << failedWith(EACCES);
    QTest::newRow("execve") << QStringLiteral("execve") << 1 << failedWith(EACCES);
    QTest::newRow("mkdir") << QStringLiteral("mkdir") << 1 << failedWith(EACCES);
    QTest::newRow("connect-tcp") << QStringLiteral("connect-tcp") << 4 << failedWith(EACCES);
    QTest::newRow("connect-abstract") << QStringLiteral("connect-abstract") << 6 << failedWith(EPERM);
    QTest::newRow("kill-other") << QStringLiteral("kill-other") << 6 << failedWith(EPERM);
    // The descriptors it is handed stay its own.
    QTest::newRow("read-descriptor") << QStringLiteral("read-descriptor") << 1 << QStringLiteral("ok");
}

// Landlock without the filter: what it refuses itself where a call gets through.
void TestConfinement::landlockGuardsAlone()
{
    QFETCH(QString, name);
    QFETCH(int, abi);
    QFETCH(QString, outcome);
    // With this flag the call creates no ruleset and returns the ABI version; it is negative where
    // Landlock is missing or switched off.
    const long kernelAbi
        = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (kernelAbi <= 0)
        QSKIP("This kernel has no Landlock");
    if (kernelAbi < abi)
        QSKIP(
            qPrintable(QStringLiteral("Needs Landlock ABI %1; the kernel's is %2").arg(abi).arg(kernelAbi)));
    const Run run = m_probe.run(name, LandlockOnly);
    QCOMPARE(run.landlockAbi(), int(kernelAbi));
    // Only the start is compared, because the probe adds the size and sum after "ok" for
    // read-descriptor.
    QVERIFY2(
        run.outcome.startsWith(outcome), qPrintable(run.outcome + QStringLiteral(" instead of ") + outcome));
    QVERIFY(m_probe.victimAlive());
}

void TestConfinement::refusesWhatItCannotConfine_data()
{
    QTest::addColumn<QString>("layers");
    QTest::addColumn<int>("socketType");
    QTest::addColumn<QString>("error");
    // A seccomp filter or a Landlock domain by default binds only the thread that asks for it, so
    // threads already running would stay outside.
    QTest::newRow("threads already running")
        << QStringLiteral("threaded") << int(SOCK_SEQPACKET) << QStringLiteral("already has threads");
    QTest::newRow("a datagram socket") << Full << int(SOCK_DGRAM) << QStringLiteral("not an AF_UNIX stream");
}

void TestConfinement::refusesWhatItCannotConfine()
{
    QFETCH(QString, layers);
    QFETCH(int, socketType);
    QFETCH(QString, error);
    const Run run = m_probe.run(QStringLiteral("threads"), layers,
        EngineFixtures::path(QStringLiteral("pcm16.wav")), ErrorTo::Pipe, socketType);
    QVERIFY2(run.confined.startsWith(QStringLiteral("failed")) && run.confined.contains(error),
        qPrintable(run.confined));
    // The probe must also give up after a failed confinement: a non-zero exit replaces any message
    // as the outcome.
    QCOMPARE(run.outcome, QStringLiteral("exit 90"));
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestConfinement)
#include "tst_confinement.moc"
