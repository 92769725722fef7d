// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/songchooser.h"

#include <memory>

class QFileDialog;

// Chooses a song with a file-open dialog offering the types "MP3" (*.mp3, the
// one chosen when it opens) and "WAV" (*.wav), shown by their names alone and
// matched in any letter case.
class FileDialogChooser : public SongChooser
{
public:
    QString chooseSong(QWidget *parent) override;

    // The dialog as chooseSong shows it, not yet shown.
    static std::unique_ptr<QFileDialog> makeDialog(QWidget *parent);
};
