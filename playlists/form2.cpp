// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/form2.h"

#include "ui/placement.h"
#include "ui/twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Builds the whole dialog in its constructor, with fixed positions in twips instead of a layout.
// Cancel is wired here to reject; the click on OK is left to the code that shows the dialog, which
// reads Text1.
Form2::Form2(QWidget *parent)
    : QDialog(parent,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
    , Label1(new QLabel(tr("Enter Playlist Name"), this))
    , Text1(new QLineEdit(this))
    , Command1(new QPushButton(tr("OK"), this))
    , Command2(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr("Playlist Name"));
    setModal(true);
    setFixedSize(Twips::toPixels(3690), Twips::toPixels(1305));
    setSizeGripEnabled(false);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(Twips::toPixels(240), Twips::toPixels(120));
    // No layout sizes the label, so it takes its size from the translated text.
    Label1->adjustSize();

    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAccessibleName(tr("Playlist name"));
    Text1->setGeometry(Twips::rect(240, 360, 3135, 375));

    Command1->setObjectName(QStringLiteral("Command1"));
    // The button's right edge, 1560 + 975 = 2535, runs 15 twips past the left edge of Command2 at
    // 2520.
    Command1->setGeometry(Twips::rect(1560, 840, 975, 375));
    Command1->setDefault(true);
    Command1->setAutoDefault(false);

    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(Twips::rect(2520, 840, 855, 375));
    // Keeps Command1 the default button when Command2 gets the keyboard focus.
    Command2->setAutoDefault(false);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    // Text1 comes first in the tab order, so it has the focus when the dialog opens.
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Command2);
    Text1->setFocus();

    // Centred on the main window, as the About box is.
    if (parent)
        Placement::centreOn(*this, *parent);
}
