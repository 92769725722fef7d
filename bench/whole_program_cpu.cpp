// CPU of the whole program while a song plays (the window offscreen with its
// colour bars, clock and status bar, plus decode and output) against the media
// device alone playing the same file, measured in one run. The two alternate,
// so that a change of machine load falls on both alike.
//
// Usage: whole_program_cpu <file> [seconds per turn, default 10] [turns, default 2]
// Prints the figures and exits 1 when the whole program takes more than 1.3x.
#include "playback/mmc.h"
#include "playlists/songlist.h"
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

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage); // every thread of the process: UI, decode, audio
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
}

// CPU seconds that the process spends while the event loop runs for `seconds`.
double runFor(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const double before = cpuSeconds();
    loop.exec();
    return cpuSeconds() - before;
}

double deviceAlone(const QString &file, int seconds)
{
    MMC device;
    device.setFileName(file);
    if (!device.Command(QStringLiteral("open")) || !device.Command(QStringLiteral("play")))
        qFatal("cannot play %s: %s", qPrintable(file), qPrintable(device.errorString()));
    runFor(2); // as below
    const double cpu = runFor(seconds);
    device.Command(QStringLiteral("close"));
    return cpu;
}

double wholeProgram(const QString &file, int seconds)
{
    QTemporaryDir playlists;
    MMC device;
    Form1 form(&device, playlists.path());
    form.show();
    const MainControls &c = form.controls();
    c.ListView1->setPath(c.ListView1->add(QFileInfo(file).completeBaseName()), file);
    c.ListView1->select(1);
    Q_EMIT c.ListView1->dblClick(); // as the user's double-click on the row
    if (device.mode() != MediaDevice::ModePlaying)
        qFatal("the window did not start %s", qPrintable(file));
    runFor(2); // the first paint of the window and the first status event are not playing
    const double cpu = runFor(seconds);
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

    double alone = 0;
    double whole = 0;
    for (int turn = 0; turn < turns; ++turn) {
        alone += deviceAlone(file, seconds);
        whole += wholeProgram(file, seconds);
    }
    const double playing = double(seconds) * turns;
    const double ratio = whole / alone;
    std::printf("file: %s\n", qPrintable(QFileInfo(file).fileName()));
    std::printf("media device alone: %.3f s CPU in %.0f s of playing (%.2f%% of a core)\n", alone, playing,
        100 * alone / playing);
    std::printf("whole program:      %.3f s CPU in %.0f s of playing (%.2f%% of a core)\n", whole, playing,
        100 * whole / playing);
    std::printf("ratio: %.3f (limit 1.3)\n", ratio);
    return ratio <= 1.3 ? 0 : 1;
}
