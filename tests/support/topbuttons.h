// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/topbuttonrow.h"

#include <QPushButton>

// The top button row on `parent`, each button named and captioned as the
// window names it and switched off, as the window starts.
inline void makeTopButtons(TopButtonRow &row, QWidget *parent)
{
    const auto button = [parent](const char *name) {
        auto *b = new QPushButton(QString::fromLatin1(name), parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setEnabled(false);
        return b;
    };
    row.CmdAdd = button("CmdAdd");
    row.CmdDel = button("CmdDel");
    row.CmdPlay = button("CmdPlay");
    row.CmdStop = button("CmdStop");
    row.CmdPause = button("CmdPause");
    row.CmdPrev = button("CmdPrev");
    row.CmdNext = button("CmdNext");
}
