// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/mmc.h"
#include "shell/filesizesignal.h"
#include "shell/fonts.h"
#include "shell/form1.h"
#include "shell/translations.h"
#include "shell/quitsignals.h"

#include <QApplication>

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
    if (!window.joinSessionBus())
        return 0; // another copy runs, and has been raised
    window.show();
    return app.exec();
}
