// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Asks the window manager to leave a top-level window out of the taskbar while
// it stays an ordinary window (focus, stacking and the close box unchanged).
// On X11 this is the _NET_WM_STATE_SKIP_TASKBAR hint, set on the window before
// it is first shown; elsewhere, or without a window system (offscreen), it does
// nothing.
//
// Threads: UI thread only.
namespace TaskbarHint {
void skipTaskbar(QWidget *window);
}
