// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/picturebutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
// Paints the button in layers: the style's bevel, the icon near the top, the caption in the space
// left below it, and the focus frame last. The caption's place is worked out from the picture's,
// so a new icon size or top margin moves both.
constexpr int topMargin = 4;
constexpr int sideMargin = 2;
} // namespace

PictureButton::PictureButton(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent)
{
    setIconSize(QSize(32, 32));
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The bevel alone, as CE_PushButton would also draw the style's own icon and caption.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    // A pressed button moves its face by a pixel, as a sunken bevel suggests.
    const int shift = isDown() ? 1 : 0;
    QRect picture(QPoint(0, 0), iconSize());
    picture.moveCenter(rect().center());
    picture.moveTop(rect().top() + topMargin);
    picture.translate(shift, shift);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    icon().paint(&painter, picture, Qt::AlignCenter, mode, isChecked() ? QIcon::On : QIcon::Off);

    // In a button 60 high, unpressed, the picture covers rows 4 to 35, and the caption gets 59 -
    // 35 - 2 = 22 rows, 36 to 57.
    const QRect caption(rect().left() + sideMargin + shift, picture.bottom() + 1,
        rect().width() - 2 * sideMargin, rect().bottom() - picture.bottom() - sideMargin);
    painter.drawItemText(caption, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
        isEnabled(), text(), QPalette::ButtonText);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
