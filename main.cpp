// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/lazydevice.h"
#include "shell/filesizesignal.h"
#include "shell/firstinput.h"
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

    // The audio stack loads on a thread of its own at the user's first input,
    // which comes before any song can be chosen to play (the window starts with
    // none), or at the first command: a window left untouched holds none of it.
    // Declared first, so it outlives the window.
    LazyDevice device;
    Form1 window(&device);
    QString why;
    const bool joined = window.joinSessionBus(&why);
    if (!why.isEmpty())
        std::fputs(qPrintable(QStringLiteral("orvatune: %1\n").arg(why)), stderr);
    if (!joined)
        return 0; // another copy of this Playlist folder runs, and has been raised
    window.show();
    FirstInput firstInput([&device] { device.load(); });
    return app.exec();
}
