// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Where the program's dialogs open.
namespace Placement {

// Centres a dialog not yet shown on the window of `over`. Qt's own placement
// guesses at the frames of windows not yet shown and lands off centre where no
// window manager places the dialog; this places it by its client area, as its
// frame is not known before it is shown.
void centreOn(QWidget &dialog, const QWidget &over);

} // namespace Placement
