// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

// Asks the user for one audio file to add to a playlist. Add Song holds one of
// these so that tests choose a file without a dialog.
//
// Threads: UI thread only.
class SongChooser
{
public:
    virtual ~SongChooser() = default;
    // The full path of the chosen file, or an empty string when the user cancelled.
    virtual QString chooseSong(QWidget *parent) = 0;
};
