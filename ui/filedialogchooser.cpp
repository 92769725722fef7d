// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/filedialogchooser.h"

#include <QCoreApplication>
#include <QFileDialog>

std::unique_ptr<QFileDialog> FileDialogChooser::makeDialog(QWidget *parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setObjectName(QStringLiteral("Common"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Audio files are often named in capitals (SONG.MP3): the filters must match
    // in any letter case. Qt's own dialog does; a desktop's native one may not.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The types are offered as "MP3" and "WAV"; their patterns filter unseen.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters({ QCoreApplication::translate("FileDialogChooser", "MP3 (*.mp3)"),
        QCoreApplication::translate("FileDialogChooser", "WAV (*.wav)") });
    dialog->selectNameFilter(QCoreApplication::translate("FileDialogChooser", "MP3 (*.mp3)"));
    return dialog;
}

QString FileDialogChooser::chooseSong(QWidget *parent)
{
    const std::unique_ptr<QFileDialog> dialog = makeDialog(parent);
    if (dialog->exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog->selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}
