// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/placement.h"

#include <QRect>
#include <QWidget>

// Moves the dialog's rectangle, its size unchanged, onto the centre of the other window's frame.
void Placement::centreOn(QWidget &dialog, const QWidget &over)
{
    QRect placed(QPoint(0, 0), dialog.size());
    placed.moveCenter(over.window()->frameGeometry().center());
    dialog.setGeometry(placed);
}
