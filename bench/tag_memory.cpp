// SPDX-License-Identifier: GPL-3.0-or-later
// What reading a song's tags costs: for each file, a child process reads its tags
// as a song's thread does, and its peak resident memory beyond that of a child
// that reads an untagged file is shown, with the time and what became of it.
//   python3 fuzz/tag_shapes.py /tmp/shapes --full
//   bench/tag_memory /tmp/shapes/*
#include "engine/sources/filesource.h"
#include "engine/tags/tagreader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryFile>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Cost
{
    // The child's whole peak, including the pages it shares with this process after the fork;
    // main() subtracts the floor when it prints.
    long peakKiB = 0;
    double ms = 0;
    QByteArray outcome;
};

Cost readInChild(const QString &path)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return { 0, 0, "no pipe" };
    const auto start = std::chrono::steady_clock::now();
    // A fresh process for each file, since a peak never falls again: read in one process, a small
    // file after a large one would show the large one's peak.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        QString error;
        const std::unique_ptr<FileSource> source = FileSource::open(path, &error);
        if (!source)
            ::_exit(1);
        const TagReader::Result read = TagReader().read(*source);
        // Cut to 40 UTF-16 units, the title takes at most 120 bytes of UTF-8, so the whole text
        // fits the parent's 256-byte buffer and a single read() gets it.
        const QByteArray said = "title \"" + read.tags.title.left(40).toUtf8() + "\", cover "
            + QByteArray::number(read.frontCover.size()) + " bytes";
        (void)!::write(pipeEnds[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    char said[256] {};
    // Waits until the child has written or ended. With this process's write end closed, a child
    // that dies silently gives 0 bytes here instead of blocking forever.
    const ssize_t count = ::read(pipeEnds[0], said, sizeof said - 1);
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    Cost cost;
    cost.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cost.peakKiB = usage.ru_maxrss;
    // A signal outranks whatever text arrived; a child that could not open the file leaves the
    // outcome empty.
    if (WIFSIGNALED(status))
        cost.outcome = "killed by signal " + QByteArray::number(WTERMSIG(status));
    else
        cost.outcome = QByteArray(said, count > 0 ? int(count) : 0);
    return cost;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: tag_memory <song>...\n", stderr);
        return 2;
    }
    QTemporaryFile untagged;
    if (!untagged.open() || untagged.write(QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(413, '\0')) != 417)
        return 1;
    // Flushes the 4 + 413 = 417 bytes so that the child finds them by name; the file itself stays
    // until the object is destroyed.
    untagged.close();
    const Cost floor = readInChild(untagged.fileName());
    std::printf("%-32s %12s %10s  %s\n", "file", "peak MiB", "ms", "what was read");
    std::printf("%-32s %12.1f %10.1f  (the floor; the others count above it)\n", "untagged",
        double(floor.peakKiB) / 1024, floor.ms);
    for (int i = 1; i < argc; ++i) {
        const Cost cost = readInChild(QString::fromLocal8Bit(argv[i]));
        // For example, a peak of 51200 KiB over a floor of 20480 prints as 30.0.
        std::printf("%-32s %12.1f %10.1f  %s\n",
            qPrintable(QString::fromLocal8Bit(argv[i]).section(u'/', -1)),
            double(cost.peakKiB - floor.peakKiB) / 1024, cost.ms, cost.outcome.constData());
    }
    return 0;
}
