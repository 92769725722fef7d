// Plays a file through the media device for a number of seconds and prints the
// CPU time the whole process used (all threads), for engine_cpu.sh.
#include "engine/mmc.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvatune_engine_play <file> <seconds>\n");
        return 2;
    }
    MMC device;
    device.setFileName(QString::fromLocal8Bit(argv[1]));
    if (!device.Command(QStringLiteral("open")) || !device.Command(QStringLiteral("play"))) {
        std::fprintf(stderr, "%s\n", qPrintable(device.errorString()));
        return 1;
    }
    QTimer::singleShot(std::atoi(argv[2]) * 1000, &app, &QCoreApplication::quit);
    app.exec();
    device.Command(QStringLiteral("close"));
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
    std::printf("%.3f\n", cpu);
    return 0;
}
