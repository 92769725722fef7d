// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

class QPushButton;

// The top button row of the main window, left to right. Several handlers
// switch these buttons; each one's controls begin with them.
struct TopButtonRow
{
    QPushButton *CmdAdd = nullptr;
    QPushButton *CmdDel = nullptr;
    QPushButton *CmdPlay = nullptr;
    QPushButton *CmdStop = nullptr;
    QPushButton *CmdPause = nullptr;
    QPushButton *CmdPrev = nullptr;
    QPushButton *CmdNext = nullptr;

    std::array<QPushButton *, 7> buttons() const
    {
        return { CmdAdd, CmdDel, CmdPlay, CmdStop, CmdPause, CmdPrev, CmdNext };
    }
};
