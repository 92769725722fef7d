// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/lazydevice.h"
#include "shell/filesizesignal.h"
#include "shell/firstpaint.h"
#include "shell/fonts.h"
#include "shell/form1.h"
#include "shell/quitsignals.h"
#include "shell/translations.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    ignoreFileSizeSignal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvatune"));
    QApplication::setDesktopFileName(QStringLiteral("orvatune"));
    Translations::install(app);
    Fonts::installSubstitutions();
    const QuitSignals quitSignals;

    // The audio stack loads on a thread of its own once the window is painted,
    // or at the first command. Declared first, so it outlives the window.
    LazyDevice device;
    Form1 window(&device);
    QString why;
    const bool joined = window.joinSessionBus(&why);
    if (!why.isEmpty())
        std::fputs(qPrintable(QStringLiteral("orvatune: %1\n").arg(why)), stderr);
    if (!joined)
        return 0; // another copy of this Playlist folder runs, and has been raised
    window.show();
    new FirstPaint(&window, [&device] { device.load(); });
    return app.exec();
}
