// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/messenger.h"

// Messages as modal message boxes with an OK button.
class MessageBoxMessenger : public Messenger
{
public:
    void show(QWidget *parent, const QString &text, const QString &title, Icon icon) override;
};
