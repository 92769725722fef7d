// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
};
