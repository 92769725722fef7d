// SPDX-License-Identifier: GPL-3.0-or-later
// How long loading the engine library takes, as the device front does it on its
// loading thread: dlopen with every symbol bound, then the factory's device made.
// Run it afresh each time (a second load in one process costs nothing):
//   for i in 1 2 3 4 5 6 7; do bench/engine_load ./liborvatune-engine.so; done
#include "engine/device/engineloader.h"
#include "engine/device/mediadevice.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: engine_load <liborvatune-engine.so>\n", stderr);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const Clock::time_point start = Clock::now();
    const EngineLoad load = loadEngineLibrary(QString::fromLocal8Bit(argv[1]));
    const Clock::time_point loaded = Clock::now();
    if (!load.factory) {
        std::fprintf(stderr, "%s\n", qPrintable(load.error));
        return 1;
    }
    const std::unique_ptr<MediaDevice> device(load.factory(EngineInterface, load.folder.descriptor()));
    const Clock::time_point made = Clock::now();
    std::printf("dlopen %.2f ms, device made %.2f ms, in all %.2f ms\n", ms(loaded - start),
        ms(made - loaded), ms(made - start));
    return device ? 0 : 1;
}
