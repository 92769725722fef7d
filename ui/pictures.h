// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>

// The program's pictures, built into it as PNGs at each size they come in
// (":/icons/<name>-<pixels>.png"). A QIcon holding every size draws the one
// that fits the screen's pixel ratio, so the pictures stay crisp at 2x and 3x.
//
// Threads: UI thread only.
namespace Pictures {

// All sizes of the picture `name`; a null icon when there is none.
QIcon icon(const QString &name);

} // namespace Pictures
