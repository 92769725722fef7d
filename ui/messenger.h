// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

// Shows the program's modal messages: a text, a title, an icon and an OK button.
// The handlers hold one of these so that tests can read what would be shown.
//
// Threads: UI thread only.
class Messenger
{
public:
    enum class Icon { None, Error, Exclamation, Information };

    virtual ~Messenger() = default;
    // Returns when the user has closed the message.
    virtual void show(QWidget *parent, const QString &text, const QString &title, Icon icon) = 0;
};
