// SPDX-License-Identifier: GPL-3.0-or-later
// CPU of the whole program while a song plays (the window offscreen with its
// colour bars, clock and status bar, plus decode and output) against the media
// device alone playing the same file, measured in one run. The two alternate,
// so that a change of machine load falls on both alike.
//
// Usage: whole_program_cpu <file> [seconds per turn, default 10] [turns, default 2]
// Prints the figures and exits 1 when the whole program takes more than 1.3x.
#include "engine/player/mmc.h"
#include "ui/songlist.h"
#include "shell/fonts.h"
#include "shell/form1.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

// What the process has used so far, every thread of it: UI, decode, audio.
struct Usage
{
    double user = 0;
    double system = 0;
    long switches = 0; // voluntary and involuntary context switches

    double cpu() const { return user + system; }
    Usage operator-(const Usage &before) const
    {
        return { user - before.user, system - before.system, switches - before.switches };
    }
    Usage &operator+=(const Usage &more)
    {
        user += more.user;
        system += more.system;
        switches += more.switches;
        return *this;
    }
};

Usage usageSoFar()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return { usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
        usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_nvcsw + usage.ru_nivcsw };
}

// What the process uses while the event loop runs for `seconds`.
Usage runFor(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const Usage before = usageSoFar();
    loop.exec();
    return usageSoFar() - before;
}

Usage deviceAlone(const QString &file, int seconds)
{
    MMC device;
    device.setFileName(file);
    if (!device.Command(QStringLiteral("open")) || !device.Command(QStringLiteral("play")))
        qFatal("cannot play %s: %s", qPrintable(file), qPrintable(device.errorString()));
    runFor(2); // as below
    const Usage cpu = runFor(seconds);
    device.Command(QStringLiteral("close"));
    return cpu;
}

Usage wholeProgram(const QString &file, int seconds)
{
    QTemporaryDir playlists;
    MMC device;
    Form1 form(&device, playlists.path());
    form.show();
    const Form1::Controls &c = form.controls();
    c.ListView1->setPath(c.ListView1->add(QFileInfo(file).completeBaseName()), file);
    c.ListView1->select(1);
    Q_EMIT c.ListView1->dblClick(); // as the user's double-click on the row
    if (device.mode() != MediaDevice::Mode::Playing)
        qFatal("the window did not start %s", qPrintable(file));
    runFor(2); // the first paint of the window and the first status event are not playing
    const Usage cpu = runFor(seconds);
    device.Command(QStringLiteral("close"));
    return cpu;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    Fonts::installSubstitutions();
    if (argc < 2) {
        std::fprintf(stderr, "usage: whole_program_cpu <file> [seconds per turn] [turns]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int turns = argc > 3 ? std::atoi(argv[3]) : 2;

    Usage alone;
    Usage whole;
    for (int turn = 0; turn < turns; ++turn) {
        alone += deviceAlone(file, seconds);
        whole += wholeProgram(file, seconds);
    }
    const double playing = double(seconds) * turns;
    const double ratio = whole.cpu() / alone.cpu();
    std::printf("file: %s\n", qPrintable(QFileInfo(file).fileName()));
    const auto print = [&](const char *what, const Usage &usage) {
        std::printf("%-20s%.3f s CPU in %.0f s of playing (%.2f%% of a core; user %.3f s, system %.3f s, "
                    "%.0f context switches a second)\n",
            what, usage.cpu(), playing, 100 * usage.cpu() / playing, usage.user, usage.system,
            double(usage.switches) / playing);
    };
    print("media device alone:", alone);
    print("whole program:", whole);
    std::printf("ratio: %.3f (limit 1.3)\n", ratio);
    return ratio <= 1.3 ? 0 : 1;
}
