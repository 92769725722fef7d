// SPDX-License-Identifier: GPL-3.0-or-later
// Plays a file through the media device for a number of seconds and prints the
// CPU time the whole process used (all threads), for engine_cpu.sh and
// engine_server.py. The output is the device's own choice, or with "sdl:FRAMES"
// SDL2 with that buffer.
#include "engine/output/defaultoutput.h"
#include "engine/player/mmc.h"
#include "engine/output/sdloutput.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvatune_engine_play <file> <seconds> [sdl:FRAMES]\n");
        return 2;
    }
    const QString choice = argc > 3 ? QString::fromLatin1(argv[3]) : QString();
    std::unique_ptr<AudioOutput> output;
    if (choice.startsWith(QLatin1String("sdl:")))
        output = std::make_unique<SdlOutput>(choice.mid(4).toInt());
    else
        output = std::make_unique<DefaultOutput>();
    MMC device(std::move(output));
    if (!device.open(QString::fromLocal8Bit(argv[1])) || !device.play()) {
        std::fprintf(stderr, "%s\n", qPrintable(device.errorString()));
        return 1;
    }
    QTimer::singleShot(std::atoi(argv[2]) * 1000, &app, &QCoreApplication::quit);
    app.exec();
    device.close();
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
    std::printf("%.3f\n", cpu);
    return 0;
}
