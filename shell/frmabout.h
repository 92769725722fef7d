// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

// The About box: names the program and credits its makers. Modal; each About
// command makes a new one and it is gone once closed.
//
// Threads: UI thread only.
class FrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit FrmAbout(QWidget *parent = nullptr);

    // Creates the About box over parent, shows it modally and returns when it
    // has been closed and destroyed.
    static void showModal(QWidget *parent);
};
