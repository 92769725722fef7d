// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCoreApplication;

// Qt's own texts (the file dialog, the message boxes' buttons) in the user's
// language, from the translations the system's Qt ships. Orvatune's own texts
// ship in English only, so far.
//
// Threads: UI thread only, once, before any window is made.
class Translations
{
public:
    static void install(QCoreApplication &app);
};
