// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

// Places and sizes of the window's controls are kept in twips, as they were
// laid out: 1440 twips make an inch, so 15 twips make a pixel at 96 dpi. The
// results are device-independent pixels; Qt scales them on high-dpi screens.
namespace Twips {

inline constexpr int perPixel = 15;

// Twips to device-independent pixels, rounded to the nearest pixel.
int toPixels(int twips);
QRect rect(int left, int top, int width, int height);

} // namespace Twips
