// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmabout.h"

#include "ui/pictures.h"
#include "ui/placement.h"
#include "ui/twips.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

QWidget *makeLine(
    QWidget *parent, const QString &name, int x1, int x2, int y, int thickness, const QColor &colour)
{
    auto *line = new QWidget(parent);
    line->setObjectName(name);
    const int top = Twips::toPixels(y);
    line->setGeometry(Twips::toPixels(x1), top, Twips::toPixels(x2) - Twips::toPixels(x1), thickness);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    return line;
}

QLabel *makeLabel(
    QWidget *parent, const QString &name, const QRect &geometry, const QString &text, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setAutoFillBackground(false);
    return label;
}

} // namespace

FrmAbout::FrmAbout(QWidget *parent)
    : QDialog(parent,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(tr("About Orvatune"));
    setFixedSize(Twips::toPixels(3990), Twips::toPixels(2160));
    setSizeGripEnabled(false);
    // The black title and credit were laid out on the light standard dialog
    // colour; a dark desktop palette would leave them unreadable. The whole
    // light palette, made from that colour, so that the OK button shows the
    // same face as the box around it.
    setPalette(QPalette(QColor(240, 240, 240)));
    setAutoFillBackground(true);

    // Built from the back to the front, so each lies over the one before.
    makeLine(this, QStringLiteral("Line1_1"), 0, 3990, 1560, 1, QColor(128, 128, 128));

    QFont description(QStringLiteral("MS Sans Serif"));
    description.setPointSizeF(9.75);
    description.setBold(true);
    QLabel *lblDescription
        = makeLabel(this, QStringLiteral("lblDescription"), Twips::rect(293, 960, 3405, 570),
            tr("Made by the Orvatune developers. Reach them on the issue tracker."), description);
    lblDescription->setWordWrap(true);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QFont title(QStringLiteral("Comic Sans MS"));
    title.setPointSizeF(15.75);
    title.setBold(true);
    title.setUnderline(true);
    QLabel *lblTitle = makeLabel(this, QStringLiteral("lblTitle"), Twips::rect(1425, 240, 1995, 450),
        QStringLiteral("Orvatune"), title);
    lblTitle->adjustSize(); // sized to its text

    // An etched separator: a grey line over a white one twice as thick.
    makeLine(this, QStringLiteral("Line1_0"), 0, 3975, 1560, 2, QColor(255, 255, 255));
    makeLine(this, QStringLiteral("Line1_2"), 0, 3990, 1560, 1, QColor(128, 128, 128));

    auto *picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setPixmap(Pictures::icon(QStringLiteral("orvatune")).pixmap(32, 32));
    picIcon->setGeometry(Twips::rect(705, 240, 480, 480));
    picIcon->adjustSize(); // sized to the picture

    auto *cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(Twips::rect(2640, 1680, 1260, 345));
    // Enter presses the default button; Esc rejects the dialog, which closes it alike.
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

void FrmAbout::showModal(QWidget *parent)
{
    FrmAbout about(parent);
    if (parent)
        Placement::centreOn(about, *parent);
    about.exec();
}
