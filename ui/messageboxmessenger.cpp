// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/messageboxmessenger.h"

#include <QMessageBox>

void MessageBoxMessenger::show(QWidget *parent, const QString &text, const QString &title, Icon icon)
{
    QMessageBox::Icon boxIcon = QMessageBox::Information;
    switch (icon) {
    case Icon::Error:
        boxIcon = QMessageBox::Critical;
        break;
    case Icon::Exclamation:
        boxIcon = QMessageBox::Warning;
        break;
    case Icon::Information:
        break;
    case Icon::None:
        boxIcon = QMessageBox::NoIcon;
        break;
    }
    QMessageBox box(boxIcon, title, text, QMessageBox::Ok, parent);
    // Messages quote playlist and file names, which must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
