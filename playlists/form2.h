// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The playlist-name dialog: a text box for the name, OK and Cancel. It is made
// afresh each time it is shown, so it always opens empty. Cancel, Esc and the
// close box reject it; OK does nothing by itself: whoever shows the dialog
// connects Command1 and closes the dialog once the playlist exists.
//
// Threads: UI thread only.
class Form2 : public QDialog
{
    Q_OBJECT
public:
    explicit Form2(QWidget *parent = nullptr);

    QLabel *Label1;
    QLineEdit *Text1;
    QPushButton *Command1; // "OK", the default button
    QPushButton *Command2; // "Cancel", also Esc and the close box
};
