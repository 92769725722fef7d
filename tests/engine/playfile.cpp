// Plays one file through the media device (SDL audio) and exits when the medium
// ends: 0 when it played to its end, 1 when a command failed.
#include "engine/mmc.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvatune_playfile <file>\n");
        return 2;
    }
    MMC device;
    device.setFileName(QString::fromLocal8Bit(argv[1]));
    if (!device.Command(QStringLiteral("open")) || !device.Command(QStringLiteral("play"))) {
        std::fprintf(stderr, "%s\n", qPrintable(device.errorString()));
        return 1;
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (device.mode() == MediaDevice::ModeStopped)
            app.quit();
    });
    poll.start(20);
    app.exec();
    std::printf("played %d of %d ms\n", device.position(), device.length());
    return device.position() == device.length() ? 0 : 1;
}
