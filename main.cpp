// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/mmc.h"
#include "shell/filesizesignal.h"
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

    MMC device; // declared first, so it outlives the window that uses it
    Form1 window(&device);
    QString why;
    if (!window.joinSessionBus(&why))
        return 0; // another copy of this Playlist folder runs, and has been raised
    if (!why.isEmpty())
        std::fputs(qPrintable(QStringLiteral("orvatune: %1\n").arg(why)), stderr);
    window.show();
    return app.exec();
}
