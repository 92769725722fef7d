// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

// A push button that shows its picture above its caption, as the top button
// row does. The picture is drawn at iconSize() (32 x 32), greyed when disabled.
//
// Threads: UI thread only.
class PictureButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PictureButton(const QString &caption, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
