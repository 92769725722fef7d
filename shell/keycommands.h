// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/topbuttonrow.h"

#include <QList>
#include <QObject>

class QAbstractButton;
class QMenu;
class QWidget;
class RemoteControl;

// The window's keys: the media keys and Space for the transport, Delete in the
// song list, Insert and Ctrl+O for Add Song, and Shift+F10 or the Menu key for
// the File menu. The File menu's items carry their own keys (Ctrl+N,
// Ctrl+Shift+Del, Ctrl+Q and Ctrl+W for Exit: the window is the program). Each key presses the control
// whose handler it runs, so it acts only while that control is enabled. Space
// on a focused button still presses that button.
//
// Threads: UI thread only.
class KeyCommands : public QObject
{
    Q_OBJECT
public:
    // Of the top buttons it presses Add and Del; the transport keys go through
    // the remote control.
    struct Controls : TopButtonRow
    {
        QWidget *window = nullptr;
        QWidget *ListView1 = nullptr;
        QMenu *File = nullptr;
        // The buttons that keep Space for themselves while they have the focus.
        QList<QAbstractButton *> buttons;
    };

    KeyCommands(const Controls &controls, RemoteControl &remote, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void popUpFileMenu();

    Controls m_controls;
};
